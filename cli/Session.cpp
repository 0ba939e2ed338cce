// kelvo-ephem --session: a session's plan, and running it.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "RotatorCommands.h"
#include "Text.h"
#include "RotatorLink.h"
#include "Modes.h"
#include "SessionContext.h"
#include "Offscreen.h"
#include "Output.h"
#include "StationReducing.h"
#include "SessionDriver.h"
#include "PlanView.h"

namespace kelvo::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;


// The rotator's settings: rotator.cfg (or --rotator FILE), needed unless a
// dry run finds none (then the defaults: limits 0..360, 0..90).
std::optional<RotatorConfig> RotatorSettings(const Options& o, const Station& station,
                                             bool& found) {
    const std::string file = o.rotator ? *o.rotator : station.Where.StationFile("rotator.cfg");
    found = o.rotator || !o.dryRun || std::filesystem::exists(file);
    if (!found) return RotatorConfig{};
    RotatorConfigReading reading = station.ReadRotator(file);
    if (!o.dryRun) AddModelProblem(reading, file);
    if (reading.Problems.empty()) return reading.Config;
    for (const Problem& p : reading.Problems)
        std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(p).c_str());
    std::fprintf(stderr, "kelvo-ephem: the session does not start\n");
    return std::nullopt;
}

}  // namespace

PlanContext ContextOf(const Options& o, const Station& station, const ObservationState& s,
                      const std::optional<RotatorConfig>& rotator, double startUt) {
    PlanContext context;
    context.Station = &s;
    context.Sources = &station.Catalogue;
    context.Rotator = rotator;
    context.StartUt = startUt;
    // The line's sky frequency in the log: station.toml's line, or the one
    // of --line and --vlsr.
    if (station.Where.HasStationFile("station.toml") || o.rest || o.vlsr) {
        ReceiverSettings receiver = station.Receiver;
        if (o.rest) receiver.RestFrequencyMhz = *o.rest;
        if (o.vlsr) receiver.VlsrKms = *o.vlsr;
        context.Receiver = receiver;
    }
    return context;
}

namespace {

// The session's plan, or none with its problems on standard error.
std::optional<SessionPlan> Planned(const Options& o, const Station& station,
                                   const ObservationState& s, const std::optional<RotatorConfig>& rotator,
                                   double startUt) {
    const SessionReading reading = ReadSession(*o.session);
    for (const Problem& p : reading.Problems)
        std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(p).c_str());
    if (!reading.Problems.empty()) return std::nullopt;
    const PlanContext context = ContextOf(o, station, s, rotator, startUt);
    SessionPlan plan = PlanSession(reading.Value, context);
    for (const Problem& p : plan.Problems)
        std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(p).c_str());
    if (!plan.Problems.empty()) return std::nullopt;
    return plan;
}

std::string Iso(double ut) { return IsoText(ut, ' ') + " UT"; }

// "HH:MM:SS" of UT and of the station's clock.
std::string Hms(double jd) { return IsoText(jd, ' ').substr(11, 8); }
std::string Local(const SessionPlan& plan, double ut) { return Hms(plan.Clock.JdAt(ut)); }

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void PrintPlan(const SessionPlan& plan) {
    std::printf("Session %s: %s, %s, %s to %s (clock %s to %s)\n", plan.File.c_str(),
                Count(plan.Observations.size(), "observation", "observations").c_str(),
                Count(plan.Steps.size(), "step", "steps").c_str(), Iso(plan.StartUt).c_str(),
                Iso(plan.EndUt).c_str(), IsoText(plan.Clock.JdAt(plan.StartUt), ' ').c_str(),
                Local(plan, plan.EndUt).c_str());
    std::printf("%3s  %-24s %-7s  %-28s  %-17s  %-8s  %s\n", "#", "observation", "pattern",
                "UT", "clock", "steps", "elevation");
    for (std::size_t index : ObservationsInTimeOrder(plan)) {
        const PlannedObservation& o = plan.Observations[index];
        std::size_t steps = 0;
        for (const PlanStep& s : plan.Steps) steps += s.Observation == o.Index;
        std::printf("%3zu  %-24s %-6s   %s %s-%s  %s-%s  %-8s  el %.1f..%.1f deg  (line %d)\n",
                    o.Index + 1, o.Name.c_str(), PatternName(o.Pattern),
                    IsoText(o.StartUt, ' ').substr(0, 10).c_str(), Hms(o.StartUt).c_str(),
                    Hms(o.EndUt).c_str(), Local(plan, o.StartUt).c_str(),
                    Local(plan, o.EndUt).c_str(), Count(steps, "step", "steps").c_str(),
                    o.LowestEl, o.HighestEl, o.Line);
        for (const PlanStep& s : plan.Steps) {
            if (s.Observation != o.Index) continue;
            const StepTarget t = TargetAt(plan, s, s.StartUt);
            std::printf("       %-14s UT %s-%s  clock %s-%s  az %6.2f  el %5.2f%s\n",
                        s.Name.c_str(), Hms(s.StartUt).c_str(), Hms(s.EndUt).c_str(),
                        Local(plan, s.StartUt).c_str(), Local(plan, s.EndUt).c_str(), Printed(t.Az, 2, 360.0),
                        Printed(t.El, 2),
                        s.OnSource() ? "" : "  (off the source)");
        }
    }
}

Json PlanJson(const SessionPlan& plan) {
    Json out;
    out["file"] = plan.File;
    out["start_ut"] = IsoText(plan.StartUt) + "Z";
    out["end_ut"] = IsoText(plan.EndUt) + "Z";
    out["start_clock"] = IsoText(plan.Clock.JdAt(plan.StartUt));
    out["end_clock"] = IsoText(plan.Clock.JdAt(plan.EndUt));
    Json list = Json::array();
    for (std::size_t index : ObservationsInTimeOrder(plan)) {
        const PlannedObservation& o = plan.Observations[index];
        Json j;
        j["index"] = o.Index + 1;
        j["line"] = o.Line;
        j["name"] = o.Name;
        j["source"] = o.SourceName;
        j["pattern"] = PatternName(o.Pattern);
        j["start_ut"] = IsoText(o.StartUt) + "Z";
        j["end_ut"] = IsoText(o.EndUt) + "Z";
        j["start_clock"] = IsoText(plan.Clock.JdAt(o.StartUt));
        j["end_clock"] = IsoText(plan.Clock.JdAt(o.EndUt));
        j["lowest_el_deg"] = o.LowestEl;
        j["highest_el_deg"] = o.HighestEl;
        list.push_back(j);
    }
    out["observations"] = list;
    Json steps = Json::array();
    for (const PlanStep& s : plan.Steps) {
        const StepTarget t = TargetAt(plan, s, s.StartUt);
        Json j;
        j["observation"] = s.Observation + 1;
        j["repeat"] = s.Repeat + 1;
        j["step"] = s.Name;
        j["slew_ut"] = IsoText(s.SlewUt) + "Z";
        j["start_ut"] = IsoText(s.StartUt) + "Z";
        j["end_ut"] = IsoText(s.EndUt) + "Z";
        j["start_clock"] = IsoText(plan.Clock.JdAt(s.StartUt));
        j["end_clock"] = IsoText(plan.Clock.JdAt(s.EndUt));
        j["on_source"] = s.OnSource();
        j["az_deg"] = t.Az;
        j["el_deg"] = t.El;
        steps.push_back(j);
    }
    out["steps"] = steps;
    return out;
}

double StartOf(const Options& o, const ObservationState& s) {
    return o.at ? UtOf(s, *o.at, o.utc) : UtNow();
}

}  // namespace

int PlanSessionFile(const Options& o, const Station& station, const ObservationState& s) {
    bool found = false;
    Options planOnly = o;
    planOnly.dryRun = true;  // the plan uses rotator.cfg when there is one
    const std::optional<RotatorConfig> rotator = RotatorSettings(planOnly, station, found);
    if (!rotator) return 2;
    const std::optional<SessionPlan> plan =
        Planned(o, station, s, found ? rotator : std::nullopt, StartOf(o, s));
    if (!plan) return 2;
    if (o.json)
        WriteJson(PlanJson(*plan));
    else
        PrintPlan(*plan);
    if (o.chart)
        if (const std::optional<Problem> p = Offscreen([&] {
                return ExportPlanView(*o.chart, o.width, o.height,
                                      PlanSceneOf(*plan, StartOf(o, s)));
            }))
            return Fail("cannot write the chart: " + Describe(*p));
    return Finish();
}

// Where the rotator reports it stands (true degrees), asked once before the
// plan is made: the first slew is allowed from there. None when it does not
// answer (the session's own connection says why).
static std::optional<Direction> WhereRotatorStands(const RotatorConfig& config) {
    RotatorLink link(config);
    if (link.Open()) return std::nullopt;
    double az = 0.0, el = 0.0;
    const bool read = !link.GetPosition(az, el) && std::isfinite(az) && std::isfinite(el);
    link.Close();
    if (!read) return std::nullopt;
    return DirectionOfReading(config, az, el);
}

int RunSession(const Options& o, const Station& station, const ObservationState& s) {
    // A session points the rotator at the places of the computer's clock
    // as UT: a zone that differs from the computer's would put every target
    // off by the difference (as for --track; a dry run points at nothing).
    if (!o.dryRun)
        if (const std::optional<Problem> zone = station.ZoneProblem()) {
            std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(*zone).c_str());
            std::fprintf(stderr, "kelvo-ephem: the session does not start: the zone differs "
                                 "from this computer's (--zone auto follows the computer's "
                                 "zone)\n");
            return 2;
        }
    bool found = false;
    const std::optional<RotatorConfig> rotator = RotatorSettings(o, station, found);
    if (!rotator) return 2;
    const double startUt = StartOf(o, s);
    PlanContext context = ContextOf(o, station, s, found ? rotator : std::nullopt, startUt);
    if (!o.dryRun) context.RotatorAt = WhereRotatorStands(*rotator);
    SessionDriver driver;
    if (!driver.Load(*o.session, context)) {
        for (const Problem& p : driver.Status().Problems)
            std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(p).c_str());
        return 2;
    }

    std::FILE* out = stdout;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, std::fclose);
    if (o.log) {
        file.reset(std::fopen(o.log->c_str(), "a"));
        if (!file)
            return Fail("cannot write the log " + Quoted(*o.log) + ": " + std::strerror(errno));
        out = file.get();
    }
    RoundRotator rotatorOfSession(*rotator, &s.Horizon, o.dryRun);
    // The spectra beside the log (or beside the session file).
    std::string spectra = o.log ? *o.log : SessionLogPath(*o.session, startUt);
    if (spectra.ends_with(".jsonl")) spectra.resize(spectra.size() - 6);
    driver.UseReceiver(station.Device);
    driver.UseReduction(ReducingOf(station));
    if (const std::optional<Problem> why = driver.Start(rotatorOfSession, out, o.csv, startUt, spectra))
        return Fail("the session does not start: " + Describe(*why));
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });

    // The clock: the session's own, on the computer's steady clock from the
    // start, a record at each whole second (a step of the computer's clock
    // is said and changes nothing); or a dry run's, from --at, counted in
    // whole seconds and paced --speed times faster than the computer's (the
    // idle time jumped over).
    const double speed = o.dryRun ? o.speed.value_or(1.0) : 1.0;
    const auto realStart = std::chrono::steady_clock::now();
    auto realSeconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    };
    auto ownUt = [&] { return startUt + realSeconds() / 86400.0; };
    double wallLead = 0.0;  // the computer's clock ahead of the session's, seconds
    long long tick = 0, skippedTicks = 0;  // a dry run's seconds since --at, and those jumped
    auto tickUt = [&](long long t) { return startUt + static_cast<double>(t) / 86400.0; };
    double ut = startUt;
    bool logSaid = false;
    while (true) {
        const double now = o.dryRun ? static_cast<double>(tick) : realSeconds();
        if (stopRequested || (o.duration && realSeconds() >= *o.duration))
            driver.Stop(ut, now);
        else
            driver.Tick(ut, now);
        if (driver.LogProblem() && !logSaid) {
            logSaid = true;
            std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(*driver.LogProblem()).c_str());
        }
        if (!driver.Running()) break;
        // The next second; a dry run jumps over the idle time.
        const SessionNow& state = driver.Now();
        if (o.dryRun) {
            ++tick;
            if (state.Idle && !state.Paused && state.NextUt > tickUt(tick)) {
                const long long to = std::llround((state.NextUt - startUt) * 86400.0);
                skippedTicks += to - tick;
                tick = to;
            }
            const double due = static_cast<double>(tick - skippedTicks) / speed;
            while (!stopRequested && realSeconds() < due)
                std::this_thread::sleep_for(
                    std::chrono::duration<double>(std::min(0.05, due - realSeconds())));
            ut = tickUt(tick);
        } else {
            const double next = (std::floor(ut * 86400.0 + 1e-3) + 1.0) / 86400.0;
            while (!stopRequested && ownUt() < next)
                std::this_thread::sleep_for(std::chrono::duration<double>(
                    std::min(0.05, (next - ownUt()) * 86400.0 + 0.001)));
            ut = ownUt();
            // The computer's clock stepped (set right, or wrongly): said.
            const double lead = (UtNow() - ut) * 86400.0;
            if (std::fabs(lead - wallLead) > 1.0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "the computer's clock stepped %s %.1f s; the session keeps its "
                              "own time",
                              lead < wallLead ? "back" : "forward", std::fabs(lead - wallLead));
                driver.Note(ut, "clock", text);
                wallLead = lead;
            }
        }
    }
    driver.WaitDrained();
    if (driver.LogProblem()) return 1;  // said when it came: the output could not be written
    if (const int status = Finish(); status != 0) return status;
    if (!driver.Reached()) {
        std::fprintf(stderr, "kelvo-ephem: the rotator was never reached\n");
        return 5;
    }
    return 0;
}

}  // namespace kelvo::cli
