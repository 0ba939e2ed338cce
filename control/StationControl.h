// One station core for the window and the server: the observation state,
// the rotator's follower, the session, whether the source is followed and
// the memo of the day's events, with the observer's orders (Apply), the
// state as JSON (Status) and the once-a-second work (Tick). The window's
// buttons and kelvo-ephem --serve make the same Orders; a refusal comes
// back as the Problem, which the window shows and the server answers with
// 409. No Qt, no drawing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Calibration.h"
#include "Events.h"
#include "Follower.h"
#include "InstantReport.h"
#include "LiveReceiver.h"
#include "Order.h"
#include "RangeRows.h"
#include "SessionDriver.h"
#include "Station.h"

namespace kelvo {

// What a control is made with.
struct ControlSetup {
    // The station's files as read (catalogue, kelvo.cfg's name, the zone)
    // and the state shown (the window's, or the server's own): both kept by
    // the caller for the control's life.
    const Station* Where = nullptr;
    ObservationState* State = nullptr;
    // The dish and the line (station.toml, with any overrides), kept by the
    // caller (null: the defaults).
    const ReceiverSettings* Receiver = nullptr;
    // The clock the station is shown at (the window's: the planning time too).
    std::function<ClockReading()> Clock = ReadLocalClock;
    // rotator.cfg as it reads now (the window reads it at each order; the
    // server once); its problems: no rotator.
    std::function<RotatorConfigReading()> ReadRotator;
    // The problems of the station's files, for the status's warnings.
    std::function<std::vector<Problem>()> Warnings;
    // Sessions without a rotator, the commands standing for the pointing,
    // on the clock's seconds (tests, and --serve --dry-run).
    bool DryRun = false;
};

// The chart's day as the control sees it (the server draws it).
struct ChartInputs {
    ClockReading Clock{};
    Readouts Shown;
    std::vector<SkyEvent> Events;       // of the day
    std::optional<Direction> Rotator;   // where the rotator points
};

class StationControl {
public:
    explicit StationControl(ControlSetup setup);
    // The rotator stopped and let go.
    ~StationControl();
    StationControl(const StationControl&) = delete;
    StationControl& operator=(const StationControl&) = delete;

    // The station now: the instant's JSON (InstantJson) with the day's
    // events, and the rotator and the session under "rotator", "session".
    Json Status();
    // An order; the reason when it is refused (the state left as it was).
    std::optional<Problem> Apply(const Order& order);
    // The once-a-second work at the clock's reading: a running session
    // ticked at each new second of UT; otherwise, while following, the
    // follower aimed at the source (and stopped when the zone in use comes
    // to differ from the computer's).
    void Tick();

    // The source's events on a date of the station's clock, with its
    // closest approaches to the Sun (year 0: today).
    Json EventsOn(int year, int month, int day);
    ChartInputs Chart();
    // The rows of a range of the source shown (the ask has passed RangeProblem).
    std::unique_ptr<RangeRows> Rows(const RangeAsk& ask);

    // The receiver seen live (ReceiverOrder switches it on and off): the
    // latest spectrum against sky frequency and LSR velocity toward the
    // source shown, and the band's power of the last seconds.
    Json Spectrum();
    Json Power(double seconds) const;
    Json LatestPower(std::size_t count) const;
    // The latest spectrum's axes (none before the first).
    struct SpectrumView {
        std::vector<double> FrequencyHz, VelocityKms, Power;
        // In kelvins (the antenna temperature, power / gain - T_rx) when the
        // station's kept calibration serves this spectrum; else empty, and
        // Uncalibrated says why.
        std::vector<double> TemperatureK;
        std::string Uncalibrated;
        std::vector<int> Flagged;
        double RestHz = 0.0, LsrCorrectionKms = 0.0;
        // Where the Galaxy's hydrogen may lie toward the source shown (km/s).
        std::pair<double, double> ExpectedKms{0.0, 0.0};
    };
    // averaged: the average since the tuning or the source shown last
    // changed (LiveReceiver::Average) in place of the latest's power.
    std::optional<SpectrumView> LatestSpectrum(bool averaged = false);
    long long Integrations() const { return live_.Integrations(); }
    // Whether station.toml has a [receiver].
    bool ReceiverConfigured() const { return setup_.Where && setup_.Where->Device; }
    const LiveReceiver& Live() const { return live_; }
    // A window that draws the waterfall wants its rows kept.
    void KeepWaterfall() { live_.KeepWaterfall(); }
    const ObservationState& Observed() const { return state_; }
    const Catalogue& Sources() const { return setup_.Where->Catalogue; }
    // The names a source may be chosen by (SelectOrder): "menu", the object
    // menu's, and "catalogue", the first SourceNamesShown of sources.cat's,
    // with "catalogue_total" its count.
    static constexpr std::size_t SourceNamesShown = 5000;
    Json SourceNames() const;
    // The times the catalogue was read (a copy of it made before is stale).
    std::uint64_t SourcesRead() const { return setup_.Where->CatalogueReads; }
    ClockReading Clock() const { return setup_.Clock(); }

    // The rotator's side, for a window to show.
    bool Following() const { return following_; }
    // The follower of rotator.cfg as it reads now (a new one when its
    // settings changed); the problem when there is none.
    std::optional<Problem> CheckRotator() { return EnsureRotator(); }
    // The session ended and the rotator stopped (the program ends).
    void Close();
    // The catalogue entry's own flux of the source shown (none for the
    // rest), and the Sun's terms (loaded when first needed).
    std::optional<OwnFlux> OwnFluxShown() const;
    const PlanetTerms& SunTerms();
    // The dish and the line.
    const ReceiverSettings& Receiver() const;
    std::optional<RotatorStatus> Rotator() const;
    const RotatorConfig& RotatorSettings() const { return rotatorConfig_; }
    // rotator.cfg's problems when last read (none: it was fine).
    const std::vector<Problem>& RotatorProblems() const { return rotatorProblems_; }
    // Why following stopped or did not start (the zone), until it is asked
    // for again.
    const std::optional<Problem>& FollowRefusal() const { return followRefusal_; }
    void ReconnectNow();
    // Planning: nothing is followed, no session starts.
    void SetPlanning(bool planning) { planning_ = planning; }
    // Sessions without a rotator from now on (none running).
    void SetDryRun(bool dry) {
        if (!session_.Running()) setup_.DryRun = dry;
    }

    // The session: opened (read and planned from now), planned again,
    // started (its log at logPath; the rotator of rotator.cfg), paused or
    // resumed, stopped.
    bool OpenSession(const std::string& path);
    bool ReplanSession();
    std::optional<Problem> StartSession(const std::string& logPath);
    void PauseSession();
    void EndSession();
    const SessionDriver& Session() const { return session_; }
    // What a session is planned with now.
    PlanContext SessionContext(double ut) const;

private:
    ControlSetup setup_;
    ObservationState& state_;
    std::unique_ptr<RotatorFollower> follower_;
    RotatorConfig rotatorConfig_;
    std::vector<Problem> rotatorProblems_;
    std::optional<Problem> followRefusal_;
    bool following_ = false;
    bool planning_ = false;
    SessionDriver session_;
    std::unique_ptr<SessionRotator> sessionRotator_;
    long long sessionSecond_ = 0;   // the second of UT the session was last ticked
    // A dry run's session counts whole seconds from its start, every one
    // ticked in turn however fast its clock runs.
    double sessionStartUt_ = 0.0;
    long long sessionTick_ = 0;
    // A session on the computer's clock keeps its own time from its start,
    // on the steady clock; a step of the computer's clock is said.
    double sessionSteadyStart_ = 0.0;
    double wallLead_ = 0.0;  // the computer's clock ahead of the session's, seconds
    double SessionUt() const;
    DayEventsMemo dayEvents_;
    std::optional<PlanetTerms> sunTerms_;
    struct PathKey {
        Source Of;
        Site At;
        bool OfDate;
    };
    std::optional<PathKey> pathFor_;

    // The follower of rotator.cfg as it reads now: a new one when its
    // settings changed; the problem when there is none.
    std::optional<Problem> EnsureRotator();
    void RetireFollower();
    std::optional<Problem> ZoneProblem() const;
    std::optional<Problem> ZoneMismatch() const;
    std::optional<Problem> Follow(bool on);
    std::optional<Problem> Select(const SourceChoice& choice);
    void UpdatePath(const ClockReading& clock);
    void TickSession(double ut);

    LiveReceiver live_;
    bool liveAgain_ = false;  // on again once the session that took the receiver is over
    const PlanStep* stepMarked_ = nullptr;  // the session's step last marked
    std::optional<Problem> Receive(bool on);
    // The source (RA, Dec, radians) the simulated sky was aimed at, when it
    // was given the source shown's direction.
    std::optional<std::pair<double, double>> aimedAt_;
    // The source (RA, Dec, radians) the live average is of.
    std::pair<double, double> averagedFor_{0.0, 0.0};
    // The live receiver's tuning: station.toml's frequency, else the line's
    // sky frequency toward the source shown now.
    double LiveTuningHz();
    RadioSky RadioNow(double ut);
    // The station's kept calibration (calibration.json), read again when
    // the file changes; the reason when there is none.
    struct KeptRead {
        std::filesystem::file_time_type When{};
        std::optional<KeptCalibration> Value;
        std::string Why;
    };
    std::optional<KeptRead> kept_;
    const KeptCalibration* Kept(std::string& why);
};

// Writes the spectrum as CSV at path (frequency_hz, velocity_kms, power,
// flagged: a channel a line); the reason when it cannot (nothing left).
std::optional<Problem> WriteSpectrumCsv(const std::string& path, const StationControl::SpectrumView& v);

}  // namespace kelvo
