// kelvo-ephem --serve: the station over HTTP without a window. The station's
// control holds the state, the rotator's follower and the session; the
// server asks it for the status and gives it the observer's orders.
#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>

#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "RotatorLink.h"
#include "SessionContext.h"
#include "StationControl.h"
#include "StationServer.h"
#include "Text.h"

namespace kelvo::cli {

namespace {

std::atomic<bool> ended{false};
void OnSignal(int) { ended = true; }

// rotator.cfg (or --rotator) read once, at start; its problems said then.
RotatorConfigReading RotatorOfServer(const Options& o, const Station& station) {
    RotatorConfigReading r;
    if (!station.Where.HasStationFile("rotator.cfg") && !o.rotator) {
        r.Problems.push_back({"rotator.cfg", 0, "none in the station's folder"});
        return r;
    }
    r = station.ReadRotator(o.rotator ? *o.rotator : std::string());
    AddModelProblem(r, o.rotator ? *o.rotator : station.Where.StationFile("rotator.cfg"));
    for (const Problem& p : r.Problems) Warn(Describe(p));
    return r;
}

// A dry run's clock: at --at until the session starts (Release), then
// running --speed times as fast as the computer's, on the station's zone.
class DryClock {
public:
    DryClock(double startUt, double speed, const ObservationState& state)
        : startUt_(startUt), speed_(speed), state_(state) {}
    ClockReading operator()() const {
        double seconds = 0.0;
        if (released_)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *released_)
                          .count();
        return ClockReadingOf(ClockJulianDate(state_, startUt_ + seconds * speed_ / 86400.0));
    }
    void Release() { released_ = std::chrono::steady_clock::now(); }

private:
    double startUt_, speed_;
    const ObservationState& state_;
    std::optional<std::chrono::steady_clock::time_point> released_;
};

}  // namespace

int Serve(const Options& o, const Station& station, ObservationState& s, const RadioInputs& radio) {
    ServerSettings settings;
    settings.Token = station.Server.Token;
    settings.AllowedHosts = station.Server.AllowedHosts;
    const std::string listen = o.serve && !o.serve->empty() ? *o.serve : station.Server.Listen;
    if (!listen.empty()) {
        std::string why;
        const auto at = ParseListen(listen, why);
        if (!at) return Fail("--serve " + Quoted(listen) + ": " + why);
        settings.Address = at->first;
        settings.Port = at->second;
    }
    const RotatorConfigReading rotator = RotatorOfServer(o, station);
    // The charts are drawn without a display: Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "kelvo-ephem";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ControlSetup setup;
    setup.Where = &station;
    setup.State = &s;
    setup.Receiver = &radio.Receiver;
    setup.ReadRotator = [rotator] { return rotator; };
    setup.DryRun = o.dryRun;
    auto dry = std::make_shared<DryClock>(o.at ? UtOf(s, *o.at, o.utc) : UtNow(),
                                          o.speed.value_or(1.0), s);
    if (o.dryRun) setup.Clock = [dry] { return (*dry)(); };
    StationControl control(setup);
    // --receiver: station.toml's receiver on from the start, its spectra live.
    if (o.liveReceiver) {
        if (const std::optional<Problem> why = control.Apply(ReceiverOrder{true}))
            return Fail("--receiver: " + Describe(*why));
        std::fprintf(stderr, "kelvo-ephem: the receiver on (%s)\n", station.Device->Device.c_str());
    }
    if (o.session) {
        if (!control.OpenSession(*o.session)) {
            std::string why;
            for (const Problem& p : control.Session().Status().Problems)
                why += (why.empty() ? "" : "\n") + Describe(p);
            return Fail("the session does not start: " +
                        (why.empty() ? std::string("it cannot run") : why));
        }
        const std::string log =
            o.log ? *o.log
                  : SessionLogPath(*o.session, UtOfClock(s, control.Clock()));
        if (const std::optional<Problem> why = control.StartSession(log))
            return Fail("the session does not start: " + Describe(*why));
        dry->Release();
        std::fprintf(stderr, "kelvo-ephem: session %s running, its log in %s\n",
                     Quoted(*o.session).c_str(),
                     Quoted(control.Session().Status().LogFile).c_str());
    }
    ControlHost host(control);
    StationServer server(host, settings);
    std::string warning;
    if (const std::optional<Problem> why = server.Start(warning)) return Fail(Describe(*why));
    if (!warning.empty()) Warn(warning);
    std::fprintf(stderr, "kelvo-ephem: serving on http://%s:%u/\n",
                 settings.Address.toString().toStdString().c_str(), server.Port());
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    QTimer tick;
    bool logSaid = false;
    // --duration: until then on the steady clock (any length a timer's
    // milliseconds could not hold).
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (ended || (o.duration && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
                                        *o.duration))
            app.quit();
        control.Tick();
        // A session's log that cannot be written: said at once (the status
        // carries it in warnings), the session ended, the exit status 1.
        if (const std::optional<Problem>& failed = control.Session().LogProblem(); failed && !logSaid) {
            logSaid = true;
            std::fprintf(stderr, "kelvo-ephem: %s\n", Describe(*failed).c_str());
        }
    });
    tick.start(200);

    app.exec();
    control.EndSession();
    return control.Session().LogProblem() ? 1 : 0;
}

}  // namespace kelvo::cli
