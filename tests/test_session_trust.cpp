// A night the observer can trust, step by step on a simulated clock: a step
// records only once the rotator has reached its position and settled there;
// a position never reached is said; the planner allows the first slew from
// where the rotator stands; the receiver's commands run one at a time and
// read no shell syntax from a value; a session file cannot crash the reader
// with keys nested past any sense.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "Instants.h"
#include "ReceiverCommands.h"
#include "Recorder.h"
#include "ScratchDir.h"
#include "Session.h"
#include "SessionLog.h"
#include "SessionPlan.h"
#include "SessionRun.h"
#include "SessionHelpers.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kStart = kPlanStart;

SessionPlan Plan(const std::string& toml, std::optional<RotatorConfig> rotator = std::nullopt,
                 std::optional<Direction> rotatorAt = std::nullopt) {
    return PlanText(toml, kStart, rotator, rotatorAt);
}

std::vector<nlohmann::json> Records(const std::string& path) {
    std::vector<nlohmann::json> out;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
    return out;
}

// A rotator turning at speed degrees per second on each axis toward the
// command, as a real one does; held still while Stuck says so.
struct SimulatedRotator {
    Direction At;
    double Speed = 3.0;
    void Toward(const Direction& to) {
        const double daz = std::remainder(to.AzimuthDeg - At.AzimuthDeg, 360.0);
        const double del = to.ElevationDeg - At.ElevationDeg;
        At.AzimuthDeg += std::clamp(daz, -Speed, Speed);
        At.AzimuthDeg -= 360.0 * std::floor(At.AzimuthDeg / 360.0);
        At.ElevationDeg += std::clamp(del, -Speed, Speed);
    }
};

// Runs the plan second by second with the simulated rotator (stuck in the
// steps named stuck), the log into path; the receiver's commands too. With
// a receiver lag (seconds), an integration of a second is done each second,
// begun that long before the one just ended, its band power the seconds
// from the plan's start to its beginning (its spectra beside path).
void RunWithRotator(const SessionPlan& plan, SimulatedRotator rotator, const std::string& path,
                    const std::string& stuck = "", std::optional<double> receiverLagS = std::nullopt) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        SessionLog log(out, false);
        SessionRunner runner(plan, &log);
        double ut = plan.StartUt;
        for (int i = 0; i < 20000; ++i, ut += kSecond) {
            const SessionNow now = runner.Advance(ut);
            if (now.Done) break;
            RotatorReport report;
            report.Present = true;
            report.DeadBand = 0.5;
            if (now.Step && now.Target.Usable) {
                const Direction target{now.Target.Az, now.Target.El};
                report.Command = target;
                if (now.Step->Name != stuck) rotator.Toward(target);
            }
            report.Pointing = rotator.At;
            if (receiverLagS) {
                TimedIntegration t;
                t.StartUt = ut - (1.0 + *receiverLagS) * kSecond;
                t.Value.ExposureS = 1.0;
                t.Value.BandPower = (t.StartUt - plan.StartUt) / kSecond;
                t.Tuned = std::make_shared<TunedSpectrometer>();
                runner.Spectra({t}, path);
            }
            runner.Record(ut, now, report);
        }
        runner.Drain(ut);
    }
    std::fclose(out);
}

}  // namespace

// A raster begun with the rotator 200 deg away: nothing is recorded before
// it arrives, every record said on the target has it within the dead band,
// recording begins the settling time after arrival, and a position the
// rotator never reaches is said and runs no receiver command.
TEST(SessionTrust, ARasterRecordsOnlyOnPositionAndSaysWhatItNeverReached) {
    ScratchDir dir("kelvo-trust-raster");
    const std::string calls = dir.prefix() + "calls.txt";
    const SessionPlan plan = Plan(
        "[defaults]\nmin_elevation = 5\nsun_avoidance = 0\n"
        "record_start = \"echo start {step} >> '" + calls + "'\"\n"
        "[[observation]]\nname = \"grid\"\nsource = \"Cas A\"\npattern = \"raster\"\n"
        "n = 3\nm = 2\nstep = 2\ndwell = 20\n");
    ASSERT_TRUE(plan.Problems.empty()) << Describe(plan.Problems.front());
    ASSERT_EQ(plan.Steps.size(), 6u);
    const StepTarget first = TargetAt(plan, plan.Steps.front(), plan.Steps.front().StartUt);
    SimulatedRotator rotator{{std::fmod(first.Az + 200.0, 360.0), first.El}};
    const std::string log = dir.prefix() + "log.jsonl";
    RunWithRotator(plan, rotator, log, plan.Steps[3].Name);

    std::map<std::string, int> firstOnTarget;
    std::map<std::string, std::string> endOf;
    std::vector<std::string> recordingSaid;
    int recorded = 0;
    for (const nlohmann::json& r : Records(log)) {
        const std::string step = r["step"].is_string() ? r["step"].get<std::string>() : "";
        if (r.contains("event")) {
            if (r["event"] == "step recording") recordingSaid.push_back(step);
            if (r["event"] == "step end") endOf[step] = r["text"];
            continue;
        }
        const bool onTarget = r["on_target"].get<bool>();
        if (onTarget) {
            ExpectWithinDeadBand(r, 0.5);
            if (!firstOnTarget.count(step)) firstOnTarget[step] = recorded;
        }
        if (!r["slewing"].get<bool>()) {
            // Recording: on the target, settled there for two records.
            EXPECT_TRUE(onTarget) << r.dump();
            ASSERT_TRUE(firstOnTarget.count(step)) << r.dump();
            EXPECT_GE(recorded - firstOnTarget[step], 2) << r.dump();
        }
        ++recorded;
    }
    // 200 deg at 3 deg/s: the first positions (20 s each) pass before the
    // rotator arrives, and the stuck one is never reached; each is said, and
    // only the steps that recorded ran record_start, in order.
    ASSERT_EQ(endOf.size(), plan.Steps.size());
    std::string expected;
    int notReached = 0;
    for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
        const std::string& name = plan.Steps[i].Name;
        const bool recordedHere =
            std::find(recordingSaid.begin(), recordingSaid.end(), name) != recordingSaid.end();
        EXPECT_EQ(endOf[name].rfind("not reached", 0) == 0, !recordedHere) << name << ": " << endOf[name];
        if (recordedHere) expected += "start " + name + "\n";
        notReached += !recordedHere;
    }
    EXPECT_EQ(endOf[plan.Steps[0].Name].rfind("not reached", 0), 0u);  // still on its way
    EXPECT_EQ(endOf[plan.Steps[3].Name].rfind("not reached", 0), 0u);  // stuck
    EXPECT_EQ(endOf[plan.Steps[5].Name], "as planned");
    EXPECT_GE(notReached, 3);
    EXPECT_EQ(ReadText(calls), expected);
}

// A receiver whose integrations come late: a record that records carries
// only the power of an integration begun since its step began to record,
// never one begun while the dish was still on its way there.
TEST(SessionTrust, ARecordCarriesNoIntegrationBegunBeforeItsStepRecorded) {
    ScratchDir dir("kelvo-trust-lag");
    const SessionPlan plan = Plan(
        "[defaults]\nmin_elevation = 5\nsun_avoidance = 0\nsettle = 1\n"
        "[[observation]]\nsource = \"Cas A\"\npattern = \"cross\"\nspan = 6\npoints = 3\ndwell = 8\n");
    ASSERT_TRUE(plan.Problems.empty()) << Describe(plan.Problems.front());
    const StepTarget first = TargetAt(plan, plan.Steps.front(), plan.Steps.front().StartUt);
    const std::string log = dir.prefix() + "log.jsonl";
    RunWithRotator(plan, SimulatedRotator{{first.Az, first.El}}, log, "", 2.5);
    std::map<std::string, double> recordingSince;  // seconds from the plan's start
    std::map<std::string, int> withPower;
    for (const nlohmann::json& r : Records(log)) {
        const std::string step = r["step"].is_string() ? r["step"].get<std::string>() : "";
        const std::string ut = r["ut"];
        const double seconds = (UtOfIsoUtc(ut).value_or(0.0) - plan.StartUt) / kSecond;
        if (r.contains("event")) {
            if (r["event"] == "step recording") recordingSince[step] = seconds;
            continue;
        }
        if (r["slewing"].get<bool>() || r["power"].is_null()) continue;
        ASSERT_TRUE(recordingSince.count(step)) << r.dump();
        EXPECT_GE(r["power"].get<double>(), recordingSince[step] - 1e-3) << r.dump();
        ++withPower[step];
    }
    EXPECT_EQ(recordingSince.size(), plan.Steps.size());
    for (const PlanStep& s : plan.Steps) EXPECT_GE(withPower[s.Name], 3) << s.Name;
}

// The planner leaves the first observation time to slew from where the
// rotator stands, along the rotator's own azimuth path: from beyond its
// stop the long way round.
TEST(SessionTrust, TheFirstSlewIsAllowedFromWhereTheRotatorStands) {
    const std::string toml = "[defaults]\nmin_elevation = 5\nsun_avoidance = 0\n"
                             "[[observation]]\nsource = \"Cas A\"\nduration = 60\n";
    const SessionPlan unknown = Plan(toml);
    ASSERT_TRUE(unknown.Problems.empty()) << Describe(unknown.Problems.front());
    EXPECT_EQ(unknown.Steps.front().StartUt, kStart);  // no rotator known: at once
    const StepTarget at = TargetAt(unknown, unknown.Steps.front(), kStart);
    // A rotator whose stop stands 5 deg past the source.
    RotatorConfig stops;
    stops.AzMin = at.Az + 5.0 - 360.0;
    stops.AzMax = at.Az + 5.0;
    stops.SlewSpeed = 2.0;
    auto wrap = [](double az) { return az - 360.0 * std::floor(az / 360.0); };
    struct Case {
        const char* What;
        std::optional<RotatorConfig> Rotator;
        double FromAz, Seconds;  // the move at the slew speed, and the settling
    } cases[] = {
        {"20 deg short of it", stops, wrap(at.Az - 20.0), 20.0 / 2.0 + 2.0},
        {"15 deg beyond the stop: the long way", stops, wrap(at.Az + 15.0), 345.0 / 2.0 + 2.0},
        {"no limits known: the short way", std::nullopt, wrap(at.Az + 15.0), 15.0 / 3.0 + 2.0},
    };
    for (const Case& c : cases) {
        const SessionPlan plan = Plan(toml, c.Rotator, Direction{c.FromAz, at.El});
        ASSERT_TRUE(plan.Problems.empty()) << c.What << ": " << Describe(plan.Problems.front());
        const double wait = (plan.Steps.front().StartUt - kStart) * 86400.0;
        // (The source moves a little meanwhile; the start is on a whole second.)
        EXPECT_NEAR(wait, c.Seconds, 4.0) << c.What;
    }
}

// The receiver's commands one at a time: a record_stop that takes a second
// ends before the next step's record_start begins, at a pace far faster
// than real time; the wait is said.
TEST(SessionTrust, ASlowRecordStopNeverOverlapsTheNextRecordStart) {
    ScratchDir dir("kelvo-trust-order");
    const std::string calls = dir.prefix() + "calls.txt";
    const std::string toml =
        "[defaults]\nmin_elevation = 5\nsun_avoidance = 0\nreceiver_timeout = 10\n"
        "record_start = \"echo start {step} >> '" + calls + "'\"\n"
        "record_stop = \"echo stop-begin {step} >> '" + calls + "'; sleep 1; echo stop-end "
        "{step} >> '" + calls + "'\"\n"
        "[[observation]]\nsource = \"Cas A\"\npattern = \"cross\"\nspan = 2\npoints = 3\n"
        "dwell = 5\n";
    const SessionPlan plan = Plan(toml);
    ASSERT_TRUE(plan.Problems.empty()) << Describe(plan.Problems.front());
    ASSERT_EQ(plan.Steps.size(), 6u);
    const std::string log = dir.prefix() + "log.jsonl";
    // The commands queue up: the whole session goes by in a few milliseconds.
    SimulatedRotator rotator{{0.0, 0.0}, 360.0};
    RunWithRotator(plan, rotator, log);
    std::istringstream in(ReadText(calls));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 18u) << ReadText(calls);
    for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
        const std::string& name = plan.Steps[i].Name;
        EXPECT_EQ(lines[3 * i], "start " + name);
        EXPECT_EQ(lines[3 * i + 1], "stop-begin " + name);
        EXPECT_EQ(lines[3 * i + 2], "stop-end " + name);
    }
    int waits = 0;
    for (const nlohmann::json& r : Records(log))
        if (r.contains("event") && r["event"] == "receiver" &&
            r["text"].get<std::string>().find("after waiting") != std::string::npos)
            ++waits;
    EXPECT_GE(waits, 5);
}

// A value never runs as shell syntax, wherever its placeholder stands: bare,
// inside double quotes (the case that once ran $(...) from a catalogue
// name), inside single quotes.
TEST(SessionTrust, PlaceholdersRunNoShellSyntaxInAnyQuotes) {
    ScratchDir dir("kelvo-trust-quotes");
    const std::string pwned = dir.prefix() + "pwned";
    const std::string out = dir.prefix() + "out.txt";
    const std::string name = "x$(touch " + pwned + ")`touch " + pwned + "`'\"; touch " + pwned;
    const std::string templates[] = {
        "printf '%s\\n' {source} >> '" + out + "'",
        "echo \"recording {source}\" >> '" + out + "'",
        "echo 'recording {source}' >> '" + out + "'",
        "echo \"a\"{source}'b' >> '" + out + "'",
    };
    const std::string expected[] = {name, "recording " + name, "recording " + name,
                                    "a" + name + "b"};
    for (std::size_t i = 0; i < std::size(templates); ++i) {
        std::filesystem::remove(out);
        {
            ReceiverCommands commands(10.0);
            commands.Run(templates[i], {{"source", name}, {"event", "start"}, {"step", "on"}});
            for (int k = 0; k < 200 && commands.Running() > 0; ++k) {
                commands.Collect();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_FALSE(std::filesystem::exists(pwned)) << templates[i];
        EXPECT_EQ(ReadText(out), expected[i] + "\n") << templates[i];
    }
}

// Keys nested past any sense are refused with their line before the TOML
// reader sees them (a dotted key 150000 parts deep once overflowed its
// stack); table headers as well.
TEST(SessionTrust, DeeplyDottedKeysAreRefusedWithTheirLine) {
    std::string deep = "x";
    for (int i = 0; i < 150000; ++i) deep += ".a";
    std::string header = "[t";
    for (int i = 0; i < 1000; ++i) header += ".a";
    header += "]";
    struct Case {
        std::string Text;
        int Line;
    } cases[] = {
        {"[defaults]\nmin_elevation = 5\n" + deep + " = 1\n", 3},
        {"# a header\n" + header + "\nk = 1\n", 2},
        {"[[observation]]\nsource = \"Cas A\"\n\"" + deep + "\" = 1\n", 0},  // a quoted key: one part
    };
    for (const Case& c : cases) {
        const SessionReading r = ParseSession(c.Text, "deep.toml");
        ASSERT_FALSE(r.Problems.empty());
        if (c.Line == 0) continue;  // refused as an unknown key, whatever its length
        EXPECT_EQ(r.Problems.front().Line, c.Line) << Describe(r.Problems.front());
        EXPECT_NE(Describe(r.Problems.front()).find("dotted parts"), std::string::npos)
            << Describe(r.Problems.front());
    }
    // A key of a few parts is as ever.
    const SessionReading few = ParseSession(
        "[defaults]\nmin_elevation = 5\n[[observation]]\nsource = \"Cas A\"\nduration = 60\n"
        "a.b.c = 1\n",
        "ok.toml");
    ASSERT_EQ(few.Problems.size(), 1u);
    EXPECT_EQ(few.Problems.front().Line, 6);
    EXPECT_EQ(Describe(few.Problems.front()).find("dotted parts"), std::string::npos)
        << Describe(few.Problems.front());
}
