#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "Following.h"
#include "RotatorLink.h"
#include "Instants.h"
#include "Modes.h"
#include "FollowOutput.h"
#include "Output.h"
#include "Sweep.h"

namespace kelvo::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// Waits up to seconds, less when Ctrl+C or SIGTERM arrives.
void Pause(double seconds) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopRequested && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

const char* ActionName(RotatorCommand::Action action) {
    switch (action) {
        case RotatorCommand::Action::Move: return "move";
        case RotatorCommand::Action::Park: return "park";
        default: return "hold";
    }
}

// rotator.cfg (or --rotator FILE); a dry run needs none: the defaults.
std::optional<RotatorConfig> Settings(const Options& o, const Station& station) {
    const std::string file = o.rotator ? *o.rotator : station.Where.StationFile("rotator.cfg");
    RotatorConfigReading reading;
    if (o.rotator || !o.dryRun || std::filesystem::exists(file))
        reading = station.ReadRotator(file);
    if (!o.dryRun) AddModelProblem(reading, file);
    if (reading.Problems.empty()) return reading.Config;
    for (const Problem& p : reading.Problems)
        std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(p).c_str());
    std::fprintf(stderr, "kelvo-ephem: %s\n",
                 o.follow ? "tracking does not start" : "the rotator is not spoken to");
    return std::nullopt;
}

// Runs rounds of the session until done says so, the duration ends or a
// signal arrives; writes a line per command and per event; stops the
// rotator at the end unless keep. target: the source's place at an instant
// (none: an order without a source). Exit status: 0; 5 when the rotator was
// never reached or a stall stopped it.
int Rounds(const Options& o, FollowSession& session, const RotatorConfig& config,
           const std::function<std::optional<Direction>(double)>* target, auto done,
           bool stopAtEnd) {
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    bool reached = o.dryRun, stalled = false;
    std::string lastError;
    while (!stopRequested && (!o.duration || elapsed() < *o.duration)) {
        const double ut = UtNow();
        const std::optional<Direction> aim =
            target ? std::optional((*target)(ut)) : std::nullopt;
        const RotatorRound round = session.Round(elapsed(), ut, aim);
        reached = reached || round.Connected;
        const std::string time = IsoText(ut) + "Z";
        for (const RotatorEvent& e : round.Events) {
            const bool plan = e.Kind == RotatorEventKind::Plan;
            WriteEvent(time, RotatorEventName(e.Kind), e.Text,
                       round.NewPlan && plan ? &*round.NewPlan : nullptr, o.jsonl);
            if (e.Kind == RotatorEventKind::Lost || e.Kind == RotatorEventKind::Error)
                lastError = e.Text.substr(0, e.Text.find("; next attempt in"));
            stalled = stalled || e.Kind == RotatorEventKind::Stall;
        }
        const RotatorCommand& command = round.Command;
        if (round.Sent || round.HoldStarts) {
            FollowLine line{time, ActionName(command.What), aim, std::nullopt, round.Reported};
            if (round.Sent) line.Command = command.Position();
            WriteFollowLine(line, o.jsonl);
        }
        if (stalled || done(round)) break;
        Pause(o.duration ? std::min(config.Period, *o.duration - elapsed()) : config.Period);
    }
    if (stopAtEnd && session.Connected())
        if (const DeviceResult error = session.End())
            WriteEvent(IsoText(UtNow()) + "Z", "error", "stop: " + error->Text, nullptr, o.jsonl);
    if (const int status = Finish(); status != 0) return status;
    if (!reached) {
        std::fprintf(stderr, "kelvo-ephem: the rotator was never reached%s%s\n",
                     lastError.empty() ? "" : ": ", lastError.c_str());
        return 5;
    }
    return stalled ? 5 : 0;
}

}  // namespace

int FollowSource(const Options& o, const Station& station, const ObservationState& s) {
    if (IsEarth(SourceOf(s))) return Fail("the Earth has no place in the sky: nothing to track");
    // The rotator follows the place of the computer's clock as UT; a zone
    // that differs from the computer's would put every target off by the
    // difference (the readouts of the same clock would show another place).
    if (const std::optional<Problem> zone = station.ZoneProblem()) {
        std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(*zone).c_str());
        std::fprintf(stderr, "kelvo-ephem: tracking does not start: the zone differs from this "
                             "computer's (--zone auto follows the computer's zone)\n");
        return 2;
    }
    const std::optional<RotatorConfig> config = Settings(o, station);
    if (!config) return 2;
    const ClockReading c = ReadLocalClock();
    const PlaceRequest request = RequestFor(s, InstantOf(c));
    Sweep sweep(request);
    if (!sweep.Status().Usable) return NoPlace(s, sweep.Status().Detail);
    // The horizon profile always bounds the rotator (all zeros when there is
    // no horizon.prn), whether or not the readouts test visibility against it.
    FollowSession session(*config, &s.Horizon, o.dryRun);
    // The plan looks ahead along a sweep of its own.
    session.SetPath(PathOf(request));
    const std::function<std::optional<Direction>(double)> target = [&sweep](double ut) {
        return DirectionOf(sweep.At(ut));
    };
    return Rounds(o, session, *config, &target, [](const RotatorRound&) { return false; }, true);
}

int OrderRotator(const Options& o, const Station& station, const ObservationState& s) {
    const std::optional<RotatorConfig> config = Settings(o, station);
    if (!config) return 2;
    FollowSession session(*config, &s.Horizon, o.dryRun);
    if (o.goTo)
        if (const std::optional<Problem> why = session.GoTo(*o.goTo))
            return Fail("--goto " + Describe(*why));
    if (o.park) session.Park();
    if (o.stop) {
        // Connect, stop, done.
        session.Stop();
        return Rounds(o, session, *config, nullptr,
                      [&o](const RotatorRound& r) { return o.dryRun || r.Connected; }, false);
    }
    // Until the rotator reports the position within the dead band.
    return Rounds(o, session, *config, nullptr,
                  [&o](const RotatorRound& r) {
                      return o.dryRun ? r.Sent
                                      : r.State == RotatorState::Parked ||
                                            r.State == RotatorState::AtPosition;
                  },
                  false);
}

}  // namespace kelvo::cli
