// A short session in real time against rotctld's dummy (a few minutes):
// every command within the limits and above the lowest elevation, the
// rotator reported on the source for nine in ten on-source records; and
// with rotctld killed in the middle of a step: the gap in the log, and the
// steps after it observed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Constants.h"
#include "Instants.h"
#include "Place.h"
#include "RotatorPeers.h"
#include "ScratchDir.h"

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
void WriteStation(const ScratchDir& dir, int port, bool withCross) {
    WriteFile(dir.path() / "kelvo.cfg", "Live\n250\n-15\n50\n-1\n");
    WriteFile(dir.path() / "rotator.cfg", "model = 2\ndevice = 127.0.0.1:" +
                                              std::to_string(port) + "\nperiod = 1\n");
    PlaceRequest r;
    r.Site = {-15.0, 50.0, 250.0};
    r.Source.Kind = SourceKind::Fixstar;
    const double now = UtNow();
    const double lst = PlaceAtUt(r, now).LstRad / DegToRad;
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
        if (OnSourceStep(r)) {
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
        if (r["observation"] == "live onoff" && r["on_source"].get<bool>()) ++onAfter;
    }
    EXPECT_TRUE(lost);
    EXPECT_GE(gap, 4);       // the seconds without a rotator
    EXPECT_GT(onAfter, 10);  // the next observation on the source again
}
