// The main window's part of the HTTP server: started and stopped from the
// readouts' context menu with station.toml's listen and token, and the
// window as its host: the status of what the window shows, the observer's
// orders carried out as the window's own buttons carry them out.
#include <QMessageBox>

#include "Catalogue.h"
#include "Doruruve.h"
#include "Instants.h"
#include "RotatorCommands.h"
#include "Text.h"
#include "Track.h"

using namespace kelvo;

void TForm1::ToggleServer() {
    if (server_) {
        server_.reset();
        ServeAction->setChecked(false);
        ServeAction->setText("HTTP server");
        return;
    }
    ServerSettings settings;
    settings.Token = station_.Server.Token;
    QString refusal;
    if (!station_.Server.Listen.empty()) {
        std::string why;
        if (const auto at = ParseListen(station_.Server.Listen, why)) {
            settings.Address = at->first;
            settings.Port = at->second;
        } else {
            refusal = "station.toml: listen " + QString::fromStdString(why);
        }
    }
    std::string warning;
    if (refusal.isEmpty()) {
        server_ = std::make_unique<StationServer>(*this, settings);
        if (const std::optional<std::string> why = server_->Start(warning)) {
            refusal = QString::fromStdString(*why);
            server_.reset();
        }
    }
    if (!refusal.isEmpty()) {
        ServeAction->setChecked(false);
        QMessageBox::warning(this, "HTTP server", "The server does not start: " + refusal);
        return;
    }
    ServeAction->setChecked(true);
    ServeAction->setText(QString("HTTP server on http://%1:%2/")
                             .arg(settings.Address.toString())
                             .arg(server_->Port()));
    if (!warning.empty()) QMessageBox::warning(this, "HTTP server", QString::fromStdString(warning));
}

Json TForm1::Status() {
    const ClockReading clock = Clock();
    const Readouts shown = UpdateReadouts(State, clock);
    const Place& p = shown.Place;
    InstantReport report{State, station_.SiteFile, shown, clock,
                         IsVisible(State, p.AzimuthDeg, p.ElevationDeg),
                         {},    {},                 {},    {},    {},  {}, {}, {}};
    report.Events = serverEvents_.Of(State, clock.Year, clock.Month, clock.Day);
    if (p.InSky()) {
        if (!sunTerms_) sunTerms_ = LoadTermsFor(State.Terms, 0);
        report.Radio = RadioSkyAt(RequestFor(State, clock.Year, clock.Month, clock.Day,
                                             ClockHours(clock)),
                                  p.UtJd, station_.Receiver, NameAsUtf8(State.SourceName),
                                  OwnFluxShown(), *sunTerms_);
    }
    for (const Problem& problem : Problems()) report.Warnings.push_back(Describe(problem));
    Json o = InstantJson(report);
    o["rotator"] = follower_ ? RotatorJson(follower_->Status(), Follow->isChecked()) : Json(nullptr);
    o["session"] = SessionJson(session_.Status());
    return o;
}

kelvo::Json TForm1::EventsOn(int year, int month, int day) {
    if (year == 0) {
        const ClockReading now = Clock();
        year = now.Year, month = now.Month, day = now.Day;
    }
    if (!sunTerms_) sunTerms_ = LoadTermsFor(State.Terms, 0);
    return DayJson(State, year, month, day, station_.Receiver, *sunTerms_);
}

std::optional<OwnFlux> TForm1::OwnFluxShown() const {
    if (State.Kind != SourceKind::Fixstar) return std::nullopt;
    if (const CatalogueEntry* e = FindInCatalogue(station_.Catalogue, NameAsUtf8(State.SourceName)))
        return e->Flux;
    return std::nullopt;
}

ChartScene TForm1::Scene(const ChartExtras& asked) {
    ChartExtras extras = asked;
    extras.FromCatalogue = &station_.Catalogue;
    ChartScene scene = DaySceneOf(State, Clock(), shownDateText_, shownZoneText_, extras);
    scene.Events = events_;
    scene.Note = shownGalactic_;
    scene.Rotator = PaintBox1->Rotator();
    return scene;
}

std::unique_ptr<RangeRows> TForm1::Rows(const RangeAsk& ask) {
    return std::make_unique<RangeRows>(State, ask, station_.Receiver, OwnFluxShown());
}

std::optional<std::string> TForm1::Order(const std::string& what, const Json& body) {
    if (what == "stop") {
        StopClick();
        return follower_ ? std::nullopt : std::optional<std::string>("no rotator: rotator.cfg");
    }
    if (what == "park") {
        ParkClick();
        return follower_ ? std::nullopt : std::optional<std::string>("no rotator: rotator.cfg");
    }
    if (what == "follow") {
        const auto on = body.find("on");
        if (on == body.end() || !on->is_boolean())
            return std::string("follow takes {\"on\": true} or {\"on\": false}");
        Follow->setChecked(on->get<bool>());
        FollowClick();
        if (on->get<bool>() && !Follow->isChecked())
            return std::string("following does not start: ") + Label11->toolTip().toStdString();
        return std::nullopt;
    }
    if (what == "goto") {
        const auto az = body.find("azimuth_deg"), el = body.find("elevation_deg");
        if (az == body.end() || el == body.end() || !az->is_number() || !el->is_number())
            return std::string("goto takes {\"azimuth_deg\": A, \"elevation_deg\": E}");
        if (!EnsureFollower("The rotator cannot be sent")) return std::string("no rotator");
        const double a = az->get<double>(), e = el->get<double>();
        if (GoToCommand(followerConfig_, &State.Horizon, a, e).What == RotatorCommand::Action::Move)
            EndSession();
        const std::optional<std::string> why = follower_->GoTo(a, e);
        if (!why) {
            Follow->setChecked(false);
            followRefusal_.clear();
        }
        ShowRotator();
        return why;
    }
    if (what == "source") return SelectSourceOf(body, station_.Catalogue, State);
    return "no such order: " + what;
}
