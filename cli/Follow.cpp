#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "Following.h"
#include "Instants.h"
#include "Modes.h"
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

double UtNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return 2440587.5 + std::chrono::duration<double>(since).count() / 86400.0;
}

const char* ActionName(RotatorCommand::Action action) {
    switch (action) {
        case RotatorCommand::Action::Move: return "move";
        case RotatorCommand::Action::Park: return "park";
        default: return "hold";
    }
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
    // A dry run needs no rotator.cfg: without one, the defaults.
    const std::string file = o.rotator ? *o.rotator : station.Where.StationFile("rotator.cfg");
    RotatorConfigReading reading;
    if (o.rotator || !o.dryRun || std::filesystem::exists(file))
        reading = station.ReadRotator(file);
    if (!reading.Problems.empty()) {
        for (const Problem& p : reading.Problems)
            std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(p).c_str());
        std::fprintf(stderr, "kelvo-ephem: tracking does not start\n");
        return 2;
    }
    const RotatorConfig& config = reading.Config;
    const ClockReading c = ReadLocalClock();
    Sweep sweep(RequestFor(s, c.Year, c.Month, c.Day, ClockHours(c)));
    if (!sweep.Status().Usable) return NoPlace(s, sweep.Status().Detail);
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    // The horizon profile always bounds the rotator (all zeros when there is
    // no horizon.prn), whether or not the readouts test visibility against it.
    FollowSession session(config, &s.Horizon, o.dryRun);
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto say = [](const std::string& text) {
        std::fprintf(stderr, "kelvo-ephem: rotator: %s\n", text.c_str());
    };
    while (!stopRequested && (!o.duration || elapsed() < *o.duration)) {
        const double ut = UtNow();
        const Place target = sweep.At(ut);
        const RotatorRound round = session.Round(elapsed(), target.AzimuthDeg, target.ElevationDeg);
        for (const std::string& m : round.Messages) say(m);
        const RotatorCommand& command = round.Command;
        if (round.Sent || round.HoldStarts) {
            FollowLine line{IsoText(ut) + "Z",      ActionName(command.What),
                            target.AzimuthDeg,      target.ElevationDeg,
                            std::nullopt,           round.ReportedAz,
                            round.ReportedEl};
            if (round.Sent) line.Command = std::pair{command.Azimuth, command.Elevation};
            WriteFollowLine(line, o.jsonl);
        }
        Pause(o.duration ? std::min(config.Period, *o.duration - elapsed()) : config.Period);
    }
    if (session.Connected())
        if (const DeviceResult error = session.End()) say("stop: " + error->Text);
    return Finish();
}

}  // namespace kelvo::cli
