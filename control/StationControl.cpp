/*
 * Carries out the observer's orders on one station, acting on the selected source in the shared
 * station state, on a rotator follower rebuilt from rotator.cfg whenever it reads differently, on
 * the live receiver, and on an observing session that takes over the rotator and the device while
 * it runs. Tick is meant to be called regularly: it collects live integrations, restarts or resets
 * the live view when the source moves, drives a session on its own steady clock, and otherwise
 * aims the follower at the source's place now. Status, Spectrum, Power and the other readers turn
 * the same state into Json. Orders that move the rotator end a running session first, and a
 * session stops the live receiver, which comes back on when the session ends if it was on before.
 */
#include "StationControl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cmath>
#include <future>

#include "Catalogue.h"
#include "Constants.h"
#include "Galactic.h"
#include "Instants.h"
#include "StationReducing.h"
#include "RotatorCommands.h"
#include "SiteFiles.h"
#include "Sources.h"
#include "StatusJson.h"
#include "Text.h"
#include "VelocityAxis.h"
#include "VectorState.h"

namespace kelvo {

namespace {

// Old followers ending on threads of their own: an order never waits for a
// rotator call under way (up to its time limit). Those ended are let go;
// the rest are waited for when the program ends.
std::vector<std::future<void>>& Retiring() {
    // A function-local static, so it lasts to the end of the program; destroying a future that
    // std::async returned waits for its task, which is how the followers still ending are waited
    // for then.
    static std::vector<std::future<void>> retiring;
    return retiring;
}

double SteadySeconds() {
    using Clock = std::chrono::steady_clock;
    // Fixed at the first call, so the value counts seconds since then; only differences of it are
    // used, as in SessionUt.
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether the device arguments are the simulated sky's without a direction
// of their own (az/el, l/b, or a rotator to follow).
bool SimulatedWithoutDirection(const std::string& args) {
    // Splits the arguments at commas into key=value parts, each trimmed, and a part without '='
    // has an empty value. For example "driver=kelvosky" gives true, while "driver=kelvosky,
    // az=180" or "driver=other" gives false.
    bool simulated = false, aimed = false;
    std::size_t from = 0;
    // The test is <= so that the last part is read too: the part after the final comma, or the
    // whole string when there is no comma. from passes the size only after that part.
    while (from <= args.size()) {
        const std::size_t to = std::min(args.find(',', from), args.size());
        const std::string part = args.substr(from, to - from);
        const std::size_t eq = part.find('=');
        const std::string_view key = Trim(std::string_view(part).substr(0, eq));
        const std::string_view value = eq == std::string::npos ? std::string_view() : Trim(std::string_view(part).substr(eq + 1));
        if (key == "driver" && value == "kelvosky") simulated = true;
        if (key == "az" || key == "el" || key == "l" || key == "b" || key == "rotctld") aimed = true;
        from = to + 1;
    }
    return simulated && !aimed;
}

}  // namespace

StationControl::StationControl(ControlSetup setup)
    : setup_(std::move(setup)),
      state_(*setup_.State) {
    // A session's integrations reach the live view as they complete, so the spectrum, power and
    // counts go on showing while the session holds the device.
    session_.WatchIntegrations([this](const std::vector<TimedIntegration>& list) { live_.Take(list); });
}

StationControl::~StationControl() { Close(); }

void StationControl::Close() {
    // The session ends first, since its rotator may drive the follower that is let go below.
    EndSession();
    live_.Stop();
    follower_.reset();  // the rotator stopped before the station goes
    following_ = false;
}

const ReceiverSettings& StationControl::Receiver() const {
    // Static, so the reference returned stays valid after the call when the setup has no receiver
    // settings.
    static const ReceiverSettings defaults;
    return setup_.Receiver ? *setup_.Receiver : defaults;
}

void StationControl::RetireFollower() {
    if (!follower_) return;
    // Futures already finished (ready at once) are dropped, so the list does not grow with every
    // follower retired.
    std::erase_if(Retiring(), [](std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The old follower is destroyed on a thread of its own, so this call returns at once.
    Retiring().push_back(
        std::async(std::launch::async, [old = std::move(follower_)]() mutable { old.reset(); }));
    following_ = false;
}

std::optional<Problem> StationControl::EnsureRotator() {
    if (setup_.DryRun) return Refusal("no rotator in a dry run");
    // The rotator's configuration is read anew on each call, so edits to rotator.cfg take effect
    // with the next order that needs the rotator.
    RotatorConfigReading reading =
        setup_.ReadRotator ? setup_.ReadRotator() : RotatorConfigReading{};
    rotatorProblems_ = reading.Problems;
    if (!reading.Problems.empty()) {
        RetireFollower();  // (stopped) its state would hide the problem
        std::string why = "no rotator: " + Describe(reading.Problems.front());
        // With three problems, for instance, the reason reads "no rotator: ", then the first
        // problem, then " (and 2 more)".
        if (reading.Problems.size() > 1)
            why += " (and " + std::to_string(reading.Problems.size() - 1) + " more)";
        return Refusal(why);
    }
    // A follower is kept while the configuration reads the same. A changed one replaces it, and
    // pathFor_ is cleared so that UpdatePath gives the new follower its path.
    if (!follower_ || !(reading.Config == rotatorConfig_)) {
        RetireFollower();
        rotatorConfig_ = reading.Config;
        follower_ = std::make_unique<RotatorFollower>(rotatorConfig_, &state_.Horizon);
        pathFor_.reset();
    }
    return std::nullopt;
}

// The rotator follows the places of the computer's clock as UT: a zone in
// use that differs from the computer's would put every target off by the
// difference.
std::optional<Problem> StationControl::ZoneMismatch() const {
    // With the system zone in use the zones cannot differ, so there is nothing to check.
    if (state_.SystemZone) return std::nullopt;
    // Without a site, an empty site file name is passed.
    return kelvo::ZoneMismatch(setup_.Where ? setup_.Where->SiteFile : "", state_.TimeZoneCode,
                               LocalUtcOffsetSeconds());
}

std::optional<Problem> StationControl::ZoneProblem() const {
    const std::optional<Problem> zone = ZoneMismatch();
    if (!zone) return std::nullopt;
    return Refusal("Tracking does not start: " + zone->Text +
                   ".\nChoose this computer's zone (System, --zone auto) or mend kelvo.cfg.");
}

std::optional<RotatorStatus> StationControl::Rotator() const {
    if (!follower_) return std::nullopt;
    return follower_->Status();
}

void StationControl::ReconnectNow() {
    if (follower_) follower_->ReconnectNow();
}

std::optional<Problem> StationControl::Follow(bool on) {
    // Following off ends any session and clears the stored refusal even when there is no follower
    // to tell.
    if (!on) {
        EndSession();
        following_ = false;
        followRefusal_.reset();
        if (follower_) follower_->Follow(false);
        return std::nullopt;
    }
    followRefusal_.reset();
    if (planning_)
        return Refusal("Tracking does not start while planning: the rotator follows the source "
                       "now. Press Now first.");
    // A zone mismatch is kept in followRefusal_ for the status, and an existing follower is turned
    // off as well.
    if (std::optional<Problem> zone = ZoneProblem()) {
        followRefusal_ = zone;
        following_ = false;
        if (follower_) follower_->Follow(false);
        return zone;
    }
    if (std::optional<Problem> why = EnsureRotator()) return why;
    // The session ends only once the rotator is sure, so a refused start leaves it running.
    EndSession();
    following_ = true;
    const ClockReading clock = setup_.Clock();
    // The path and a first target are set before following is switched on, so the follower starts
    // from the source's place now.
    UpdatePath(clock);
    const ClockInstant at = InstantOf(clock);
    const Place place = PlaceAt(RequestFor(state_, at), at);
    follower_->Aim(place.UtJd, DirectionOf(place));
    follower_->Follow(true);
    return std::nullopt;
}

std::optional<Problem> StationControl::Select(const SourceChoice& choice) {
    const Catalogue& catalogue = setup_.Where->Catalogue;
    // Menu sources are looked for before the catalogue, so a name found in both selects the
    // menu's. The name in the refusal is cut to 40 characters.
    if (choice.What == SourceChoice::Kind::Named) {
        if (const SourceEntry* e = FindSource(choice.Name))
            SelectSource(state_, *e);
        else if (const CatalogueEntry* c = FindInCatalogue(catalogue, choice.Name))
            SelectCatalogueEntry(state_, *c);
        else
            return Refusal("unknown source \"" + choice.Name.substr(0, 40) + "\"");
        return std::nullopt;
    }
    double ra = 0.0, dec = 0.0;
    if (choice.What == SourceChoice::Kind::Galactic) {
        // Written as a negation so that a NaN, which fails both comparisons, is refused too.
        if (!(choice.B >= -90.0 && choice.B <= 90.0)) return Refusal("b_deg lies from -90 to 90");
        IcrsOfGalactic(choice.A * DegToRad, choice.B * DegToRad, ra, dec);
    } else {
        if (!(choice.B >= -90.0 && choice.B <= 90.0))
            return Refusal("dec_deg lies from -90 to 90");
        // RightAscensionDegrees gives the value to use, or none when it lies outside the range the
        // refusal names.
        const std::optional<double> reduced = RightAscensionDegrees(choice.A);
        if (!reduced) return Refusal("ra_deg lies from 0 up to 360");
        ra = *reduced * DegToRad;
        dec = choice.B * DegToRad;
    }
    // A place chosen by coordinates becomes a fixed star named "individual", with its angles kept
    // in radians: RA 180 degrees is stored as pi.
    state_.Kind = SourceKind::Fixstar;
    state_.SourceRa = ra;
    state_.SourceDec = dec;
    SetText(state_.SourceName, "individual");
    state_.RedrawPending = true;
    return std::nullopt;
}

std::optional<Problem> StationControl::Apply(const Order& order) {
    ClearUpperVectorState();  // the orders compute
    // Select, follow and receiver orders are handled whole by their own methods; the rest go on to
    // the rotator.
    if (const auto* select = std::get_if<SelectOrder>(&order)) return Select(select->Source);
    if (const auto* follow = std::get_if<FollowOrder>(&order)) return Follow(follow->On);
    if (const auto* receive = std::get_if<ReceiverOrder>(&order)) return Receive(receive->On);
    // In a dry run there is no rotator, so a stop only ends the session.
    if (std::holds_alternative<StopOrder>(order) && setup_.DryRun) {
        EndSession();
        return std::nullopt;
    }
    // Stop, park and go to: the rotator of rotator.cfg as it reads now.
    if (!(std::holds_alternative<StopOrder>(order) && follower_))
        if (std::optional<Problem> why = EnsureRotator()) {
            // A stop with a follower already present skips rereading rotator.cfg, so it reaches
            // the rotator even when the file now reads badly. A stop that cannot get a rotator
            // still ends the session, while a refused park or go-to leaves it running.
            if (std::holds_alternative<StopOrder>(order)) EndSession();
            return why;
        }
    if (const auto* go = std::get_if<GoToOrder>(&order)) {
        // A position that will be taken ends a session under way first; one
        // refused leaves it running.
        const RotatorCommand move = GoToCommand(rotatorConfig_, &state_.Horizon, go->Position);
        // Any action other than a move is a refusal, with its reason in Why.
        if (move.What != RotatorCommand::Action::Move) return Refusal(move.Why);
        EndSession();
        follower_->GoTo(move);
        following_ = false;
        followRefusal_.reset();
        return std::nullopt;
    }
    // Stop and park end the session and following alike.
    EndSession();
    following_ = false;
    followRefusal_.reset();
    if (std::holds_alternative<StopOrder>(order))
        follower_->Stop();
    else
        follower_->Park();
    return std::nullopt;
}

// The follower plans a pass along a sweep of the source's path, made anew
// when the source, the site or the kind of place changes.
void StationControl::UpdatePath(const ClockReading& clock) {
    // Without a follower there is nothing to give a path to, and pathFor_ stays as it is.
    if (!follower_) return;
    const PathKey key{SourceOf(state_), SiteOf(state_), state_.OfDate};
    // The key is compared field by field: the source's kind, planet, RA and Dec, the site's
    // longitude, latitude and height, and of-date. A change to the site's height alone, for
    // example, makes a new path.
    if (pathFor_ && pathFor_->Of.Kind == key.Of.Kind && pathFor_->Of.Planet == key.Of.Planet &&
        pathFor_->Of.RaRad == key.Of.RaRad && pathFor_->Of.DecRad == key.Of.DecRad &&
        pathFor_->At.LongitudeWestDeg == key.At.LongitudeWestDeg &&
        pathFor_->At.LatitudeDeg == key.At.LatitudeDeg && pathFor_->At.HeightM == key.At.HeightM &&
        pathFor_->OfDate == key.OfDate)
        return;
    pathFor_ = key;
    // The path is planned from the clock's instant now.
    follower_->SetPath(PathOf(RequestFor(state_, InstantOf(clock))));
}

double StationControl::SessionUt() const {
    // Session time is its start UT plus the steady seconds since, as a fraction of a day, so 43200
    // s later adds 0.5. A step of the computer's clock therefore does not move it.
    return sessionStartUt_ + (SteadySeconds() - sessionSteadyStart_) / 86400.0;
}

void StationControl::TickSession(double ut) {
    // Outside a dry run the session gets its own time and the steady seconds.
    if (!setup_.DryRun) {
        session_.Tick(ut, SteadySeconds());
        return;
    }
    // Each whole second from the start up to ut, the steady clock the
    // seconds counted (as kelvo-ephem --session --dry-run has them).
    const long long due =
        static_cast<long long>(std::floor((ut - sessionStartUt_) * 86400.0 + 1e-6));
    // Seconds missed between calls are all ticked in order, stopping early if the session ends in
    // one of them. With tick 1 done and due 3, ticks 2 and 3 follow with steady seconds 2 and 3.
    while (sessionTick_ < due && session_.Running()) {
        ++sessionTick_;
        session_.Tick(sessionStartUt_ + static_cast<double>(sessionTick_) / 86400.0,
                      static_cast<double>(sessionTick_));
    }
}

void StationControl::Tick() {
    ClearUpperVectorState();  // the update computes
    const ClockReading clock = setup_.Clock();
    const double wallUt = UtOfClock(state_, clock);
    // Collected each tick so that the latest spectrum and the power keep up with the receiver.
    live_.Collect();
    // A live receiver aimed at a source (the simulated sky) is restarted when the source shown has
    // moved more than 0.05 degrees from where it looked, so that it looks at the new one.
    if (live_.On() && aimedAt_ &&
        AngleBetweenRad(aimedAt_->first, aimedAt_->second, state_.SourceRa, state_.SourceDec) > 0.05 * DegToRad) {
        live_.Stop();
        Receive(true);
    }
    // The live average begins again when another source is shown (what
    // came in before it is left out).
    if (AngleBetweenRad(averagedFor_.first, averagedFor_.second, state_.SourceRa, state_.SourceDec) >
        0.05 * DegToRad) {
        // averagedFor_ remembers the source the average belongs to; the same 0.05-degree threshold
        // decides that a source is new.
        averagedFor_ = {state_.SourceRa, state_.SourceDec};
        live_.ResetAverage();
    }
    // Each step of a session marked, by its name, where it began (for the
    // power's plot).
    if (session_.Running()) {
        const SessionNow& now = session_.Now();
        const PlanStep* step = now.InStep ? now.Step : nullptr;
        // stepMarked_ holds the step last seen, so each step is marked once as it begins. Between
        // steps it is null, so entering a step again marks it again.
        if (step && step != stepMarked_) live_.Mark(wallUt, step->Name);
        stepMarked_ = step;
    }
    // liveAgain_ is set when a session stopped the live receiver; once the session is over, the
    // receiver is switched on again.
    if (liveAgain_ && !session_.Running()) {
        liveAgain_ = false;
        Receive(true);
    }
    if (session_.Running()) {
        if (setup_.DryRun) {
            TickSession(wallUt);  // its clock is the dry run's
            return;
        }
        // The session's own time, each second of it once; a step of the
        // computer's clock is said and changes nothing.
        const double ut = SessionUt();
        // Whole seconds of session time: the work below is done only when this changes, so at most
        // once a second.
        const long long second = static_cast<long long>(std::floor(ut * 86400.0));
        if (second == sessionSecond_) return;
        sessionSecond_ = second;
        // lead is how far the wall clock runs ahead of session time, in seconds, and a change of
        // over 1 s from the last noted lead counts as a step. With wallLead_ 0 and a clock set
        // back 5 s, lead is -5, the note says "stepped back 5.0 s", and -5 becomes the new
        // reference.
        const double lead = (wallUt - ut) * 86400.0;
        if (std::fabs(lead - wallLead_) > 1.0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the computer's clock stepped %s %.1f s; the session keeps its own time",
                          lead < wallLead_ ? "back" : "forward", std::fabs(lead - wallLead_));
            session_.Note(ut, "clock", text);
            wallLead_ = lead;
        }
        TickSession(ut);
        return;  // a session aims the rotator itself
    }
    // While planning the follower is left alone; with no session and no follower there is nothing
    // to aim.
    if (!follower_ || planning_) return;
    if (following_) {
        // The zone is checked each tick while following, so a zone changed under way stops
        // following and keeps the reason.
        if (std::optional<Problem> zone = ZoneProblem()) {
            followRefusal_ = zone;
            following_ = false;
            follower_->Follow(false);
            return;
        }
        UpdatePath(clock);
    }
    // The target is set each tick whether or not following is on.
    const ClockInstant at = InstantOf(clock);
    const Place place = PlaceAt(RequestFor(state_, at), at);
    follower_->Aim(place.UtJd, DirectionOf(place));
}

PlanContext StationControl::SessionContext(double ut) const {
    PlanContext c;
    c.Station = &state_;
    c.Sources = &setup_.Where->Catalogue;
    if (setup_.ReadRotator) {
        const RotatorConfigReading rotator = setup_.ReadRotator();
        // The plan gets a rotator configuration only when it reads without problems.
        if (rotator.Problems.empty()) c.Rotator = rotator.Config;
    }
    // The plan gets the receiver settings only when station.toml exists.
    if (setup_.Where->Where.HasStationFile("station.toml")) c.Receiver = Receiver();
    // The first slew from where the rotator reports it stands.
    if (follower_ && !setup_.DryRun) c.RotatorAt = follower_->Status().Reported;
    c.StartUt = ut;
    return c;
}

bool StationControl::OpenSession(const std::string& path) {
    // Plans as of the station's clock now.
    return session_.Load(path, SessionContext(UtOfClock(state_, setup_.Clock())));
}

bool StationControl::ReplanSession() {
    // Replanning needs a loaded session file and returns false without one.
    if (session_.Status().File.empty()) return false;
    return session_.Replan(SessionContext(UtOfClock(state_, setup_.Clock())));
}

std::optional<Problem> StationControl::StartSession(const std::string& logPath) {
    if (planning_) return Refusal("the window is planning: press Now first");
    // A dry run needs neither a matching zone nor a rotator.
    if (!setup_.DryRun) {
        if (const std::optional<Problem> zone = ZoneMismatch())
            return Refusal("the session does not start: " + zone->Text +
                           ": choose this computer's zone (System, --zone auto) or mend "
                           "kelvo.cfg");
        if (std::optional<Problem> why = EnsureRotator()) return why;
    }
    const double ut = UtOfClock(state_, setup_.Clock());
    following_ = false;  // the session points the rotator now
    followRefusal_.reset();
    // A dry run plays the plan against a RoundRotator built from the plan's rotator configuration,
    // or from a default one when the plan has none; otherwise the session drives the live
    // follower.
    if (setup_.DryRun)
        sessionRotator_ = std::make_unique<RoundRotator>(
            session_.Plan() && session_.Plan()->Rotator ? *session_.Plan()->Rotator
                                                        : RotatorConfig{},
            &state_.Horizon, true);
    else
        sessionRotator_ = std::make_unique<FollowerRotator>(*follower_);
    session_.UseReceiver(setup_.Where->Device);
    session_.UseReduction(ReducingOf(*setup_.Where));
    // The device is the session's while it runs (a dry run records nothing).
    const bool liveWasOn = live_.On();
    if (!setup_.DryRun) live_.Stop();
    // If the session cannot start, the live receiver is switched back on as it was.
    if (std::optional<Problem> why = session_.Start(*sessionRotator_, logPath, ut)) {
        if (liveWasOn) Receive(true);
        return why;
    }
    // In a dry run the live receiver keeps running, so liveAgain_ stays false; otherwise it is set
    // when the session stopped the receiver.
    liveAgain_ = liveWasOn && !live_.On();
    sessionStartUt_ = ut;
    sessionSteadyStart_ = SteadySeconds();
    wallLead_ = 0.0;
    sessionTick_ = 0;
    // Starting at the start's own second makes Tick skip the rest of this second, since the first
    // tick is given just below.
    sessionSecond_ = static_cast<long long>(std::floor(ut * 86400.0));
    // A dry run's steady seconds start at 0, matching the tick counts that TickSession gives.
    session_.Tick(ut, setup_.DryRun ? 0.0 : SteadySeconds());
    return std::nullopt;
}

void StationControl::PauseSession() {
    // The same call pauses a running session and resumes a paused one.
    const double ut = UtOfClock(state_, setup_.Clock());
    if (session_.Status().What == SessionStatus::State::Paused)
        session_.Resume(ut);
    else
        session_.Pause(ut);
}

void StationControl::EndSession() {
    if (!session_.Running()) return;
    // A dry run stops at the last second ticked rather than at the wall clock.
    if (setup_.DryRun) {
        const double tick = static_cast<double>(sessionTick_);
        session_.Stop(sessionStartUt_ + tick / 86400.0, tick);
        return;
    }
    session_.Stop(SessionUt(), SteadySeconds());
}

const PlanetTerms& StationControl::SunTerms() {
    // Loaded on first use and kept for the life of the object.
    if (!sunTerms_) sunTerms_ = LoadTermsFor(state_.Terms, 0);
    return *sunTerms_;
}

std::optional<OwnFlux> StationControl::OwnFluxShown() const {
    // Only a fixed star found by its name in the catalogue has a flux of its own; a planet or an
    // unlisted name gives none.
    if (state_.Kind != SourceKind::Fixstar) return std::nullopt;
    if (const CatalogueEntry* e =
            FindInCatalogue(setup_.Where->Catalogue, NameAsUtf8(state_.SourceName)))
        return e->Flux;
    return std::nullopt;
}

Json StationControl::Status() {
    ClearUpperVectorState();
    const ClockReading clock = setup_.Clock();
    const Readouts shown = UpdateReadouts(state_, clock);
    const Place& p = shown.Place;
    InstantReport report{state_, setup_.Where->SiteFile, shown, clock,
                         IsVisible(state_, p.AzimuthDeg, p.ElevationDeg),
                         {}, {}, {}, {}, {}, {}, {}, {}};
    report.Events = dayEvents_.Of(state_, clock.Year, clock.Month, clock.Day);
    // The radio sky is worked out only while the place is in the sky.
    if (p.InSky())
        report.Radio = RadioSkyAt(RequestFor(state_, InstantOf(clock)), p.UtJd, Receiver(),
                                  NameAsUtf8(state_.SourceName), OwnFluxShown(), SunTerms());
    // Warnings from the setup and from a failing session log are added as text.
    if (setup_.Warnings)
        for (const Problem& problem : setup_.Warnings()) report.Warnings.push_back(Describe(problem));
    if (const std::optional<Problem>& failed = session_.LogProblem())
        report.Warnings.push_back(Describe(*failed));
    Json o = InstantJson(report);
    o["rotator"] = follower_ ? RotatorJson(follower_->Status(), following_) : Json(nullptr);
    o["session"] = SessionJson(session_.Status());
    // The receiver seen live (null without a [receiver]).
    Json receiver = nullptr;
    // simulated stays null until the first integration says which kind of tuning it came from.
    if (ReceiverConfigured()) {
        const StreamCounts c = live_.Counts();
        receiver = {{"on", live_.On()},
                    {"session", session_.Recording()},
                    {"simulated", live_.Latest() ? Json(live_.Latest()->Tuned->Simulated) : Json(nullptr)},
                    {"integrations", live_.Integrations()},
                    {"overflows", c.Overflows},
                    {"dropped_samples", c.DroppedSamples},
                    {"trouble", live_.Trouble() ? Json(*live_.Trouble()) : Json(nullptr)}};
    }
    o["receiver"] = std::move(receiver);
    return o;
}

Json StationControl::SourceNames() const {
    Json menu = Json::array(), catalogue = Json::array();
    for (const SourceEntry& e : MenuSources)
        if (e.Kind != SourceKind::Planet || e.Planet != 3) menu.push_back(e.Name);  // (not the Earth)
    const std::vector<CatalogueEntry>& entries = setup_.Where->Catalogue.Entries;
    // Only the first SourceNamesShown catalogue names are listed, while catalogue_total gives the
    // full count.
    for (std::size_t i = 0; i < entries.size() && i < SourceNamesShown; ++i) catalogue.push_back(entries[i].Name);
    return {{"menu", std::move(menu)}, {"catalogue", std::move(catalogue)}, {"catalogue_total", entries.size()}};
}

Json StationControl::EventsOn(int year, int month, int day) {
    ClearUpperVectorState();
    // A year of 0 asks for today on the station's clock.
    if (year == 0) {
        const ClockReading now = setup_.Clock();
        year = now.Year, month = now.Month, day = now.Day;
    }
    return DayJson(state_, year, month, day, Receiver(), SunTerms());
}

ChartInputs StationControl::Chart() {
    ClearUpperVectorState();
    ChartInputs in;
    in.Clock = setup_.Clock();
    in.Shown = UpdateReadouts(state_, in.Clock);
    in.Events = dayEvents_.Of(state_, in.Clock.Year, in.Clock.Month, in.Clock.Day).Events;
    // The rotator's pointing is added only when the rotator reports a position.
    if (follower_)
        if (const std::optional<Direction> reported = follower_->Status().Reported)
            in.Rotator = PointingOf(*reported);
    return in;
}

std::unique_ptr<RangeRows> StationControl::Rows(const RangeAsk& ask) {
    return std::make_unique<RangeRows>(state_, ask, Receiver(), OwnFluxShown());
}

std::optional<Problem> StationControl::Receive(bool on) {
    // Switching off also clears liveAgain_, so the end of a session does not switch the receiver
    // back on.
    if (!on) {
        live_.Stop();
        liveAgain_ = false;
        return std::nullopt;
    }
    if (!ReceiverConfigured()) return Refusal("no receiver: station.toml has no [receiver]");
    if (session_.Recording()) return Refusal("the session under way records with the receiver");
    // The simulated sky without a direction of its own looks at the source
    // shown from the station's site (and again when another is shown).
    ReceiverDevice device = *setup_.Where->Device;
    aimedAt_.reset();
    // For a source at l 30, b 0, for example, ",l=30.000000,b=0.000000,lat=..." is appended to the
    // device arguments. The longitude goes in with its sign flipped from the state's.
    if (SimulatedWithoutDirection(device.Device)) {
        UpdateReadouts(state_, setup_.Clock());  // (a body's place as of now)
        double l = 0.0, b = 0.0;
        GalacticOf(state_.SourceRa, state_.SourceDec, l, b);
        char aim[200];
        std::snprintf(aim, sizeof aim, ",l=%.6f,b=%.6f,lat=%.6f,lon=%.6f,height=%.1f", l / DegToRad, b / DegToRad,
                      state_.SiteLatitude, -state_.SiteLongitude, state_.SiteHeight);
        device.Device += aim;
        // Kept so that Tick can restart the receiver when the source shown moves.
        aimedAt_ = {state_.SourceRa, state_.SourceDec};
    }
    return live_.Start(device, LiveTuningHz(), UtOfClock(state_, setup_.Clock()));
}

RadioSky StationControl::RadioNow(double ut) {
    // The station's clock reading at ut, so the radio sky is the one shown for that instant.
    const ClockReading clock = ClockReadingOf(ClockJulianDate(state_, ut));
    return RadioSkyAt(RequestFor(state_, InstantOf(clock)), ut, Receiver(), NameAsUtf8(state_.SourceName),
                      OwnFluxShown(), SunTerms());
}

double StationControl::LiveTuningHz() {
    const ReceiverDevice& device = *setup_.Where->Device;
    // A frequency in the device settings wins, converted from MHz to Hz.
    if (device.FrequencyMhz) return *device.FrequencyMhz * 1e6;
    const RadioSky radio = RadioNow(UtOfClock(state_, setup_.Clock()));
    // Otherwise the sky frequency now is used, or the rest frequency when that is not positive: a
    // rest of 1420.405751 MHz gives 1.420405751e9 Hz.
    return (radio.SkyFrequencyMhz > 0.0 ? radio.SkyFrequencyMhz : Receiver().RestFrequencyMhz) * 1e6;
}

std::optional<StationControl::SpectrumView> StationControl::LatestSpectrum(bool averaged) {
    ClearUpperVectorState();
    const std::optional<TimedIntegration>& latest = live_.Latest();
    if (!latest) return std::nullopt;
    const RunningAverage& average = live_.Average();
    // The average is shown only once it holds an integration; before that, or when it is not asked
    // for, the latest integration's power is shown.
    const std::vector<double>& power = averaged && average.Count > 0 ? average.Power : latest->Value.Power;
    SpectrumView v;
    const SpectrometerSettings& s = latest->Tuned->Settings;
    // The velocity toward the source shown, at the integration's middle.
    const RadioSky radio = RadioNow(latest->StartUt + latest->Value.ExposureS / 2.0 / 86400.0);
    v.RestHz = Receiver().RestFrequencyMhz * 1e6;
    v.LsrCorrectionKms = radio.LsrCorrectionKms;
    // The channel width is the sample rate over the channels, so 2.4 MHz over 1024 channels gives
    // 2343.75 Hz.
    const FrequencyAxis axis{s.Channels, s.CenterHz, s.SampleRateHz / s.Channels};
    v.VelocityKms = VelocityAxis(axis, v.RestHz, radio.LsrCorrectionKms, VelocityConvention::Radio);
    for (int i = 0; i < s.Channels; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        v.FrequencyHz.push_back(latest->Tuned->ChannelFrequency(i));
        // Channels beyond the power data read 0, and flagged channels are listed by index in
        // ascending order.
        v.Power.push_back(k < power.size() ? power[k] : 0.0);
        if (k < latest->Value.Flagged.size() && latest->Value.Flagged[k]) v.Flagged.push_back(i);
    }
    // (A body's place of date taken for its galactic longitude: near enough
    // for a range some hundred km/s wide.)
    double l = 0.0, b = 0.0;
    GalacticOf(state_.SourceRa, state_.SourceDec, l, b);
    const VelocityRange range = GalacticHiVelocities(l);
    v.ExpectedKms = {range.LowKms, range.HighKms};
    std::string why;
    // A kept calibration gives temperatures only when it suits these channels, centre and rate and
    // the integration's time is within the allowed age. Otherwise, and when there is no
    // calibration, Uncalibrated says why.
    if (const KeptCalibration* kept = Kept(why)) {
        const double midUt = latest->StartUt + latest->Value.ExposureS / 2.0 / 86400.0;
        if (const std::optional<std::string> bad = KeptCalibrationProblem(
                *kept, s.Channels, s.CenterHz, s.SampleRateHz, midUt, setup_.Where->CalibrationMaxAgeDays))
            v.Uncalibrated = *bad;
        else
            v.TemperatureK = TemperatureOf(v.Power, kept->Value);
    } else {
        v.Uncalibrated = why;
    }
    return v;
}

const KeptCalibration* StationControl::Kept(std::string& why) {
    const std::string path = setup_.Where->Where.StationFile("calibration.json");
    std::error_code error;
    // The file's write time decides whether the cached reading holds; a missing or unreadable file
    // clears the cache.
    const std::filesystem::file_time_type when = std::filesystem::last_write_time(path, error);
    if (error) {
        kept_.reset();
        why = "no calibration kept in " + path + " (calibrate with kelvo-ephem --reduce --hot F --cold F)";
        return nullptr;
    }
    // The file is read and parsed only when nothing is cached or its time changed, so a
    // calibration rewritten while running is picked up on the next call.
    if (!kept_ || kept_->When != when) {
        kept_ = KeptRead{when, std::nullopt, {}};
        // At most 1 << 26 bytes, that is 64 MiB.
        const SmallFile file = ReadSmallFile(path, path, 1 << 26);
        if (!file.Problems.empty())
            kept_->Why = Describe(file.Problems.front());
        else if (!(kept_->Value = ParseKeptCalibration(file.Text, kept_->Why)))
            kept_->Why = path + ": " + kept_->Why;
    }
    // why gets the cached reason even when the value parsed, so callers decide by the pointer.
    why = kept_->Why;
    return kept_->Value ? &*kept_->Value : nullptr;
}

Json StationControl::Spectrum() {
    Json o;
    o["integrations"] = live_.Integrations();
    // On while either the live receiver or a session records.
    o["on"] = live_.On() || session_.Recording();
    const std::optional<TimedIntegration>& latest = live_.Latest();
    o["simulated"] = latest ? latest->Tuned->Simulated : false;
    o["start_ut"] = latest ? Json(IsoText(latest->StartUt) + "Z") : Json(nullptr);
    o["exposure_s"] = latest ? Json(latest->Value.ExposureS) : Json(nullptr);
    o["source"] = NameAsUtf8(state_.SourceName);
    const std::optional<SpectrumView> v = LatestSpectrum();
    // Kelvins only when the calibration gave temperatures; in that case the reason for lacking
    // them is null.
    const bool kelvins = v && !v->TemperatureK.empty();
    o["unit"] = kelvins ? "K" : "power";
    o["uncalibrated"] = v && !kelvins ? Json(v->Uncalibrated) : Json(nullptr);
    // latest is present whenever v is, since LatestSpectrum gives nothing without it.
    if (v) {
        o["rest_frequency_hz"] = v->RestHz;
        o["lsr_correction_kms"] = v->LsrCorrectionKms;
        o["band_power"] = latest->Value.BandPower;
        o["complete"] = latest->Value.Complete;
    }
    o["frequency_hz"] = v ? Json(v->FrequencyHz) : Json::array();
    o["velocity_kms"] = v ? Json(v->VelocityKms) : Json::array();
    // Either temperature_k or power is written, never both.
    if (kelvins)
        o["temperature_k"] = v->TemperatureK;
    else
        o["power"] = v ? Json(v->Power) : Json::array();
    o["flagged"] = v ? Json(v->Flagged) : Json::array();
    return o;
}

namespace {

Json PowerJson(const PowerPoint& p) {
    return {{"ut", IsoText(p.StartUt) + "Z"}, {"exposure_s", p.ExposureS}, {"power", p.Power}};
}

}  // namespace

Json StationControl::Power(double seconds) const {
    // (The receiver stamps its integrations on the computer's clock, not the
    // station's: a dry run's or a planning time.)
    Json points = Json::array();
    // The window reaches seconds back: 3600 gives UtNow minus 1/24 day.
    for (const PowerPoint& p : live_.PowerSince(UtNow() - seconds / 86400.0)) points.push_back(PowerJson(p));
    return {{"unit", "power"}, {"seconds", seconds}, {"points", std::move(points)}};
}

Json StationControl::LatestPower(std::size_t count) const {
    Json points = Json::array();
    for (const PowerPoint& p : live_.LatestPower(count)) points.push_back(PowerJson(p));
    return points;
}

std::optional<Problem> WriteSpectrumCsv(const std::string& path, const StationControl::SpectrumView& v) {
    std::string text = "frequency_hz,velocity_kms,power,flagged,temperature_k\n";
    char line[200];
    std::size_t flag = 0;
    // Expects one velocity and one power per frequency, and flags in ascending order, as
    // LatestSpectrum builds them; flag walks forward once through the flags alongside the
    // channels.
    for (std::size_t i = 0; i < v.FrequencyHz.size(); ++i) {
        while (flag < v.Flagged.size() && static_cast<std::size_t>(v.Flagged[flag]) < i) ++flag;
        const bool flagged = flag < v.Flagged.size() && static_cast<std::size_t>(v.Flagged[flag]) == i;
        std::snprintf(line, sizeof line, "%.3f,%.4f,%.9g,%d,", v.FrequencyHz[i], v.VelocityKms[i], v.Power[i],
                      flagged ? 1 : 0);
        text += line;
        // Without temperatures the last column is left empty.
        if (i < v.TemperatureK.size()) {
            std::snprintf(line, sizeof line, "%.4f", v.TemperatureK[i]);
            text += line;
        }
        text += '\n';
    }
    // Binary mode, so the newlines are written as they are.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return Refusal("cannot write " + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // A short write or a failing close removes the partial file.
    if (std::fclose(out) != 0 || !written) {
        std::remove(path.c_str());
        return Refusal("cannot write " + path);
    }
    return std::nullopt;
}

}  // namespace kelvo
