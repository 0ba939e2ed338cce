// kelvo-ephem --serve: the station over HTTP without a window. The state,
// the rotator's follower and the clock are kept here; the server asks for
// the status and gives the observer's orders.
#include <QGuiApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <memory>

#include "Catalogue.h"
#include "Follower.h"
#include "Instants.h"
#include "Modes.h"
#include "SessionContext.h"
#include "Output.h"
#include "RotatorCommands.h"
#include "RotatorLink.h"
#include "SessionDriver.h"
#include "SessionLog.h"
#include "StationServer.h"
#include "Text.h"
#include "Track.h"

namespace kelvo::cli {

namespace {

std::atomic<bool> ended{false};
void OnSignal(int) { ended = true; }

class ServeHost : public ServerHost {
public:
    ServeHost(const Station& station, ObservationState& state, const RadioInputs& radio,
              const std::optional<RotatorConfig>& rotator)
        : station_(station), s_(state), radio_(radio), sunTerms_(LoadTermsFor(state.Terms, 0)) {
        if (rotator) {
            rotator_ = *rotator;
            follower_ = std::make_unique<RotatorFollower>(*rotator, &state.Horizon);
        }
    }

    // A session run while serving: read, planned from now and started with
    // the follower; the reason when it cannot run.
    std::optional<std::string> StartSession(const std::string& file, const PlanContext& context,
                                            std::string log) {
        if (!follower_) return std::string("a session needs the rotator of rotator.cfg");
        if (!session_.Load(file, context)) {
            std::string why;
            for (const Problem& p : session_.Status().Problems)
                why += (why.empty() ? "" : "\n") + Describe(p);
            return why.empty() ? std::string("the session cannot run") : why;
        }
        if (log.empty()) log = SessionLogPath(file, context.StartUt);
        return session_.Start(*follower_, log, context.StartUt);
    }

    const SessionStatus SessionNow() const { return session_.Status(); }

    // Ends a running session (the server stops, or an order takes over).
    void EndSession() {
        if (session_.Running()) session_.Stop(UtOfClock(s_, ReadLocalClock()));
    }

    // The source's place now, to the follower while following; a running
    // session ticked at each new second.
    void Tick() {
        if (session_.Running()) {
            const ClockReading clock = ReadLocalClock();
            if (clock.Second != lastSecond_) {
                lastSecond_ = clock.Second;
                session_.Tick(UtOfClock(s_, clock));
            }
        }
        if (!follower_ || !following_) return;
        const Readouts r = UpdateReadouts(s_, ReadLocalClock());
        const std::pair<double, double> aim = FollowTarget(r.Place);
        follower_->Aim(r.Place.UtJd, aim.first, aim.second);
    }

    Json Status() override {
        const ClockReading clock = ReadLocalClock();
        const Readouts shown = UpdateReadouts(s_, clock);
        const Place& p = shown.Place;
        InstantReport report{s_,  station_.SiteFile, shown, clock, IsVisible(s_, p.AzimuthDeg, p.ElevationDeg),
                             {},  {},                {},    {},    {},  {}, {}, {}};
        report.Events = dayEvents_.Of(s_, clock.Year, clock.Month, clock.Day);
        if (p.InSky())
            report.Radio = RadioSkyAt(RequestFor(s_, clock.Year, clock.Month, clock.Day,
                                                 ClockHours(clock)),
                                      p.UtJd, radio_.Receiver, NameAsUtf8(s_.SourceName),
                                      radio_.Own, sunTerms_);
        Json o = InstantJson(report);
        o["rotator"] = follower_ ? RotatorJson(follower_->Status(), following_) : Json(nullptr);
        o["session"] = SessionJson(session_.Status());
        return o;
    }

    Json EventsOn(int year, int month, int day) override {
        if (year == 0) {
            const ClockReading now = ReadLocalClock();
            year = now.Year, month = now.Month, day = now.Day;
        }
        return DayJson(s_, year, month, day, radio_.Receiver, sunTerms_);
    }

    ChartScene Scene(const ChartExtras& asked) override {
        const ClockReading clock = ReadLocalClock();
        const Readouts shown = UpdateReadouts(s_, clock);
        ChartExtras extras = asked;
        extras.FromCatalogue = &station_.Catalogue;
        ChartScene scene = DaySceneOf(s_, clock, QString::fromLatin1(ChartInstantText(shown)),
                                      QString::fromLatin1(shown.TimeZone.c_str()), extras);
        for (const SkyEvent& e : dayEvents_.Of(s_, clock.Year, clock.Month, clock.Day).Events)
            scene.Events.emplace_back(e.Azimuth, e.Elevation);
        if (follower_)
            if (const auto reported = follower_->Status().Reported)
                scene.Rotator = QPointF(reported->first, reported->second);
        return scene;
    }

    const ObservationState& Observed() const override { return s_; }

    std::unique_ptr<RangeRows> Rows(const RangeAsk& ask) override {
        return std::make_unique<RangeRows>(s_, ask, radio_.Receiver, radio_.Own);
    }

    std::optional<std::string> Order(const std::string& what, const Json& body) override {
        if (what == "source") return Source(body);
        if (!follower_) return std::string("no rotator: rotator.cfg is missing or has problems");
        // The observer's orders end a running session, as in the window
        // (a go to refused by the limits leaves it running).
        if (what == "stop" || what == "park" || what == "follow") EndSession();
        if (what == "stop") {
            following_ = false;
            follower_->Stop();
        } else if (what == "park") {
            following_ = false;
            follower_->Park();
        } else if (what == "follow") {
            const auto on = body.find("on");
            if (on == body.end() || !on->is_boolean())
                return std::string("follow takes {\"on\": true} or {\"on\": false}");
            following_ = on->get<bool>();
            follower_->Follow(following_);
            Tick();
        } else if (what == "goto") {
            const auto az = body.find("azimuth_deg"), el = body.find("elevation_deg");
            if (az == body.end() || el == body.end() || !az->is_number() || !el->is_number())
                return std::string("goto takes {\"azimuth_deg\": A, \"elevation_deg\": E}");
            const double a = az->get<double>(), e = el->get<double>();
            if (GoToCommand(rotator_, &s_.Horizon, a, e).What == RotatorCommand::Action::Move)
                EndSession();
            following_ = false;
            return follower_->GoTo(a, e);
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> Source(const Json& body) {
        const CatalogueEntry* entry = nullptr;
        const std::optional<std::string> why = SelectSourceOf(body, station_.Catalogue, s_, &entry);
        if (!why) radio_.Own = entry ? entry->Flux : std::nullopt;
        return why;
    }

    const Station& station_;
    ObservationState& s_;
    RadioInputs radio_;
    PlanetTerms sunTerms_;
    std::unique_ptr<RotatorFollower> follower_;
    RotatorConfig rotator_;
    bool following_ = false;
    SessionDriver session_;
    int lastSecond_ = -1;
    DayEventsMemo dayEvents_;
};

}  // namespace

int Serve(const Options& o, const Station& station, ObservationState& s, const RadioInputs& radio) {
    ServerSettings settings;
    settings.Token = station.Server.Token;
    const std::string listen = o.serve && !o.serve->empty() ? *o.serve : station.Server.Listen;
    if (!listen.empty()) {
        std::string why;
        const auto at = ParseListen(listen, why);
        if (!at) return Fail("--serve " + Quoted(listen) + ": " + why);
        settings.Address = at->first;
        settings.Port = at->second;
    }
    std::optional<RotatorConfig> rotator;
    if (station.Where.HasStationFile("rotator.cfg") || o.rotator) {
        RotatorConfigReading r = station.ReadRotator(o.rotator ? *o.rotator : std::string());
        AddModelProblem(r, o.rotator ? *o.rotator : station.Where.StationFile("rotator.cfg"));
        for (const Problem& p : r.Problems) Warn(Describe(p));
        if (r.Problems.empty()) rotator = r.Config;
    }
    // The charts are drawn without a display: Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "kelvo-ephem";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ServeHost host(station, s, radio, rotator);
    if (o.session) {
        const PlanContext context = ContextOf(o, station, s, rotator, UtOfClock(s, ReadLocalClock()));
        if (const std::optional<std::string> why =
                host.StartSession(*o.session, context, o.log.value_or("")))
            return Fail("the session does not start: " + *why);
        std::fprintf(stderr, "kelvo-ephem: session %s running, its log in %s\n",
                     Quoted(*o.session).c_str(), Quoted(host.SessionNow().LogFile).c_str());
    }
    StationServer server(host, settings);
    std::string warning;
    if (const std::optional<std::string> why = server.Start(warning)) return Fail(*why);
    if (!warning.empty()) Warn(warning);
    std::fprintf(stderr, "kelvo-ephem: serving on http://%s:%u/\n",
                 settings.Address.toString().toStdString().c_str(), server.Port());
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (ended) app.quit();
        host.Tick();
    });
    tick.start(200);
    QTimer::singleShot(o.duration ? static_cast<int>(*o.duration * 1000) : -1, &app,
                       &QGuiApplication::quit);
    app.exec();
    host.EndSession();
    return 0;
}

}  // namespace kelvo::cli
