// A short session in real time against rotctld's dummy (a few minutes):
// every command within the limits and above the lowest elevation, the
// rotator reported on the source for nine in ten on-source records; and
// with rotctld killed in the middle of a step: the gap in the log, and the
// steps after it observed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <unistd.h>

#include "Constants.h"
#include "Galactic.h"
#include "Instants.h"
#include "Place.h"
#include "RadioSky.h"
#include "RotatorPeers.h"
#include "FitsReaders.h"
#include "ScratchDir.h"
#include "SessionHelpers.h"
#include "SigMF.h"
#include "SkySim.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

double UtNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return 2440587.5 + std::chrono::duration<double>(since).count() / 86400.0;
}

// A scratch station at 15 E, 50 N on MEZ with a rotator.cfg for rotctld at
// port, and a session of three observations of a place 45 deg up in the
// south now, from a minute on.
// The site at 15 E (or east, degrees), 50 N on MEZ with rotctld at port;
// the local sidereal time now, degrees.
double WriteSite(const ScratchDir& dir, int port, double east = 15.0) {
    char site[80];
    std::snprintf(site, sizeof site, "Live\n250\n%.4f\n50\n-1\n", -east);
    WriteFile(dir.path() / "kelvo.cfg", site);
    WriteFile(dir.path() / "rotator.cfg", "model = 2\ndevice = 127.0.0.1:" +
                                              std::to_string(port) + "\nperiod = 1\n");
    PlaceRequest r;
    r.Site = {-east, 50.0, 250.0};
    r.Source.Kind = SourceKind::Fixstar;
    return PlaceAtUt(r, UtNow()).LstRad / DegToRad;
}

void WriteStation(const ScratchDir& dir, int port, bool withCross) {
    const double lst = WriteSite(dir, port);
    const double now = UtNow();
    char coordinates[64];
    std::snprintf(coordinates, sizeof coordinates, "ra = %.4f\ndec = 5.0\n", lst);
    const std::string window = "earliest = \"" + IsoText(now + 40.0 / 86400.0).substr(0, 19) +
                               "Z\"\nlatest = \"" + IsoText(now + 1.0 / 24).substr(0, 19) +
                               "Z\"\n";
    std::string session = "[defaults]\nmin_elevation = 10\nsun_avoidance = 0\n"
                          "[[observation]]\nname = \"live track\"\n" +
                          std::string(coordinates) + window + "duration = 40\n";
    if (withCross)
        session += "[[observation]]\nname = \"live cross\"\n" + std::string(coordinates) + window +
                   "pattern = \"cross\"\nspan = 2\npoints = 3\ndwell = 5\n";
    session += "[[observation]]\nname = \"live onoff\"\n" + std::string(coordinates) + window +
               "pattern = \"onoff\"\noff_el = 3\ncycle = 8\nduration = 32\n";
    WriteFile(dir.path() / "live.toml", session);
}

QProcess* StartSession(const ScratchDir& dir) {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "MEZ-1");
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QString::fromStdString(dir.path().string()));
    p->start(KELVO_EPHEM, {"--session", "live.toml", "--log", "log.jsonl"});
    return p;
}

std::vector<nlohmann::json> Log(const ScratchDir& dir) {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir.path() / "log.jsonl");
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
    return out;
}

// A site at 20 N whose longitude puts the Sun near its transit now, with
// rotctld at port (and more of rotator.cfg's lines), the Sun's terms files
// and a receiver on the simulated sky there (sky: more of its arguments;
// 250 kS/s, 256 channels, 1-s integrations): kelvo.cfg named name (on MEZ,
// the computer's zone in these tests).
void WriteSunTransitSite(const ScratchDir& dir, const char* name, int port, const std::string& sky,
                         const std::string& rotator = "") {
    const double now = kelvo::UtNow();
    const double hours = (now - 0.5 - std::floor(now - 0.5)) * 24.0;
    const double east = std::remainder(15.0 * (12.0 - hours), 360.0);
    char site[160];
    std::snprintf(site, sizeof site, "%s\n0\n%.4f\n20\n-1\n", name, -east);
    WriteFile(dir.path() / "kelvo.cfg", site);
    WriteFile(dir.path() / "rotator.cfg",
              "model = 2\ndevice = 127.0.0.1:" + std::to_string(port) + "\nperiod = 1\n" + rotator);
    for (const char* f : {"PLANETS.NDX", "PLANETS.DAT"})
        std::filesystem::copy_file(std::filesystem::path(KELVO_DATA_DIR) / f, dir.path() / f);
    char receiver[400];
    std::snprintf(receiver, sizeof receiver,
                  "[receiver]\ndevice = \"driver=kelvosky,rotctld=127.0.0.1:%d,%s,lat=20,lon=%.4f,height=0\"\n"
                  "sample_rate_hz = 250000\nchannels = 256\nintegration_s = 1\n",
                  port, sky.c_str(), east);
    WriteFile(dir.path() / "station.toml", receiver);
}

bool OnSourceStep(const nlohmann::json& r) {
    if (!r["step"].is_string()) return false;
    const std::string s = r["step"];
    return s == "track" || s == "on" || s == "az +0.00" || s == "el +0.00";
}

}  // namespace

TEST(SessionLive, FollowsRotctldWithinTheLimitsAndOnTheSource) {
    ScratchDir dir("kelvo-session-live");
    const int port = FreePort();
    Rotctld daemon(port);
    WriteStation(dir, port, true);
    std::unique_ptr<QProcess> run(StartSession(dir));
    ASSERT_TRUE(run->waitForFinished(280000)) << run->readAllStandardError().toStdString();
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    int onSourceRecords = 0, onTarget = 0, commands = 0;
    std::set<std::string> arrived;  // the steps whose target the rotator has reached
    for (const nlohmann::json& r : Log(dir)) {
        if (r.contains("event")) {
            const std::string text = r["text"];
            EXPECT_TRUE(r["event"] != "rotator" || (text.find("lost") == std::string::npos &&
                                                    text.find("refused") == std::string::npos))
                << r.dump();
            continue;
        }
        if (r["command_az_deg"].is_number()) {
            ++commands;
            EXPECT_GE(r["command_az_deg"].get<double>(), 0.0);
            EXPECT_LE(r["command_az_deg"].get<double>(), 360.0);
            EXPECT_GE(r["command_el_deg"].get<double>(), 10.0);
            EXPECT_LE(r["command_el_deg"].get<double>(), 90.0);
        }
        // Said on the target: within the dead band (0.5 deg).
        if (r["on_target"].get<bool>()) ExpectWithinDeadBand(r, 0.5);
        // Recording only once the rotator has arrived: never while it is on
        // its way (tracking, it may lag a little beyond the dead band later).
        const std::string step = r["observation"].get<std::string>() + "/" + r["step"].get<std::string>();
        if (r["on_target"].get<bool>()) arrived.insert(step);
        if (!r["slewing"].get<bool>()) {
            EXPECT_TRUE(arrived.count(step)) << r.dump();
        }
        if (OnSourceStep(r) && !r["slewing"].get<bool>()) {
            ++onSourceRecords;
            onTarget += r["on_source"].get<bool>();
        }
    }
    EXPECT_GT(commands, 60);
    ASSERT_GT(onSourceRecords, 50);
    EXPECT_GE(onTarget, 0.9 * onSourceRecords) << onTarget << " of " << onSourceRecords;
}

TEST(SessionLive, RotctldKilledMidStepLeavesAGapAndTheRunnerGoesOn) {
    ScratchDir dir("kelvo-session-gap");
    const int port = FreePort();
    auto daemon = std::make_unique<Rotctld>(port);
    WriteStation(dir, port, false);
    std::unique_ptr<QProcess> run(StartSession(dir));
    // Into the track step, then rotctld away for 5 s.
    bool tracking = false;
    for (int i = 0; i < 1200 && !tracking; ++i) {
        run->waitForFinished(100);
        for (const nlohmann::json& r : Log(dir))
            tracking = tracking || (r.contains("event") && r["event"] == "step start" &&
                                    r["step"] == "track");
    }
    ASSERT_TRUE(tracking);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    daemon.reset();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    daemon = std::make_unique<Rotctld>(port);
    ASSERT_TRUE(run->waitForFinished(200000)) << run->readAllStandardError().toStdString();
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    bool lost = false;
    int gap = 0, onAfter = 0;
    for (const nlohmann::json& r : Log(dir)) {
        if (r.contains("event")) {
            lost = lost || (r["event"] == "rotator" &&
                            r["text"].get<std::string>().find("connection lost") !=
                                std::string::npos);
            continue;
        }
        if (r["step"] == "track" && r["rotator_az_deg"].is_null()) ++gap;
        if (r["observation"] == "live onoff" && r["on_target"].get<bool>()) ++onAfter;
    }
    EXPECT_TRUE(lost);
    EXPECT_GE(gap, 4);       // the seconds without a rotator
    EXPECT_GT(onAfter, 10);  // the next observation's targets reached again
}

// The computer's clock set back an hour in the middle of a step (libfaketime
// steps kelvo-ephem's wall clock; its steady clock runs on): the step is
// said in the log, the log's times never go back, and the rotator is aimed
// every second as before.
TEST(SessionLive, AClockSteppedBackAnHourLeavesTheLogMonotonicAndTheAimingOn) {
    const char* library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (::access(library, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
    ScratchDir dir("kelvo-session-clock");
    const int port = FreePort();
    Rotctld daemon(port);
    const double lst = WriteSite(dir, port);
    // A place at azimuth 25, 16 deg up (hour angle 220 deg, declination 50),
    // near where rotctld's dummy stands: the track begins within seconds.
    const double now = kelvo::UtNow();
    char text[400];
    std::snprintf(text, sizeof text,
                  "[defaults]\nmin_elevation = 5\nsun_avoidance = 0\nmoon_avoidance = 0\n"
                  "[[observation]]\nname = \"north\"\nra = %.4f\ndec = 50\nearliest = \"%sZ\"\n"
                  "latest = \"%sZ\"\nduration = 30\n",
                  std::fmod(lst - 220.0 + 720.0, 360.0), IsoText(now + 5.0 / 86400.0).substr(0, 19).c_str(),
                  IsoText(now + 1.0 / 24).substr(0, 19).c_str());
    WriteFile(dir.path() / "live.toml", text);
    const std::string stamp = (dir.path() / "faketime").string();
    WriteFile(stamp, "+0\n");

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "MEZ-1");
    env.insert("LD_PRELOAD", library);
    env.insert("FAKETIME_TIMESTAMP_FILE", QString::fromStdString(stamp));
    env.insert("FAKETIME_NO_CACHE", "1");
    env.insert("DONT_FAKE_MONOTONIC", "1");
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    run.start(KELVO_EPHEM, {"--session", "live.toml", "--log", "log.jsonl"});
    // Into the recording, then the clock an hour back.
    bool recording = false;
    for (int i = 0; i < 1200 && !recording; ++i) {
        run.waitForFinished(100);
        for (const nlohmann::json& l : Log(dir))
            recording = recording || (l.contains("event") && l["event"] == "step recording");
    }
    ASSERT_TRUE(recording) << run.readAllStandardError().toStdString();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    WriteFile(stamp, "-3600\n");
    ASSERT_TRUE(run.waitForFinished(120000)) << run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    std::string last;
    bool said = false;
    int tracked = 0, aimed = 0;
    for (const nlohmann::json& l : Log(dir)) {
        std::string ut = l["ut"];  // (milliseconds written when not whole: compared with them)
        if (ut.find('.') == std::string::npos) ut.insert(ut.size() - 1, ".000");
        EXPECT_GE(ut, last) << l.dump();
        last = ut;
        if (l.contains("event")) {
            said = said || (l["event"] == "clock" &&
                            l["text"].get<std::string>().find("stepped back 36") != std::string::npos);
            continue;
        }
        if (l["step"] != "track") continue;
        ++tracked;
        aimed += l["command_az_deg"].is_number() && l["on_target"].get<bool>();
    }
    EXPECT_TRUE(said);
    EXPECT_GE(tracked, 28);  // a record each second of the 30
    EXPECT_GE(aimed, tracked - 4);  // on the target throughout, but for its arrival
}

// A drift scan of the Sun through the simulated sky (driver=kelvosky asks
// rotctld where the dish points; a beam of 0.2 deg): the log's power rises
// and falls as the Sun drifts through the beam, and the width it gives,
// time times the Sun's drift (15 deg/h x cos dec), is the beam's within
// 5 %. The site's longitude is chosen so that the Sun is near its transit
// now; the spectra go into the observation's file, one line an integration.
TEST(SessionLive, ADriftScanOfTheSunGivesTheBeamItsWidth) {
    ScratchDir dir("kelvo-session-drift");
    const int port = FreePort();
    Rotctld daemon(port);
    WriteSunTransitSite(dir, "Drift", port, "hpbw=0.2,sun_sfu=10000");
    WriteFile(dir.path() / "live.toml",
              "[defaults]\nmin_elevation = 5\nsun_avoidance = 0\n"
              "[[observation]]\nsource = \"Sun\"\npattern = \"drift\"\nlead = 1\ntrail = 1\n");
    std::unique_ptr<QProcess> run(StartSession(dir));
    ASSERT_TRUE(run->waitForFinished(280000)) << run->readAllStandardError().toStdString();
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();

    // ln P against time near the peak is a parabola: its curvature gives
    // the Gaussian's sigma (the continuum, 0.06 of 128, left aside).
    std::vector<std::pair<double, double>> points;  // (s, ln power) of the recording drift
    double peak = 0.0, dec = 0.0, first = -1.0;
    for (const nlohmann::json& r : Log(dir)) {
        if (r.contains("event") || r["step"] != "drift" || r["slewing"].get<bool>() ||
            !r["power"].is_number())
            continue;
        const double p = r["power"].get<double>();
        const std::string ut = r["ut"];
        const double s = std::stod(ut.substr(11, 2)) * 3600 + std::stod(ut.substr(14, 2)) * 60 +
                         std::stod(ut.substr(17, 6));
        if (first < 0) first = s;
        points.push_back({s - first, p});
        peak = std::max(peak, p);
        dec = r["target_dec_deg"].get<double>();
    }
    ASSERT_GT(points.size(), 90u);
    EXPECT_GT(peak, 20.0 * points.front().second);  // risen and ...
    EXPECT_GT(peak, 20.0 * points.back().second);   // ... fallen
    double m[3][4] = {};
    for (const auto& [t, p] : points) {
        if (p < 0.1 * peak) continue;
        const double x[3] = {1.0, t, t * t}, y = std::log(p);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += x[i] * x[j];
            m[i][3] += x[i] * y;
        }
    }
    for (int i = 0; i < 3; ++i)  // Gauss-Jordan on the normal equations
        for (int k = 0; k < 3; ++k) {
            if (k == i) continue;
            const double f = m[k][i] / m[i][i];
            for (int j = 0; j < 4; ++j) m[k][j] -= f * m[i][j];
        }
    const double c = m[2][3] / m[2][2];
    ASSERT_LT(c, 0.0);
    const double sigmaS = std::sqrt(-1.0 / (2.0 * c));
    const double rateDegPerS = 15.0 / 3600.0 * std::cos(dec * DegToRad);
    const double fwhm = 2.0 * std::sqrt(2.0 * std::log(2.0)) * sigmaS * rateDegPerS;
    EXPECT_NEAR(fwhm, 0.2, 0.05 * 0.2) << "sigma " << sigmaS << " s";
    // The spectra: a line an integration recorded, as the log's indices say.
    std::ifstream spectra(dir.path() / "log-1.spectra.jsonl");
    int lines = 0;
    for (std::string line; std::getline(spectra, line); ++lines) {
        const nlohmann::json j = nlohmann::json::parse(line);
        EXPECT_EQ(j["index"], lines);
        EXPECT_EQ(j["power"].size(), 256u);
        EXPECT_TRUE(j["simulated"].get<bool>());
    }
    EXPECT_GT(lines, 90);
}

// Two observations of one place, the second with its own receiver (512
// channels, the line at +100 km/s) and its raw samples kept: the receiver
// is retuned between them (said in the log), each observation's spectra
// carry its own tuning (the line's sky frequency that the log gives for
// it, 100 km/s apart: 473 kHz), and the raw recording is a SigMF pair whose
// metadata says the second tuning and whose data holds the step's samples;
// a recording of that name already there (an earlier run's) is kept, the
// new one named beside it.
TEST(SessionLive, EachObservationHasItsOwnTuningAndKeepsItsRawSamples) {
    ScratchDir dir("kelvo-session-tunings");
    const int port = FreePort();
    Rotctld daemon(port);
    const double lst = WriteSite(dir, port);
    WriteFile(dir.path() / "station.toml",
              "[receiver]\ndevice = \"driver=kelvosky,rotctld=127.0.0.1:" + std::to_string(port) +
                  "\"\nsample_rate_hz = 250000\nchannels = 256\nintegration_s = 1\n");
    const double now = kelvo::UtNow();
    char place[64];
    std::snprintf(place, sizeof place, "ra = %.4f\ndec = 5.0\n", lst);
    const std::string window = "earliest = \"" + IsoText(now + 30.0 / 86400.0).substr(0, 19) +
                               "Z\"\nlatest = \"" + IsoText(now + 1.0 / 24).substr(0, 19) + "Z\"\n";
    WriteFile(dir.path() / "live.toml",
              "[defaults]\nmin_elevation = 10\nsun_avoidance = 0\nsettle = 1\n"
              "[[observation]]\nname = \"rest\"\n" + std::string(place) + window + "duration = 12\n"
              "[[observation]]\nname = \"fast\"\n" + std::string(place) + window + "duration = 12\n"
              "record_iq = true\n[observation.receiver]\nchannels = 512\nvlsr_kms = 100\n");
    WriteFile(dir.path() / "log-2-2.sigmf-data", "an earlier run's samples");
    std::unique_ptr<QProcess> run(StartSession(dir));
    ASSERT_TRUE(run->waitForFinished(200000)) << run->readAllStandardError().toStdString();
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();

    std::map<std::string, double> skyMhz;  // by observation, the log's first recording record
    int tuned = 0;
    std::string rawBase;
    for (const nlohmann::json& r : Log(dir)) {
        if (r.contains("event") && r["event"] == "receiver") {
            const std::string text = r["text"];
            if (text.starts_with("tuned to")) ++tuned;
            if (text.starts_with("raw samples into ")) rawBase = text.substr(17, text.size() - 17 - 11);
            continue;
        }
        if (!r.contains("event") && r["sky_frequency_mhz"].is_number() && !r["slewing"].get<bool>() &&
            !skyMhz.count(r["observation"]))
            skyMhz[r["observation"]] = r["sky_frequency_mhz"].get<double>();
    }
    EXPECT_EQ(tuned, 1);
    ASSERT_EQ(skyMhz.size(), 2u);
    EXPECT_NEAR((skyMhz["rest"] - skyMhz["fast"]) * 1e6, 1420.405751768e6 * 100.0 / 299792.458, 2e3);

    struct Expect {
        const char* File;
        const char* Observation;
        int Channels;
    } files[] = {{"log-1.spectra.jsonl", "rest", 256}, {"log-2.spectra.jsonl", "fast", 512}};
    for (const Expect& e : files) {
        std::ifstream in(dir.path() / e.File);
        int lines = 0;
        for (std::string line; std::getline(in, line); ++lines) {
            const nlohmann::json j = nlohmann::json::parse(line);
            EXPECT_EQ(j["channels"], e.Channels) << e.File;
            // Tuned at the observation's start: the line drifts by less
            // than a hertz a second.
            EXPECT_NEAR(j["center_frequency_hz"].get<double>(), skyMhz[e.Observation] * 1e6, 100.0) << e.File;
        }
        EXPECT_GE(lines, 8) << e.File;
    }

    ASSERT_FALSE(rawBase.empty()) << "no raw recording said in the log";
    EXPECT_EQ(rawBase, "log-2-2-2");  // (beside the log, as named to kelvo-ephem)
    std::ifstream earlier(dir.path() / "log-2-2.sigmf-data");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier run's samples");
    rawBase = (dir.path() / rawBase).string();
    std::ifstream metaFile(rawBase + ".sigmf-meta");
    ASSERT_TRUE(metaFile) << rawBase;
    const nlohmann::json meta = nlohmann::json::parse(metaFile);
    EXPECT_EQ(meta["global"]["core:datatype"], "cf32_le");
    EXPECT_EQ(meta["global"]["core:sample_rate"], 250000.0);
    EXPECT_TRUE(meta["global"]["kelvo:simulated"].get<bool>());
    EXPECT_NEAR(meta["captures"][0]["core:frequency"].get<double>(), skyMhz["fast"] * 1e6, 100.0);
    EXPECT_EQ(meta["global"]["core:geolocation"]["coordinates"][1], 50.0);
    // The step records from its first record (once settled) to its end:
    // 11 to 12 s of samples.
    const double seconds = static_cast<double>(std::filesystem::file_size(rawBase + ".sigmf-data")) / 8.0 / 250000.0;
    EXPECT_GT(seconds, 9.5);
    EXPECT_LT(seconds, 13.0);
}

// The simulated sky's hydrogen toward the Galactic plane, observed by a
// session on rotctld and reduced at the observation's end with the
// station's kept calibration (made from hot and cold recordings): the
// profile in the products lies where the sky's model puts it for the
// direction the rotator reported, within one channel (the shift of the
// model that fits it best), and at its brightness; the single-dish table
// holds one row an integration, read by astropy.
TEST(SessionLive, TheGalacticPlaneProfileRecoveredWithinAChannel) {
    ScratchDir dir("kelvo-session-plane");
    const int port = FreePort();
    Rotctld daemon(port);
    // The point of the plane north of declination 10 whose profile is the
    // narrowest, leaving line-free channels for the baseline (toward l 90
    // to 130 the model's gas spans some 170 of the band's 211 km/s), and a
    // site at 50 N whose longitude has it on the meridian now, whatever the
    // hour the test runs.
    double bestL = 0.0, ra = 0.0, dec = 0.0, narrowest = 1e9;
    for (int l = 0; l < 360; ++l) {
        double r = 0.0, d = 0.0;
        IcrsOfGalactic(l * DegToRad, 0.0, r, d);
        double low = 1e9, high = -1e9;
        for (double v = -250.0; v <= 250.0; v += 1.0)
            if (SkyLineTemperature(l, 0.0, v) > 2.0) low = std::min(low, v), high = std::max(high, v);
        if (d < 10.0 * DegToRad || high - low >= narrowest) continue;
        narrowest = high - low;
        bestL = l;
        ra = r;
        dec = d;
    }
    const double east = std::remainder(15.0 + ra / DegToRad - WriteSite(dir, port), 360.0);
    const double lst = WriteSite(dir, port, east);
    const double bestEl = std::asin(std::sin(50.0 * DegToRad) * std::sin(dec) +
                                    std::cos(50.0 * DegToRad) * std::cos(dec) * std::cos(lst * DegToRad - ra));
    ASSERT_GT(bestEl / DegToRad, 50.0);
    ASSERT_LT(narrowest, 140.0) << "km/s of gas toward l " << bestL;
    // The model's profile there, and a tuning centred on it (1 MHz: 211 km/s).
    double sum = 0.0, weighted = 0.0;
    for (double v = -200.0; v <= 200.0; v += 0.5) {
        sum += SkyLineTemperature(bestL, 0.0, v);
        weighted += v * SkyLineTemperature(bestL, 0.0, v);
    }
    const double centreV = weighted / sum;
    const double now = kelvo::UtNow();
    const double correction = LsrCorrectionOf(ra, dec, -east, 50.0, 250.0, now + 60.0 / 86400.0).Total;
    const double centreHz = SkyFrequencyMhz(HydrogenLineMhz, centreV, correction) * 1e6;
    constexpr int channels = 512;
    constexpr double rate = 1e6;

    // The station's calibration: hot (290 K) and cold (10 K) loads over the
    // simulated receiver's 50 K, through the same noise as the sky's.
    for (const auto& [name, kelvins, seed] : {std::tuple{"hot", 340.0, 21u}, std::tuple{"cold", 60.0, 22u}}) {
        SkyNoise noise(channels, seed);
        SigmfMeta meta;
        meta.SampleRateHz = rate;
        meta.FrequencyHz = centreHz;
        meta.Datetime = IsoText(now).substr(0, 19) + "Z";
        meta.LongitudeEastDeg = east;
        meta.LatitudeDeg = 50.0;
        meta.HeightM = 250.0;
        std::string why;
        std::unique_ptr<SigmfWriter> w = SigmfWriter::Create(dir.prefix() + name, meta, why);
        ASSERT_TRUE(w) << why;
        std::vector<Sample> block(1 << 16);
        const std::vector<double> flat(channels, kelvins);
        for (int i = 0; i < 64; ++i) {
            noise.Fill(block.data(), block.size(), flat, 0.0);
            ASSERT_TRUE(w->Write(block.data(), block.size()));
        }
        ASSERT_TRUE(w->Close());
    }
    char l[32];
    std::snprintf(l, sizeof l, "%.1f", bestL);
    QProcess calibrate;
    calibrate.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    calibrate.start(KELVO_EPHEM, {"--reduce", "cold.sigmf-meta", "--hot", "hot.sigmf-meta", "--cold", "cold.sigmf-meta",
                                  "--l", l, "--b", "0", "--channels", QString::number(channels)});
    ASSERT_TRUE(calibrate.waitForFinished(120000));
    ASSERT_EQ(calibrate.exitCode(), 0) << calibrate.readAllStandardError().toStdString();
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "calibration.json"));

    char receiver[240];
    std::snprintf(receiver, sizeof receiver,
                  "[receiver]\ndevice = \"driver=kelvosky,rotctld=127.0.0.1:%d,lat=50,lon=%.4f,height=250\"\n"
                  "sample_rate_hz = 1000000\nchannels = 512\nintegration_s = 1\n",
                  port, east);
    WriteFile(dir.path() / "station.toml", receiver);
    char session[600];
    std::snprintf(session, sizeof session,
                  "[defaults]\nmin_elevation = 10\nsun_avoidance = 0\nsettle = 1\n"
                  "[[observation]]\nname = \"plane\"\nl = %s\nb = 0\nearliest = \"%sZ\"\n"
                  "latest = \"%sZ\"\nduration = 30\n[observation.receiver]\nvlsr_kms = %.3f\n",
                  l, IsoText(now + 40.0 / 86400.0).substr(0, 19).c_str(),
                  IsoText(now + 1.0 / 24).substr(0, 19).c_str(), centreV);
    WriteFile(dir.path() / "live.toml", session);
    std::unique_ptr<QProcess> run(StartSession(dir));
    ASSERT_TRUE(run->waitForFinished(240000)) << run->readAllStandardError().toStdString();
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();

    std::string reduced;
    for (const nlohmann::json& r : Log(dir))
        if (r.contains("event") && r["event"] == "reduction") reduced = r["text"];
    ASSERT_FALSE(reduced.empty()) << "no reduction in the log";
    EXPECT_EQ(reduced.find("not reduced"), std::string::npos) << reduced;
    std::ifstream in(dir.path() / "log-1.reduction.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["calibration"], "kept");
    EXPECT_EQ(j["simulated"], true);
    EXPECT_LT(j["rms_k"].get<double>(), 1.5);  // the baseline under the profile, not through it
    const auto& v = j["channels"]["velocity_kms"];
    const auto& t = j["channels"]["temperature_k"];
    const auto& flag = j["channels"]["flag"];
    ASSERT_EQ(v.size(), static_cast<std::size_t>(channels));
    // Where the dish pointed while it recorded (the rotator's reports, the
    // dead band's lag included), as the simulated sky saw it.
    double pointedL = 0.0, pointedB = 0.0;
    int pointed = 0;
    SkySettings sky;
    sky.LatitudeDeg = 50.0;
    sky.LongitudeEastDeg = east;
    sky.HeightM = 250.0;
    for (const nlohmann::json& r : Log(dir)) {
        if (r.contains("event") || r["step"] != "track" || r["slewing"].get<bool>() || !r["rotator_az_deg"].is_number())
            continue;
        const SkyView view = SkyTemperatures(sky, {false, r["rotator_az_deg"].get<double>(), r["rotator_el_deg"].get<double>()},
                                             *UtOfIsoUtc(r["ut"].get<std::string>()), centreHz, rate, 16);
        pointedL += std::remainder(view.LDeg - bestL, 360.0);
        pointedB += view.BDeg;
        ++pointed;
    }
    ASSERT_GT(pointed, 20);
    pointedL = bestL + pointedL / pointed;
    pointedB /= pointed;
    // The velocity shift d at which the model's profile, scaled and on a
    // straight baseline (the product's baseline fit may tilt it), fits the
    // product best: T(v) = a M(v + d) + b + c v by least squares.
    auto fitAt = [&](double d, double* scale) {
        double m[3][4] = {};
        std::vector<std::array<double, 4>> rows;
        for (std::size_t k = 0; k < static_cast<std::size_t>(channels); ++k) {
            if (flag[k].get<bool>()) continue;
            const double vk = v[k].get<double>();
            rows.push_back({SkyLineTemperature(pointedL, pointedB, vk + d), 1.0, vk / 100.0, t[k].get<double>()});
        }
        for (const auto& r : rows)
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) m[a][b] += r[a] * r[b];
                m[a][3] += r[a] * r[3];
            }
        for (int a = 0; a < 3; ++a)  // Gauss-Jordan
            for (int b = 0; b < 3; ++b) {
                if (b == a) continue;
                const double f = m[b][a] / m[a][a];
                for (int c = 0; c < 4; ++c) m[b][c] -= f * m[a][c];
            }
        const double x[3] = {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
        if (scale) *scale = x[0];
        double sum = 0.0;
        for (const auto& r : rows) {
            const double e = r[3] - (x[0] * r[0] + x[1] * r[1] + x[2] * r[2]);
            sum += e * e;
        }
        return sum;
    };
    double bestD = 0.0;
    for (double d = -4.0; d <= 4.0; d += 0.01)
        if (fitAt(d, nullptr) < fitAt(bestD, nullptr)) bestD = d;
    const double channelKms = std::fabs(v[1].get<double>() - v[0].get<double>());
    EXPECT_LT(std::fabs(bestD), channelKms) << "l = " << pointedL << ", b = " << pointedB << ": the profile lies " << bestD
                                            << " km/s from the model's (a channel: " << channelKms << ")";
    double scale = 0.0;
    fitAt(bestD, &scale);
    EXPECT_NEAR(scale, 1.0, 0.15) << "l = " << bestL;
    RecordProperty("shift_kms", std::to_string(bestD));
    RecordProperty("scale", std::to_string(scale));

    nlohmann::json sd;
    ASSERT_NO_FATAL_FAILURE(ReadWithAstropy("sdfits_check.py", dir.path() / "log-1.sdfits", sd));
    EXPECT_GE(sd["rows"].get<int>(), 20);
    EXPECT_EQ(sd["channels"], channels);
    EXPECT_EQ(sd["data_unit"], "K");
    EXPECT_EQ(sd["object"], j["object"]);
    for (const char* product : {"log-1.fits", "log-1.csv"}) EXPECT_TRUE(std::filesystem::exists(dir.path() / product));
}

// The loop closed on the simulated sky: a cross on the Sun through a 2-deg
// beam whose mount points 0.8 deg clockwise and 0.5 deg low of what
// rotctld reports (pointing_error_az, pointing_error_el); --pointing
// finds that within 0.1 deg, --apply writes the offsets into rotator.cfg,
// and a second cross then finds the error within 0.05 deg of none.
TEST(SessionLive, APointingErrorFoundAppliedAndGone) {
    ScratchDir dir("kelvo-session-pointing");
    const int port = FreePort();
    Rotctld daemon(port);
    WriteSunTransitSite(dir, "Pointing", port, "hpbw=2,pointing_error_az=0.8,pointing_error_el=-0.5",
                        "dead_band = 0.1  # degrees\n");
    WriteFile(dir.path() / "live.toml",
              "[defaults]\nmin_elevation = 5\nsun_avoidance = 0\nsettle = 1\n"
              "[[observation]]\nname = \"peak up\"\nsource = \"Sun\"\npattern = \"cross\"\n"
              "span = 6\npoints = 5\ndwell = 6\n");
    auto pointing = [&](const char* log, bool apply) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        QStringList args = {"--pointing", log, "--json"};
        if (apply) args << "--apply";
        p.start(KELVO_EPHEM, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return nlohmann::json::parse(p.readAllStandardOutput().toStdString());
    };
    std::unique_ptr<QProcess> run(StartSession(dir));
    ASSERT_TRUE(run->waitForFinished(280000)) << run->readAllStandardError().toStdString();
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    const nlohmann::json first = pointing("log.jsonl", true);
    ASSERT_EQ(first["scans"].size(), 1u) << first.dump();
    EXPECT_NEAR(first["scans"][0]["az_error_deg"].get<double>(), 0.8, 0.1) << first.dump();
    EXPECT_NEAR(first["scans"][0]["el_error_deg"].get<double>(), -0.5, 0.1) << first.dump();
    EXPECT_NEAR(first["scans"][0]["hpbw_deg"].get<double>(), 2.0, 0.1) << first.dump();
    ASSERT_TRUE(first["applied"].is_object()) << first.dump();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "rotator.cfg~"));

    std::filesystem::rename(dir.path() / "log.jsonl", dir.path() / "before.jsonl");
    run.reset(StartSession(dir));
    ASSERT_TRUE(run->waitForFinished(280000)) << run->readAllStandardError().toStdString();
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    const nlohmann::json second = pointing("log.jsonl", false);
    ASSERT_EQ(second["scans"].size(), 1u) << second.dump();
    EXPECT_NEAR(second["scans"][0]["az_error_deg"].get<double>(), 0.0, 0.05) << second.dump();
    EXPECT_NEAR(second["scans"][0]["el_error_deg"].get<double>(), 0.0, 0.05) << second.dump();
    std::printf("found az %+.4f el %+.4f (hpbw %.4f); after --apply az %+.4f el %+.4f\n",
                first["scans"][0]["az_error_deg"].get<double>(), first["scans"][0]["el_error_deg"].get<double>(),
                first["scans"][0]["hpbw_deg"].get<double>(), second["scans"][0]["az_error_deg"].get<double>(),
                second["scans"][0]["el_error_deg"].get<double>());
}
