// Observing sessions: the TOML file and its problems, the planner's windows,
// patterns and checks, and a run of the sample session on a simulated clock
// with its log held against the schema and the place layer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "Constants.h"
#include "RadioSky.h"
#include "SchemaCheck.h"
#include "ScratchDir.h"
#include "Session.h"
#include "SessionPlan.h"
#include "SessionRun.h"
#include "SessionHelpers.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kStart = kPlanStart;

ObservationState Station() { return SampleStation(); }

SessionPlan Plan(const std::string& toml, double start = kStart,
                 std::optional<RotatorConfig> rotator = std::nullopt) {
    return PlanText(toml, start, rotator);
}

}  // namespace

TEST(SessionFile, ReadsTheSampleSession) {
    const SessionReading r = ReadSession(KELVO_DATA_DIR "/session.toml");
    ASSERT_TRUE(r.Problems.empty()) << Describe(r.Problems.front());
    const Session& s = r.Value;
    EXPECT_EQ(s.Defaults.MinElevation, 10.0);
    EXPECT_EQ(s.Defaults.SunAvoidance, 15.0);
    ASSERT_EQ(s.Observations.size(), 5u);
    const PatternKind kinds[] = {PatternKind::Cross, PatternKind::Drift, PatternKind::Track,
                                 PatternKind::Raster, PatternKind::OnOff};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(s.Observations[i].Scan.Kind, kinds[i]) << i;
    EXPECT_EQ(s.Observations[0].Scan.DwellS, 20.0);  // "20s"
    EXPECT_EQ(s.Observations[1].Scan.LeadMin, 10.0);
    EXPECT_EQ(s.Observations[2].Name, "Cas A evening");
    EXPECT_EQ(s.Observations[2].Scan.DurationS, 3 * 3600.0);  // "3h"
    EXPECT_EQ(s.Observations[3].Scan.N * s.Observations[3].Scan.M, 25);
    EXPECT_EQ(s.Observations[4].Scan.OffAz, 10.0);
    EXPECT_EQ(s.Observations[4].Window.What, SessionWindow::Kind::Open);
}

// An observation's own receiver settings and raw recording, over the
// defaults.
TEST(SessionFile, ReadsAnObservationsOwnReceiver) {
    const SessionReading r = ParseSession(
        "[defaults]\nrecord_iq = true\n"
        "[[observation]]\nsource = \"Cas A\"\nduration = 60\nrecord_iq = false\n"
        "[observation.receiver]\nchannels = 8192\nvlsr_kms = -45.5\npfb = true\n"
        "[[observation]]\nsource = \"Cyg A\"\nduration = 60\n",
        "s.toml");
    ASSERT_TRUE(r.Problems.empty()) << Describe(r.Problems.front());
    const Observation& a = r.Value.Observations[0];
    EXPECT_EQ(a.Receiver.Channels, 8192);
    EXPECT_EQ(a.Receiver.VlsrKms, -45.5);
    EXPECT_EQ(a.Receiver.Pfb, true);
    EXPECT_FALSE(a.Receiver.Device);
    EXPECT_EQ(a.RecordIq, false);
    EXPECT_TRUE(r.Value.Observations[1].Receiver.Empty());
    EXPECT_TRUE(r.Value.Defaults.RecordIq);
    ReceiverDevice station;
    station.Channels = 1024;
    station.IntegrationS = 5.0;
    const ReceiverDevice mine = Overridden(station, a.Receiver);
    EXPECT_EQ(mine.Channels, 8192);
    EXPECT_EQ(mine.IntegrationS, 5.0);
    EXPECT_TRUE(mine.Pfb);
}

// Every problem of a file named with its line and what is wrong; an
// observation with a problem is not taken.
TEST(SessionFile, ReportsEachProblemWithItsLineAndKey) {
    const struct {
        const char* Text;
        int Line;
        const char* Says;
    } cases[] = {
        {"[[observation]]\nsource = \"Cas A\"\npattern = \"track\"\nduraton = 60\n", 4,
         "observation 1: unknown key \"duraton\""},
        {"[[observation]]\nsource = \"Cas A\"\nduration = \"ten minutes\"\n", 3,
         "duration takes seconds"},
        {"[[observation]]\nsource = 42\nduration = 60\n", 2, "source takes a text in quotes, not 42"},
        {"[[observation]]\nsource = \"Cas A\"\npattern = \"spiral\"\nduration = 60\n", 3,
         "pattern takes track, drift, onoff, cross or raster"},
        {"[[observation]]\nsource = \"Cas A\"\npattern = \"cross\"\nlead = 5\n", 4,
         "lead is no key of the cross pattern"},
        {"[[observation]]\nsource = \"Cas A\"\nra = 10\ndec = 20\nduration = 60\n", 1,
         "give the source one way"},
        {"[[observation]]\nsource = \"Cas A\"\nstart = 2026-12-12T18:00:00Z\nduration = 60\n", 1,
         "start and end go together"},
        {"[[observation]]\nsource = \"Cas A\"\nstart = \"tonight\"\nend = 2026-12-12T19:00:00Z\n",
         3, "start takes a date and time"},
        {"[[observation]]\nsource = \"Cas A\"\npattern = \"track\"\n", 1, "needs a duration"},
        {"[[observation]]\nsource = \"Moon\"\npattern = \"onoff\"\nduration = 600\n", 1,
         "needs an off position"},
        {"[[observation]]\nsource = \"Cas A\"\npattern = \"raster\"\nn = 0\n", 4,
         "n takes a whole number from 1 to 101, not 0"},
        {"[defaults]\nmin_elevation = 95\n[[observation]]\nsource = \"Sun\"\nduration = 9\n", 2,
         "[defaults]: min_elevation takes a number from -5 to 89"},
        {"[[observation]]\nsource = \"Sun\"\nduration = 9\n[telescope]\nsize = 3\n", 4,
         "unknown key \"telescope\""},
        {"[[observation]\nsource = \"Sun\"\n", 1, ""},  // TOML's own message
        {"# nothing\n", 0, "no [[observation]]: nothing to observe"},
        {"[[observation]]\nsource = \"Sun\"\nduration = 9\nname = \"a\xff\"\n", 4, ""},  // no UTF-8
        // A letter beyond ASCII where TOML has none: said before toml++
        // reads it (which would reach a point its authors took for
        // unreachable); in a string or a comment such letters are welcome.
        {"[[observation]]\nsource = \"Sun\"\n\xd0\x9a[ f\n", 3,
         "a character beyond ASCII outside a string or a comment"},
        {"[[observation]]\nsource = \"Sun\"\nnote = \"\"\"a \\\n  \xd0\x9a\"\"\"\n", 4,
         "beyond ASCII"},
        // Bounds: a night's plan, not an endless one.
        {"[[observation]]\nsource = \"Tau A\"\npattern = \"raster\"\nn = 101\nm = 101\n"
         "repeat = 1000\n",
         1, "the pattern makes 10201000 positions; an observation takes at most 10000"},
        {"[[observation]]\nsource = \"Cas A\"\nduration = \"10h\"\nrepeat = 5\n", 1,
         "the pattern takes 2.1 days; an observation takes at most 2"},
        // An observation's own receiver: station.toml's [receiver] keys.
        {"[[observation]]\nsource = \"Cas A\"\nduration = 60\n[observation.receiver]\nchanels = 8\n", 5,
         "observation 1: receiver: unknown key \"chanels\""},
        {"[[observation]]\nsource = \"Cas A\"\nduration = 60\n[observation.receiver]\nchannels = 8\n", 5,
         "receiver: channels takes a whole number from 16 to 4194304, not 8"},
        {"[[observation]]\nsource = \"Cas A\"\nduration = 60\nreceiver = { window = \"kaiser\" }\n", 4,
         "window takes hann, blackman-harris or rectangular"},
        {"[[observation]]\nsource = \"Cas A\"\nduration = 60\nreceiver = 5\n", 4,
         "receiver takes a table"},
        {"[[observation]]\nsource = \"Cas A\"\nduration = 60\nrecord_iq = \"yes\"\n", 4,
         "record_iq takes"},
    };
    for (const auto& k : cases) {
        const SessionReading r = ParseSession(k.Text, "s.toml");
        ASSERT_FALSE(r.Problems.empty()) << k.Text;
        // Among the problems (in the file's order), this one with its line.
        std::string all;
        bool found = false;
        for (const Problem& p : r.Problems) {
            all += Describe(p) + "\n";
            found = found || (p.Line == k.Line && Describe(p).find(k.Says) != std::string::npos);
        }
        EXPECT_TRUE(found) << k.Text << "\n" << all;
        for (std::size_t i = 1; i < r.Problems.size(); ++i)
            EXPECT_LE(r.Problems[i - 1].Line, r.Problems[i].Line) << all;
    }
}

TEST(SessionFile, LettersBeyondAsciiInStringsAndCommentsAreRead) {
    const SessionReading r = ParseSession(
        "\xEF\xBB\xBF# \xd0\x9a\xd0\xb0\xd1\x81\xd1\x81\xd0\xb8\xd0\xbe\xd0\xbf\xd0\xb5\xd1\x8f\n"
        "[[observation]]\nsource = \"Sun\"\nduration = 60\nname = \"\xd0\x9a 'x' \\\" \xe2\x9c\x93\"\n",
        "s.toml");
    EXPECT_TRUE(r.Problems.empty()) << Describe(r.Problems.front());
}

// A file too large, and a named pipe in the file's place: refused at once.
TEST(SessionFile, LargeFilesAndPipesAreRefused) {
    ScratchDir dir("kelvo-session-files");
    const std::string big = dir.prefix() + "big.toml";
    std::string text = "[[observation]]\nsource = \"Sun\"\nduration = 9\n";
    text += std::string(10 << 20, '#');
    WriteFile(big, text);
    const SessionReading large = ReadSession(big);
    ASSERT_FALSE(large.Problems.empty());
    EXPECT_NE(Describe(large.Problems.front()).find("big.toml"), std::string::npos);
    const std::string pipe = dir.prefix() + "pipe.toml";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto t0 = std::chrono::steady_clock::now();
    const SessionReading piped = ReadSession(pipe);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    ASSERT_FALSE(piped.Problems.empty());
    EXPECT_NE(Describe(piped.Problems.front()).find("not a regular file"), std::string::npos);
}

// What cannot be observed is a problem of the plan, with the observation's
// line and the reason.
TEST(SessionPlanning, ReportsWhatCannotBeObserved) {
    const struct {
        const char* Text;
        const char* Says;
    } cases[] = {
        {"[[observation]]\nsource = \"Cas A\"\nstart = 2026-12-11T18:00:00Z\n"
         "end = 2026-12-11T19:00:00Z\n",
         "its window ended before the session starts"},
        {"[[observation]]\nname = \"far south\"\nra = 100\ndec = -80\nduration = 600\n",
         "no time between"},
        {"[[observation]]\nname = \"far south\"\nra = 100\ndec = -80\nat_transit = true\n"
         "duration = 600\n",
         "below 10.0 deg"},
        {"[[observation]]\nsource = \"Cas A\"\nstart = 2026-12-12T18:00:00Z\n"
         "end = 2026-12-12T19:00:00Z\n[[observation]]\nsource = \"Cyg A\"\n"
         "start = 2026-12-12T18:30:00Z\nend = 2026-12-12T19:30:00Z\n",
         "overlaps observation 1 (Cas A, line 1"},
        {"[[observation]]\nsource = \"Vulcan\"\nduration = 60\n", "unknown source \"Vulcan\""},
        {"[[observation]]\nsource = \"Earth\"\nduration = 60\n", "the Earth has no place"},
        {"[[observation]]\nsource = \"Cas A\"\npattern = \"raster\"\ndwell = 600\n"
         "start = 2026-12-12T18:00:00Z\nend = 2026-12-12T19:00:00Z\n",
         "the pattern takes"},
        {"[[observation]]\nsource = \"Cas A\"\nduration = 600\nearliest = 2026-12-12T18:00:00Z\n"
         "latest = 2026-12-20T18:00:00Z\n",
         "its window spans 8.0 days; a window spans at most 7"},
        {"[[observation]]\nsource = \"Cas A\"\npattern = \"onoff\"\noff_az = 5\ncycle = 1\n"
         "start = 2026-12-12T18:00:00Z\nend = 2026-12-13T17:00:00Z\n",
         "the pattern makes more than 10000 positions"},
        // Near the Sun at noon: 3 deg from it.
        {"[defaults]\nsun_avoidance = 20\n[[observation]]\nname = \"beside the Sun\"\n"
         "ra = 263\ndec = -20\nat_transit = true\nduration = 600\n",
         "of the Sun"},
    };
    for (const auto& k : cases) {
        const SessionPlan p = Plan(k.Text);
        ASSERT_FALSE(p.Problems.empty()) << k.Text;
        EXPECT_NE(Describe(p.Problems.back()).find(k.Says), std::string::npos)
            << Describe(p.Problems.back());
        EXPECT_GT(p.Problems.back().Line, 0);
    }
}

// A session of many observations with wide windows that cannot be placed is
// refused after a bounded amount of work (some seconds), not planned for
// minutes; observations placed before the bound keep their places. Too many
// observations are refused by the reader.
TEST(SessionPlanning, AHugeSessionIsRefusedNotPlannedForMinutes) {
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += "[[observation]]\nra = 10\ndec = -80\npattern = \"raster\"\nn = 100\nm = 100\n"
                "step = 0.1\ndwell = 1\nearliest = 2026-12-13T00:00:00Z\n"
                "latest = 2026-12-19T23:00:00Z\n";
    const SessionPlan p = Plan(text);
    ASSERT_FALSE(p.Problems.empty());
    EXPECT_NE(Describe(p.Problems.back()).find("asks more work than a plan may take"),
              std::string::npos)
        << Describe(p.Problems.back());

    std::string many;
    for (int i = 0; i <= MaxObservations; ++i) many += "[[observation]]\nsource = \"Sun\"\nduration = 9\n";
    const SessionReading r = ParseSession(many, "s.toml");
    ASSERT_FALSE(r.Problems.empty());
    EXPECT_EQ(r.Problems.back().Line, 3 * MaxObservations + 1);
    EXPECT_NE(Describe(r.Problems.back()).find("more than 500 observations"), std::string::npos);
}

// Each pattern points where it should: the track at the source's place of
// date; the cross's cuts at their offsets on the sky; the raster's grid in
// serpentine order around the source; on and off in turn; the drift's hold
// position on the source's path lead minutes on.
TEST(SessionPlanning, PatternsPointWhereTheyShould) {
    const SessionPlan p = Plan(
        "[[observation]]\nsource = \"Cas A\"\nduration = 120\n"
        "[[observation]]\nsource = \"Cyg A\"\npattern = \"cross\"\nspan = 4\npoints = 5\n"
        "dwell = 10\n"
        "[[observation]]\nsource = \"Tau A\"\npattern = \"raster\"\nn = 3\nm = 2\nstep = 0.5\n"
        "frame = \"radec\"\ndwell = 10\n"
        "[[observation]]\nsource = \"Cas A\"\npattern = \"onoff\"\noff_el = 5\ncycle = 30\n"
        "duration = 150\n"
        "[[observation]]\nsource = \"Cyg A\"\npattern = \"drift\"\nlead = 5\ntrail = 5\n");
    ASSERT_TRUE(p.Problems.empty()) << Describe(p.Problems.front());
    auto steps = [&](std::size_t o) {
        std::vector<const PlanStep*> out;
        for (const PlanStep& s : p.Steps)
            if (s.Observation == o) out.push_back(&s);
        return out;
    };
    // Track: exactly the place layer's place.
    const PlanStep& track = *steps(0).front();
    const double mid = 0.5 * (track.StartUt + track.EndUt);
    const StepTarget t = TargetAt(p, track, mid);
    const Place place = PlaceAtUt(p.Observations[0].Request, mid);
    EXPECT_EQ(t.Az, place.AzimuthDeg);
    EXPECT_EQ(t.El, place.ElevationDeg);
    EXPECT_NEAR(track.EndUt - track.StartUt, 120 * kSecond, 1e-9);

    // Cross: 5 + 5 positions, 1 deg apart on the sky, the centre on the source.
    const auto cross = steps(1);
    ASSERT_EQ(cross.size(), 10u);
    for (std::size_t i = 0; i < cross.size(); ++i) {
        const PlanStep& s = *cross[i];
        const double ut = s.StartUt;
        const StepTarget target = TargetAt(p, s, ut), source = SourceAt(p, p.Observations[1], ut);
        const double offset = -2.0 + static_cast<double>(i % 5);
        EXPECT_NEAR(AngleBetween(target.Az, target.El, source.Az, source.El), std::fabs(offset),
                    0.01)
            << s.Name;
        if (i >= 5) {
            EXPECT_NEAR(target.El - source.El, offset, 1e-9) << s.Name;
        }
        EXPECT_EQ(s.OnSource(), offset == 0.0) << s.Name;
        EXPECT_NEAR(s.EndUt - s.StartUt, 10 * kSecond, 1e-9);
        if (i > 0) {
            EXPECT_GE(s.StartUt, cross[i - 1]->EndUt);
        }
    }
    // Raster in right ascension and declination, serpentine.
    const auto raster = steps(2);
    const char* order[] = {"raster 1,1", "raster 2,1", "raster 3,1",
                           "raster 3,2", "raster 2,2", "raster 1,2"};
    ASSERT_EQ(raster.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(raster[i]->Name, order[i]);
        const StepTarget target = TargetAt(p, *raster[i], raster[i]->StartUt);
        const double dDec = target.DecDeg - target.SourceDecDeg;
        const double dRa = std::remainder(target.RaDeg - target.SourceRaDeg, 360.0) *
                           std::cos(target.DecDeg * DegToRad);
        EXPECT_NEAR(dDec, raster[i]->Dy, 1e-9);
        EXPECT_NEAR(dRa, raster[i]->Dx, 1e-3);
    }
    // On and off in turn, 5 deg up when off, cycles of 30 s.
    const auto onoff = steps(3);
    ASSERT_GE(onoff.size(), 4u);
    for (std::size_t i = 0; i < onoff.size(); ++i) {
        EXPECT_EQ(onoff[i]->Name, i % 2 == 0 ? "on" : "off");
        const StepTarget target = TargetAt(p, *onoff[i], onoff[i]->StartUt);
        const StepTarget source = SourceAt(p, p.Observations[3], onoff[i]->StartUt);
        EXPECT_NEAR(target.El - source.El, i % 2 == 0 ? 0.0 : 5.0, 1e-9);
    }
    // Drift: the source reaches the hold position lead minutes after the start.
    const PlanStep& drift = *steps(4).front();
    const StepTarget passing = SourceAt(p, p.Observations[4], drift.StartUt + 5.0 / 1440.0);
    EXPECT_LT(AngleBetween(passing.Az, passing.El, drift.HoldAz, drift.HoldEl), 1e-6);
    EXPECT_NEAR(drift.EndUt - drift.StartUt, 10.0 / 1440.0, 1e-9);
    // One after another, none overlapping.
    for (std::size_t i = 1; i < p.Steps.size(); ++i)
        EXPECT_GE(p.Steps[i].SlewUt, p.Steps[i - 1].EndUt - 1e-9) << p.Steps[i].Name;
}

// At the transit: the observation centred on the source's highest point.
TEST(SessionPlanning, AtTransitIsCentredOnTheHighestPoint) {
    const SessionPlan p = Plan("[[observation]]\nsource = \"Cyg A\"\nat_transit = true\n"
                               "duration = 3600\n");
    ASSERT_TRUE(p.Problems.empty()) << Describe(p.Problems.front());
    const PlannedObservation& o = p.Observations[0];
    const double mid = 0.5 * (o.StartUt + o.EndUt);
    const double e = SourceAt(p, o, mid).El;
    EXPECT_GE(e, SourceAt(p, o, mid - 60 * kSecond).El);
    EXPECT_GE(e, SourceAt(p, o, mid + 60 * kSecond).El);
    EXPECT_GT(o.StartUt, kStart);
}

// The sample session on a simulated clock (a second at a time, idle time
// jumped over), the rotator taken to be where it is commanded: every record
// follows the schema, every on-source target is the place layer's place at
// that instant, and every step starts and ends once.
TEST(SessionRun, TheSampleSessionRunsAndItsLogFollowsTheSchema) {
    const SessionReading reading = ReadSession(KELVO_DATA_DIR "/session.toml");
    ASSERT_TRUE(reading.Problems.empty());
    const ObservationState station = Station();
    PlanContext c;
    c.Station = &station;
    c.StartUt = kStart;
    c.Receiver = ReceiverSettings{};  // the hydrogen line at v_LSR 0
    const SessionPlan plan = PlanSession(reading.Value, c);
    ASSERT_TRUE(plan.Problems.empty()) << Describe(plan.Problems.front());
    ScratchDir dir("kelvo-session-run");
    const std::string logPath = dir.prefix() + "log.jsonl";
    {
        std::FILE* f = std::fopen(logPath.c_str(), "w");
        SessionLog log(f, false);
        SessionRunner runner(plan, &log);
        long long tick = 0;
        for (int guard = 0; guard < 200000; ++guard) {
            const double ut = kStart + tick / 86400.0;
            const SessionNow s = runner.Advance(ut);
            if (s.Done) break;
            RotatorReport r;
            if (s.Target.Usable) r.Command = Direction{s.Target.Az, s.Target.El};
            runner.Record(ut, s, r);
            ++tick;
            if (s.Idle && s.NextUt > kStart + tick / 86400.0)
                tick = std::llround((s.NextUt - kStart) * 86400.0);
        }
        std::fclose(f);
    }
    const nlohmann::json schema =
        nlohmann::json::parse(ReadText(KELVO_DATA_DIR "/session-log.schema.json"));
    std::ifstream in(logPath);
    std::string line;
    int records = 0, onSource = 0, starts = 0, ends = 0;
    while (std::getline(in, line)) {
        const nlohmann::json r = nlohmann::json::parse(line);
        ASSERT_EQ(SchemaProblem(schema, r), "") << line;
        ++records;
        if (r.contains("event")) {
            starts += r["event"] == "step start";
            ends += r["event"] == "step end";
            continue;
        }
        if (!r["on_source"].get<bool>()) continue;
        ++onSource;
        // The instant back from its text, and the place there.
        const std::string ut = r["ut"];
        const double jd = kStart + (std::stoi(ut.substr(8, 2)) - 12) +
                          (std::stoi(ut.substr(11, 2)) - 8) / 24.0 +
                          std::stoi(ut.substr(14, 2)) / 1440.0 + std::stoi(ut.substr(17, 2)) / 86400.0;
        const PlannedObservation* o = nullptr;
        for (const PlannedObservation& x : plan.Observations)
            if (x.Name == r["observation"]) o = &x;
        ASSERT_NE(o, nullptr);
        const Place p = PlaceAtUt(o->Request, jd);
        EXPECT_NEAR(r["target_az_deg"].get<double>(), p.AzimuthDeg, 1e-6) << line;
        EXPECT_NEAR(r["target_el_deg"].get<double>(), p.ElevationDeg, 1e-6) << line;
        // The hydrogen line seen toward the target: its LSR correction's.
        EXPECT_NEAR(r["sky_frequency_mhz"].get<double>(),
                    SkyFrequencyMhz(HydrogenLineMhz, 0.0, r["vlsr_correction_kms"].get<double>()),
                    1e-9);
    }
    EXPECT_EQ(starts, static_cast<int>(plan.Steps.size()));
    EXPECT_EQ(ends, static_cast<int>(plan.Steps.size()));
    EXPECT_GT(onSource, 3 * 3600);  // the Cas A track alone
    EXPECT_GT(records, onSource);
}

// The receiver's commands at every step's start and end, with the step's
// values in the environment and in the command's text (quoted: a name with
// a quote in it runs no shell syntax); one that runs too long is ended.
TEST(SessionRun, TheReceiverRunsAtEveryStepBoundaryWithTheStepsValues) {
    ScratchDir dir("kelvo-receiver");
    const std::string calls = dir.prefix() + "calls.txt";
    const std::string script = dir.prefix() + "recorder.sh";
    WriteFile(script, "#!/bin/sh\necho \"$1|$2|$KELVO_EVENT|$KELVO_SOURCE|$KELVO_STEP|"
                      "$KELVO_PATTERN|$KELVO_UTC|$KELVO_OBSERVATION\" >> '" + calls + "'\n");
    ::chmod(script.c_str(), 0755);
    const std::string toml =
        "[defaults]\nrecord_start = \"" + script + " start {source}_{utc}.dat\"\n"
        "record_stop = \"" + script + " stop {step}\"\n"
        "[[observation]]\nname = \"O'Neil; touch /tmp/kelvo-pwned\"\nra = 350.85\ndec = 58.8\n"
        "pattern = \"cross\"\nspan = 2\npoints = 3\ndwell = 5\n";
    const SessionPlan plan = Plan(toml);
    ASSERT_TRUE(plan.Problems.empty()) << Describe(plan.Problems.front());
    ASSERT_EQ(plan.Steps.size(), 6u);
    SessionRunner runner(plan, nullptr);
    double ut = plan.StartUt;
    // A dry run: the command stands for the pointing, on the target at once.
    for (int i = 0; i < 100000; ++i, ut += kSecond) {
        const SessionNow now = runner.Advance(ut);
        if (now.Done) break;
        RotatorReport dry;
        if (now.Step) dry.Command = Direction{now.Target.Az, now.Target.El};
        runner.Record(ut, now, dry);
    }
    runner.Drain(ut);  // (the commands run one at a time: the last ones wait their turn)
    // The commands run on their own: wait for the six pairs.
    auto lineCount = [&] {
        const std::string text = ReadText(calls);
        return std::count(text.begin(), text.end(), '\n');
    };
    for (int i = 0; i < 100 && lineCount() < 12; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream lines(ReadText(calls));
    std::string l;
    std::vector<std::string> got;
    while (std::getline(lines, l)) got.push_back(l);
    ASSERT_EQ(got.size(), 12u) << ReadText(calls);
    // (They run side by side here: in any order.)
    const std::string name = "O'Neil; touch /tmp/kelvo-pwned";
    for (const PlanStep& s : plan.Steps)
        for (const bool start : {true, false}) {
            const std::string head = start ? "start|" + name + "_2026" : "stop|" + s.Name + "|";
            const std::string values = std::string(start ? "|start|" : "|stop|") + name + "|" +
                                       s.Name + "|cross|2026";
            const auto match = [&](const std::string& g) {
                return g.rfind(head, 0) == 0 && g.find(values) != std::string::npos;
            };
            EXPECT_EQ(std::count_if(got.begin(), got.end(), match), 1)
                << s.Name << (start ? " start" : " stop");
        }
    EXPECT_NE(::access("/tmp/kelvo-pwned", F_OK), 0);

    ReceiverCommands slow(0.3);
    slow.Run("sleep 30", {{"event", "start"}, {"step", "track"}});
    std::vector<ReceiverExit> exits;
    for (int i = 0; i < 100 && exits.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        exits = slow.Collect();
    }
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_FALSE(exits[0].Status.has_value());
    EXPECT_NE(exits[0].Text.find("timed out"), std::string::npos);
}
