/*
 * Plans an observing session: each observation's source is resolved, its pattern is laid out as
 * timed steps, and those steps are checked against the horizon, the rotator's limits and the
 * distance from the Sun and Moon, then placed so that no two observations overlap once slew times
 * are counted. Planner::Run builds one Work per observation and sweeps the Sun and Moon. It places
 * fixed and transit windows first, then searches range and open windows in two-minute trial starts
 * from their earliest time. Finally it merges all placed steps in time order and sets each first
 * step's slew start. The counter spent_ is shared by Steps, Check, Overlaps and the search loop,
 * and it caps the total work. The functions after the anonymous namespace answer questions about a
 * finished plan: the target and Sun distance of a step, the lowest allowed elevation, and the time
 * order of observations.
 */
#include "SessionPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Calendar.h"
#include "Constants.h"
#include "Galactic.h"
#include "Instants.h"
#include "Minimum.h"
#include "RadioSky.h"
#include "Sources.h"
#include "Sweep.h"
#include "Track.h"

namespace kelvo {

namespace {

// Plan times are Julian Dates of UT, so durations are held in days: a minute is 1/1440 day and a
// second 1/86400.
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kSearchStepMin = 2.0;  // minutes between the trial starts of a flexible window
// The planner's work at most, in places checked (about 2 us each): a few
// seconds; a session asking more is refused, never planned for minutes. A
// trial start of a flexible window counts as many places as it costs (its
// hour's precession and nutation computed anew).
constexpr long kWorkBudget = 2'000'000;
// Besides the positions and places its own steps and checks count, each trial start adds 50 to
// spent_, so the budget allows at most 40000 trial starts.
constexpr long kTrialWork = 50;

// Reduces any angle to [0, 360) by removing whole turns: -30 gives 330 and 725 gives 5.
double Wrap360(double deg) { return deg - 360.0 * std::floor(deg / 360.0); }

// ut on the next whole second of UT (the plan's times are whole seconds).
double WholeSecond(double ut) {
    const double day = std::floor(ut);
    // The day's fraction in seconds is rounded up, and the 1e-4 s slack keeps a time already on a
    // second (within floating error) from moving a full second later. For example, 12.3 s into the
    // day becomes 13 s, while 13.00000001 s stays 13 s.
    return day + std::ceil((ut - day) * 86400.0 - 1e-4) / 86400.0;
}

// "21:13 UT" of a Julian Date of UT.
std::string Hm(double ut) {
    // Adding 30 seconds rounds to the nearest minute rather than truncating, so 21:12:45 shows as
    // 21:13.
    const ClockReading c = ClockReadingOf(ut + 30.0 * kSecond);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d UT", c.Hour, c.Minute);
    return text;
}

// A duration in days shown as whole minutes, rounded by printf: 0.0104 days prints "15 min".
std::string Minutes(double days) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f min", days * 1440.0);
    return text;
}

// Azimuth (degrees from north through east) and elevation (degrees, no
// refraction) of hour angle ha and declination dec at latitude phi
// (radians), Meeus 13.5 and 13.6 with the azimuth from the north.
void HorizontalOf(double ha, double dec, double phi, double& az, double& el) {
    el = std::asin(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(ha)) /
         DegToRad;
    // The negated sine keeps the azimuth running from north through east. A negative hour angle
    // (east of the meridian) makes the first argument positive, which gives an azimuth between 0
    // and 180.
    az = Wrap360(std::atan2(-std::cos(dec) * std::sin(ha),
                            std::sin(dec) * std::cos(phi) - std::cos(dec) * std::cos(ha) * std::sin(phi)) /
                 DegToRad);
}

// The inverse: hour angle and declination (radians) of az, el (degrees).
void EquatorialOf(double az, double el, double phi, double& ha, double& dec) {
    const double a = az * DegToRad, e = el * DegToRad;
    // The same spherical triangle with the roles swapped; atan2 returns the hour angle in (-pi,
    // pi].
    dec = std::asin(std::sin(phi) * std::sin(e) + std::cos(phi) * std::cos(e) * std::cos(a));
    ha = std::atan2(-std::cos(e) * std::sin(a),
                    std::sin(e) * std::cos(phi) - std::cos(e) * std::cos(a) * std::sin(phi));
}

// The target of a step from the source's place (as TargetAt describes).
StepTarget FromPlace(const PlanStep& s, const Place& p, double phi) {
    // Starts from the source's own apparent place, so a step with no offset returns that place
    // unchanged. SourceRaDeg and SourceDecDeg keep it whatever offset follows.
    StepTarget t;
    t.Usable = p.InSky();
    t.Az = p.AzimuthDeg;
    t.El = p.ElevationDeg;
    t.RaDeg = p.RaRad / DegToRad;
    t.DecDeg = p.DecRad / DegToRad;
    t.LstDeg = p.LstRad / DegToRad;
    t.SourceRaDeg = t.RaDeg;
    t.SourceDecDeg = t.DecDeg;
    const double lst = p.LstRad;
    // The equatorial place of an azimuth and elevation, by the difference
    // from the source's (refraction and parallax as the source has them).
    auto equatorialBy = [&](double az, double el) {
        double ha0, dec0, ha1, dec1;
        EquatorialOf(t.Az, t.El, phi, ha0, dec0);
        EquatorialOf(az, el, phi, ha1, dec1);
        // At a fixed sidereal time, a larger hour angle means a smaller right ascension, hence the
        // minus. remainder keeps the difference within ±pi, so two hour angles on either side of
        // the 0/2pi seam do not shift RA by a whole turn.
        t.RaDeg = Wrap360(t.RaDeg - std::remainder(ha1 - ha0, 2 * Pi) / DegToRad);
        t.DecDeg += (dec1 - dec0) / DegToRad;
        t.Az = Wrap360(az);
        t.El = el;
    };
    // The reverse of equatorialBy: both equatorial places are converted at the same sidereal time,
    // and only their horizontal difference is added. The source's refraction therefore stays in
    // El, and the azimuth difference is reduced to ±180 for the same seam reason.
    auto horizontalBy = [&](double ra, double dec) {
        double az0, el0, az1, el1;
        HorizontalOf(lst - t.RaDeg * DegToRad, t.DecDeg * DegToRad, phi, az0, el0);
        HorizontalOf(lst - ra * DegToRad, dec * DegToRad, phi, az1, el1);
        t.Az = Wrap360(t.Az + std::remainder(az1 - az0, 360.0));
        t.El += el1 - el0;
        t.RaDeg = Wrap360(ra);
        t.DecDeg = dec;
    };
    switch (s.How) {
        case PlanStep::Offset::None: break;
        case PlanStep::Offset::Hold: equatorialBy(s.HoldAz, s.HoldEl); break;
        case PlanStep::Offset::Sky: {
            // Dx is an arc on the sky, so the azimuth change is Dx over cos(el) at the new
            // elevation: 1 deg at el 60 moves the azimuth 2 deg. The 0.01 floor caps the change at
            // 100 times Dx near the zenith.
            const double el = t.El + s.Dy;
            const double c = std::max(std::cos(el * DegToRad), 0.01);
            equatorialBy(t.Az + s.Dx / c, el);
            break;
        }
        case PlanStep::Offset::Equatorial: {
            // The same scaling in declination: an arc of 0.5 deg at dec 60 is 1 deg of right
            // ascension.
            const double dec = t.DecDeg + s.Dy;
            const double c = std::max(std::cos(dec * DegToRad), 0.01);
            horizontalBy(t.RaDeg + s.Dx / c, dec);
            break;
        }
        // Here Dx is taken as degrees of right ascension directly, with no cosine.
        case PlanStep::Offset::RightAscension: horizontalBy(t.RaDeg + s.Dx, t.DecDeg); break;
    }
    return t;
}

// The source of an observation, or why there is none.
struct ResolvedSource {
    Source Where;
    bool Body = false;
    double RaDeg = 0.0, DecDeg = 0.0;  // a fixed source's catalogue place
    std::string Problem;
};

// A name is looked up in the built-in source list first, then in the catalogue, which is skipped
// when null. Given coordinates are taken as ICRS degrees, and galactic ones are converted. Kind
// stays Fixstar unless the built-in list says otherwise.
ResolvedSource Resolve(const SessionSource& s, const Catalogue* catalogue) {
    ResolvedSource out;
    out.Where.Kind = SourceKind::Fixstar;
    switch (s.What) {
        case SessionSource::Kind::Named:
            if (const SourceEntry* e = FindSource(s.Name)) {
                out.Where.Kind = e->Kind;
                out.Where.Planet = e->Planet;
                out.Body = e->Kind != SourceKind::Fixstar;
                out.RaDeg = e->RaDeg;
                out.DecDeg = e->DecDeg;
            } else if (const CatalogueEntry* c =
                           catalogue ? FindInCatalogue(*catalogue, s.Name) : nullptr) {
                out.RaDeg = c->RaDeg;
                out.DecDeg = c->DecDeg;
            } else {
                out.Problem = "unknown source \"" + s.Name +
                              "\" (the names of kelvo-ephem --source and of sources.cat)";
            }
            break;
        case SessionSource::Kind::Equatorial:
            out.RaDeg = s.A;
            out.DecDeg = s.B;
            break;
        case SessionSource::Kind::Galactic: {
            double ra, dec;
            IcrsOfGalactic(s.A * DegToRad, s.B * DegToRad, ra, dec);
            out.RaDeg = ra / DegToRad;
            out.DecDeg = dec / DegToRad;
            break;
        }
    }
    // Filled for every kind. An unknown name leaves zeros here, but Problem already rejects it.
    out.Where.RaRad = out.RaDeg * DegToRad;
    out.Where.DecRad = out.DecDeg * DegToRad;
    // Tested only when no earlier problem was found, so an unknown-name message is never
    // overwritten.
    if (out.Problem.empty() && IsEarth(out.Where))
        out.Problem = "the Earth has no place in the sky";
    return out;
}

// The planner's working state for one observation.
struct Work {
    PlannedObservation Plan;
    const Observation* Asked = nullptr;  // as the file gives it
    // Sampled at a one-minute spacing (see Run); the planner's checks read places from here rather
    // than computing each one exactly.
    std::unique_ptr<Sweep> Path;  // the source's places, for the checks
    std::vector<PlanStep> Steps;  // once placed
    // Cached at placement, so slews to and from a placed observation reuse these ends rather than
    // recomputing them.
    std::optional<std::pair<StepTarget, StepTarget>> Ends;  // once placed: the first and last target
    std::string Problem;
};

// Holds references to the session, context and output plan, so all three must outlive Run; a
// Planner fills its plan once.
class Planner {
public:
    Planner(const Session& session, const PlanContext& context, SessionPlan& plan)
        : session_(session), context_(context), plan_(plan) {}

    void Run();

private:
    const Session& session_;
    const PlanContext& context_;
    SessionPlan& plan_;
    std::vector<Work> work_;
    std::unique_ptr<Sweep> sun_, moon_;
    double phi_ = 0.0;
    // In degrees per second (moves are divided by it to get seconds); it stays at 3 unless a
    // rotator gives its own speed.
    double slewSpeed_ = 3.0;
    long spent_ = 0;  // positions laid out and places checked so far

    double UtOf(const SessionTime& t) const;
    // Reads the minute-spaced Sweep, unlike TargetAt, which computes the place afresh for each
    // time.
    StepTarget FastTarget(const Work& w, const PlanStep& s, double ut) const {
        return FromPlace(s, w.Path->At(ut), phi_);
    }
    std::vector<PlanStep> Steps(Work& w, double start, double length, std::string& why);
    double PatternLength(Work& w, double start, std::string& why);
    std::optional<std::string> Check(Work& w, const std::vector<PlanStep>& steps);
    StepTarget EndTarget(const Work& w, const std::vector<PlanStep>& steps, bool last) const;
    double SlewDays(const Work& from, const std::vector<PlanStep>& fromSteps, const Work& to,
                    const std::vector<PlanStep>& toSteps) const;
    double AzimuthMove(double from, double to) const;
    double MoveDays(Direction from, Direction to) const;
    double SlewDaysFrom(Direction from, const Work& to) const;
    double FirstSlewDays(Work& w, double ut) const;
    double Settle() const { return session_.Defaults.SettleS; }
    std::optional<double> NextTransit(Work& w, double after, double halfLength, std::string& why);
    bool Overlaps(Work& w, const std::vector<PlanStep>& steps, std::string* why,
                  double* freeFrom = nullptr);
    void PlaceObservation(Work& w);
};

// Without an offset, the clock reading is converted in the station's zone. With one, the reading
// is UT plus the offset, so 22:00 at +2 h gives 20:00 UT.
double Planner::UtOf(const SessionTime& t) const {
    if (!t.OffsetHours) return UtOfClock(*context_.Station, t.Clock);
    const ClockReading& c = t.Clock;
    const double hours = ClockHours(c) + c.Millisecond / 3.6e6;
    return JulianDay({c.Year, c.Month, c.Day + hours / 24.0}) - *t.OffsetHours / 24.0;
}

// The steps of the observation's pattern (all its repetitions) from start;
// length: the time of a track or an on/off pattern.
std::vector<PlanStep> Planner::Steps(Work& w, double start, double length, std::string& why) {
    const Pattern& p = w.Asked->Scan;
    std::vector<PlanStep> steps;
    // The first slew starts on a whole second, and each step's end is rounded up to one, so every
    // slew, start and end time lies on a whole second.
    double t = WholeSecond(start);
    double x = 0.0, y = 0.0;  // the last position's offset (sky degrees)
    bool first = true;
    // Appends a step whose slew begins at t; (nx, ny) is the offset it moves to, used only to time
    // the move from the previous step. Afterwards t advances to the step's end.
    auto add = [&](PlanStep s, double dwellS, double nx, double ny) {
        // The move from the last position: across azimuth on the rotator
        // as the offset on the sky over the cosine of the elevation.
        double moveS = 0.0;
        if (!first) {
            const double el = w.Path->At(t).ElevationDeg;
            const double c = std::max(std::cos(el * DegToRad), 0.1);
            // The larger axis move over the slew speed plus settle, rounded up to whole seconds.
            // For example, 0.5 deg across at el 60 is 1 deg of azimuth: at 3 deg/s with a 5 s
            // settle this gives ceil(5.33) = 6 s. The 0.1 floor caps the azimuth factor at 10.
            moveS = std::ceil(std::max(std::fabs(nx - x) / c, std::fabs(ny - y)) / slewSpeed_ +
                              Settle());
            // An unchanged offset costs nothing, not even the settle; a repeated track therefore
            // follows on directly, since first is not reset between repetitions.
            if (nx == x && ny == y) moveS = 0.0;
        }
        // The position on the source itself is on the source.
        if ((s.How == PlanStep::Offset::Sky || s.How == PlanStep::Offset::Equatorial) &&
            s.Dx == 0.0 && s.Dy == 0.0)
            s.How = PlanStep::Offset::None;
        // Observation ties the step to its observation; Index numbers it within that observation's
        // steps, across all repetitions.
        s.Observation = w.Plan.Index;
        s.SlewUt = t;
        s.StartUt = t + moveS * kSecond;
        s.EndUt = WholeSecond(s.StartUt + dwellS * kSecond);
        s.Index = static_cast<int>(steps.size());
        ++spent_;
        t = s.EndUt;
        x = nx;
        y = ny;
        first = false;
        steps.push_back(std::move(s));
    };
    char name[48];
    // Each repetition continues from the previous one's end, because t, x, y and first carry over.
    for (int r = 0; r < w.Asked->Repeat; ++r) {
        const std::size_t before = steps.size();
        switch (p.Kind) {
            case PatternKind::Track: {
                PlanStep s;
                s.Name = "track";
                add(s, length * 86400.0, 0, 0);
                break;
            }
            case PatternKind::Drift: {
                PlanStep s;
                s.Name = "drift";
                s.How = PlanStep::Offset::Hold;
                const Place at = w.Path->At(t + p.LeadMin * kMinute);
                s.HoldAz = at.AzimuthDeg;
                s.HoldEl = at.ElevationDeg;
                // The hold position is the source's place lead minutes on:
                // no move within the pattern.
                first = true;
                add(s, (p.LeadMin + p.TrailMin) * 60.0, 0, 0);
                break;
            }
            case PatternKind::OnOff: {
                // Alternates on and off steps of CycleS seconds, starting with on, until one would
                // end past the duration. That step is removed and the state restored. For example,
                // with 600 s, 60 s cycles and 6 s moves, steps end at 60, 126, …, 588 s, so nine
                // fit.
                const double end = t + length;
                for (int k = 0;; ++k) {
                    PlanStep s;
                    const bool on = k % 2 == 0;
                    s.Name = on ? "on" : "off";
                    double nx = 0, ny = 0;
                    if (!on) {
                        if (p.OffRa != 0.0) {
                            s.How = PlanStep::Offset::RightAscension;
                            s.Dx = p.OffRa;
                            nx = p.OffRa;  // (a move of about as much)
                        } else {
                            s.How = PlanStep::Offset::Sky;
                            s.Dx = nx = p.OffAz;
                            s.Dy = ny = p.OffEl;
                        }
                    }
                    const double savedT = t, savedX = x, savedY = y;
                    const bool savedFirst = first;
                    add(s, p.CycleS, nx, ny);
                    // The half-second slack allows for step ends being rounded to whole seconds
                    // while end may not be.
                    if (steps.back().EndUt > end + 0.5 * kSecond) {
                        steps.pop_back();
                        t = savedT, x = savedX, y = savedY, first = savedFirst;
                        break;
                    }
                }
                // The steps are still returned, but a non-empty why makes every caller reject the
                // observation.
                if (steps.size() - before < 2)
                    why = "the on/off duration holds less than one cycle on and off";
                break;
            }
            case PatternKind::Cross: {
                for (int cut = 0; cut < 2; ++cut)
                    for (int i = 0; i < p.Points; ++i) {
                        // Points offsets are spread evenly across the span: 5 points over 2 deg
                        // give -1, -0.5, 0, 0.5, 1.
                        const double d = -0.5 * p.SpanDeg + i * p.SpanDeg / (p.Points - 1);
                        PlanStep s;
                        s.How = PlanStep::Offset::Sky;
                        (cut == 0 ? s.Dx : s.Dy) = d;
                        std::snprintf(name, sizeof name, "%s %+.2f", cut == 0 ? "az" : "el", d);
                        s.Name = name;
                        add(s, p.DwellS, s.Dx, s.Dy);
                    }
                break;
            }
            case PatternKind::Raster: {
                for (int j = 0; j < p.M; ++j)
                    for (int k = 0; k < p.N; ++k) {
                        // Even rows run left to right and odd rows right to left, so each row
                        // starts beside the previous row's end: with N = 3, row j = 1 visits i =
                        // 2, 1, 0.
                        const int i = j % 2 == 0 ? k : p.N - 1 - k;  // serpentine
                        PlanStep s;
                        s.How = p.Equatorial ? PlanStep::Offset::Equatorial : PlanStep::Offset::Sky;
                        // Offsets are centred on the source: N = 3 with a 0.1 deg step gives -0.1,
                        // 0, 0.1.
                        s.Dx = (i - 0.5 * (p.N - 1)) * p.StepDeg;
                        s.Dy = (j - 0.5 * (p.M - 1)) * p.StepDeg;
                        std::snprintf(name, sizeof name, "raster %d,%d", i + 1, j + 1);
                        s.Name = name;
                        add(s, p.DwellS, s.Dx, s.Dy);
                    }
                break;
            }
        }
        for (std::size_t i = before; i < steps.size(); ++i) steps[i].Repeat = r;
        // Tested after each repetition, so a large Repeat stops as soon as the limit is passed,
        // not after laying out every position.
        if (steps.size() > static_cast<std::size_t>(MaxPositions)) {
            why = "the pattern makes more than " + std::to_string(MaxPositions) +
                  " positions; an observation takes at most as many";
            return {};
        }
    }
    return steps;
}

// How long the pattern takes when it starts at start (days).
double Planner::PatternLength(Work& w, double start, std::string& why) {
    const Pattern& p = w.Asked->Scan;
    const double length = p.DurationS * kSecond;
    // The steps are laid out only to measure them and then discarded, though their positions still
    // count towards spent_.
    const std::vector<PlanStep> steps = Steps(w, start, length, why);
    return steps.empty() ? 0.0 : steps.back().EndUt - start;
}

// The first reason the steps cannot be observed, sampled each minute and
// at each step's ends.
std::optional<std::string> Planner::Check(Work& w, const std::vector<PlanStep>& steps) {
    // The Sun test is skipped for a Planet numbered 0 and the Moon test for the Moon, so neither
    // is rejected for being near itself.
    const bool isSun = w.Plan.Request.Source.Kind == SourceKind::Planet &&
                       w.Plan.Request.Source.Planet == 0;
    const bool isMoon = w.Plan.Request.Source.Kind == SourceKind::Moon;
    const std::optional<RotatorConfig>& rot = plan_.Rotator;
    char text[200];
    for (const PlanStep& s : steps) {
        // The step is divided into whole minutes (rounded up, at least one), and both ends are
        // included: a 150 s step is checked at 0, 50, 100 and 150 s.
        const int samples = std::max(1, static_cast<int>(std::ceil((s.EndUt - s.StartUt) / kMinute)));
        for (int i = 0; i <= samples; ++i) {
            const double ut = s.StartUt + (s.EndUt - s.StartUt) * i / samples;
            ++spent_;
            const StepTarget t = FastTarget(w, s, ut);
            if (!t.Usable) return std::string("no place: ") + w.Path->At(ut).Status.Detail;
            // The floor depends on azimuth through the horizon profile, so it is looked up again
            // at each sample.
            const double lowest = LowestAllowed(plan_, w.Plan, t.Az);
            if (t.El < lowest) {
                std::snprintf(text, sizeof text,
                              "below %.1f deg (the lowest elevation there) at %s: %.1f deg at "
                              "azimuth %.1f",
                              lowest, Hm(ut).c_str(), t.El, t.Az);
                return std::string(text);
            }
            if (rot && t.El > rot->ElMax) {
                std::snprintf(text, sizeof text, "above the rotator's el_max %.1f deg at %s",
                              rot->ElMax, Hm(ut).c_str());
                return std::string(text);
            }
            // Applied only when the rotator covers less than a full turn. k is the fewest whole
            // turns that lift the azimuth to AzMin or above; if that is still above AzMax, no turn
            // of it fits. With limits -180..170, azimuth 350 becomes -10 and fits, while 175 does
            // not.
            if (rot && rot->AzMax - rot->AzMin < 360.0) {
                const double k = std::ceil((rot->AzMin - t.Az) / 360.0);
                if (t.Az + 360.0 * k > rot->AzMax) {
                    std::snprintf(text, sizeof text,
                                  "outside the rotator's azimuth limits at %s (azimuth %.1f)",
                                  Hm(ut).c_str(), t.Az);
                    return std::string(text);
                }
            }
            // A limit of zero or less turns the test off; the Sun counts only while InSky, whereas
            // the Moon is tested at any elevation.
            if (!isSun && w.Plan.SunAvoidance > 0.0) {
                const Place sun = sun_->At(ut);
                const double d = AngleBetween(t.Az, t.El, sun.AzimuthDeg, sun.ElevationDeg);
                if (sun.InSky() && d < w.Plan.SunAvoidance) {
                    std::snprintf(text, sizeof text,
                                  "within %.1f deg of the Sun at %s (%.1f deg)",
                                  w.Plan.SunAvoidance, Hm(ut).c_str(), d);
                    return std::string(text);
                }
            }
            if (!isMoon && w.Plan.MoonAvoidance > 0.0) {
                const Place moon = moon_->At(ut);
                const double d = AngleBetween(t.Az, t.El, moon.AzimuthDeg, moon.ElevationDeg);
                if (d < w.Plan.MoonAvoidance) {
                    std::snprintf(text, sizeof text,
                                  "within %.1f deg of the Moon at %s (%.1f deg)",
                                  w.Plan.MoonAvoidance, Hm(ut).c_str(), d);
                    return std::string(text);
                }
            }
        }
    }
    return std::nullopt;
}

// The target at the start of the first step or the end of the last; an
// observation placed keeps its own.
StepTarget Planner::EndTarget(const Work& w, const std::vector<PlanStep>& steps, bool last) const {
    // The address test uses the cached ends only for the observation's own placed steps; trial
    // steps are always recomputed.
    if (&steps == &w.Steps && w.Ends) return last ? w.Ends->second : w.Ends->first;
    const PlanStep& s = last ? steps.back() : steps.front();
    return FastTarget(w, s, last ? s.EndUt : s.StartUt);
}

// Degrees the rotator turns in azimuth from the direction from to the
// direction to: each on a branch within its limits (from nearest the
// limits' middle, to nearest from), so that a rotator with its stop at
// north turns the long way round it; the short way without a rotator.
double Planner::AzimuthMove(double from, double to) const {
    // The plain angular difference: from 350 to 10 gives 20.
    const double shortWay = std::fabs(std::remainder(from - to, 360.0));
    if (!plan_.Rotator) return shortWay;
    const RotatorConfig& c = *plan_.Rotator;
    // The limits are shifted by AzOffset into the frame of the azimuths passed in.
    const double low = c.AzMin - c.AzOffset, high = c.AzMax - c.AzOffset;
    // Among az and up to two turns either side, picks the value within [low, high] nearest to
    // near, or none when no turn of az lies inside.
    auto branch = [&](double az, double near) -> std::optional<double> {
        std::optional<double> best;
        const double base = az - 360.0 * std::floor(az / 360.0);
        for (int k = -2; k <= 2; ++k) {
            const double candidate = base + 360.0 * k;
            if (candidate < low || candidate > high) continue;
            if (!best || std::fabs(candidate - near) < std::fabs(*best - near)) best = candidate;
        }
        return best;
    };
    // from takes the branch nearest the middle of the limits, and to takes the branch nearest
    // from. With limits 0..360, a move from 350 to 10 stays on 350 and 10, so it turns 340 deg
    // rather than 20.
    const std::optional<double> a = branch(from, 0.5 * (low + high));
    if (!a) return shortWay;
    const std::optional<double> b = branch(to, *a);
    return b ? std::fabs(*b - *a) : shortWay;
}

// The rotator's time from the end of one observation to the start of the
// next (days): the larger axis move at the slew speed, the azimuth along
// the rotator's own path, and the settling time.
double Planner::SlewDays(const Work& from, const std::vector<PlanStep>& fromSteps,
                         const Work& to, const std::vector<PlanStep>& toSteps) const {
    const StepTarget a = EndTarget(from, fromSteps, true);
    const StepTarget b = EndTarget(to, toSteps, false);
    return MoveDays({a.Az, a.El}, {b.Az, b.El});
}

// The rotator's time from one direction to another (days): the larger axis
// move at the slew speed, the azimuth along its own path, and the settling.
double Planner::MoveDays(Direction from, Direction to) const {
    // Both axes move at once, so the slower axis sets the time: 90 deg of azimuth and 30 of
    // elevation at 3 deg/s with a 5 s settle take 35 s, returned in days.
    const double move = std::max(AzimuthMove(from.AzimuthDeg, to.AzimuthDeg),
                                 std::fabs(from.ElevationDeg - to.ElevationDeg));
    return (move / slewSpeed_ + Settle()) * kSecond;
}

// The same from where the rotator stands to an observation's start.
double Planner::SlewDaysFrom(Direction from, const Work& to) const {
    const StepTarget b = EndTarget(to, to.Steps, false);
    return MoveDays(from, {b.Az, b.El});
}

// The time the rotator takes from where it stands at the session's start to
// the source's place at ut (days): none when that is not known.
double Planner::FirstSlewDays(Work& w, double ut) const {
    // No time is charged when the rotator's place is unknown or the source is not in the sky at
    // ut.
    if (!context_.RotatorAt) return 0.0;
    const Place p = w.Path->At(ut);
    if (!p.InSky()) return 0.0;
    return MoveDays(*context_.RotatorAt, {p.AzimuthDeg, p.ElevationDeg});
}

// The first upper transit after after whose window (half its length either
// side) begins no earlier than after; within two days.
std::optional<double> Planner::NextTransit(Work& w, double after, double halfLength,
                                           std::string& why) {
    auto el = [&](double ut) { return w.Path->At(ut).ElevationDeg; };
    const double step = 10.0 * kMinute;
    double best = -1e9;
    // Scans ten-minute steps over two days from after plus the half length, looking for a local
    // elevation maximum (no lower than the step before and higher than the step after). best keeps
    // the highest elevation seen, for the message.
    for (double t = after + halfLength; t < after + halfLength + 2.0; t += step) {
        const double e0 = el(t - step), e1 = el(t), e2 = el(t + step);
        best = std::max(best, e1);
        if (!(e1 >= e0 && e1 > e2)) continue;
        // The maximum to a second.
        const auto top =
            GoldenSectionMinimum([&](double ut) { return -el(ut); }, t - step, t + step, kSecond);
        const double transit = 0.5 * (top.Lo + top.Hi);
        // The window centred on the transit must start no earlier than after, allowing one second
        // for rounding; otherwise the scan moves on to the next maximum.
        if (transit - halfLength >= after - kSecond) return transit;
    }
    char text[96];
    std::snprintf(text, sizeof text, "no transit within two days (highest %.1f deg)", best);
    why = text;
    return std::nullopt;
}

// Whether the steps overlap an observation placed already, its slew
// included; why says which.
bool Planner::Overlaps(Work& w, const std::vector<PlanStep>& steps, std::string* why,
                       double* freeFrom) {
    for (Work& other : work_) {
        // Only observations already placed count, so what blocks a placement depends on the order
        // in which Run places them.
        if (&other == &w || !other.Plan.Placed) continue;
        const double start = steps.front().StartUt, end = steps.back().EndUt;
        // Farther apart than the longest slew: no clash, no places needed.
        const double longest = (540.0 / slewSpeed_ + Settle()) * kSecond;
        if (start >= other.Plan.EndUt + longest || other.Plan.StartUt >= end + longest) continue;
        ++spent_;
        // In time order: the slew from the earlier one's end to the later one's start.
        const bool before = other.Plan.StartUt <= start;
        const double slew = before ? SlewDays(other, other.Steps, w, steps)
                                   : SlewDays(w, steps, other, other.Steps);
        const bool clash = before ? start < other.Plan.EndUt + slew
                                  : other.Plan.StartUt < end + slew;
        if (clash) {
            // The earliest start after the other one, its slew included.
            if (freeFrom) *freeFrom = other.Plan.EndUt + slew;
            if (why)
                *why = "overlaps observation " + std::to_string(other.Plan.Index + 1) + " (" +
                       other.Plan.Name + ", line " + std::to_string(other.Plan.Line) + ", " +
                       Hm(other.Plan.StartUt) + "-" + Hm(other.Plan.EndUt) + ", with " +
                       Minutes(slew) + " to slew)";
            return true;
        }
    }
    return false;
}

void Planner::PlaceObservation(Work& w) {
    const Observation& o = *w.Asked;
    const SessionWindow& win = o.Window;
    std::string why;
    // Lays out the steps at the asked duration and gives a reason when none arise, so an empty why
    // always comes with at least one step.
    auto settle = [&](double start) {
        const double length = o.Scan.DurationS * kSecond;
        std::vector<PlanStep> steps = Steps(w, start, length, why);
        if (steps.empty() && why.empty()) why = "the pattern has no step";
        return steps;
    };
    std::vector<PlanStep> steps;
    // The span limit applies only to windows with both ends given; the text is formatted first but
    // used only when the span exceeds the limit.
    if (win.What == SessionWindow::Kind::Fixed || win.What == SessionWindow::Kind::Range) {
        const double span = UtOf(win.To) - UtOf(win.From);
        char text[120];
        std::snprintf(text, sizeof text, "its window spans %.1f days; a window spans at most %.0f",
                      span, MaxWindowDays);
        if (span > MaxWindowDays) {
            w.Problem = text;
            return;
        }
    }
    if (win.What == SessionWindow::Kind::Fixed) {
        const double start = UtOf(win.From), end = UtOf(win.To);
        if (!(end > start)) {
            w.Problem = "its end lies before its start";
            return;
        }
        // A window ending before the session is rejected; one that started earlier is clipped to
        // the session start below.
        if (end <= context_.StartUt) {
            w.Problem = "its window ended before the session starts (" + IsoText(end) + " UT)";
            return;
        }
        const double from = std::max(start, context_.StartUt);
        // A zero duration makes a track or on/off pattern fill the rest of the window.
        const double length = o.Scan.DurationS > 0 ? o.Scan.DurationS * kSecond : end - from;
        steps = Steps(w, from, length, why);
        if (!why.empty()) {
            w.Problem = why;
            return;
        }
        if (!steps.empty() && steps.back().EndUt - from > MaxObservationDays) {
            w.Problem = "the pattern takes " + Minutes(steps.back().EndUt - from) +
                        "; an observation takes at most " +
                        std::to_string(static_cast<int>(MaxObservationDays)) + " days";
            return;
        }
        // The one-second slack allows for step ends being rounded up to whole seconds.
        if (!steps.empty() && steps.back().EndUt > end + kSecond) {
            w.Problem = "the pattern takes " + Minutes(steps.back().EndUt - from) +
                        ", the window holds " + Minutes(end - from);
            return;
        }
    } else if (win.What == SessionWindow::Kind::Transit) {
        // The length is measured with the pattern starting at the session start; the steps are
        // then laid out again, centred on the transit.
        const double length = PatternLength(w, context_.StartUt, why);
        if (!why.empty()) {
            w.Problem = why;
            return;
        }
        const std::optional<double> transit = NextTransit(w, context_.StartUt, 0.5 * length, why);
        if (!transit) {
            w.Problem = why;
            return;
        }
        steps = settle(*transit - 0.5 * length);
    } else {
        // An open window is searched over the day after the session starts.
        double from = context_.StartUt, to = context_.StartUt + 1.0;
        if (win.What == SessionWindow::Kind::Range) {
            from = std::max(UtOf(win.From), context_.StartUt);
            to = UtOf(win.To);
            if (to <= context_.StartUt) {
                w.Problem = "its window ended before the session starts (" + IsoText(to) + " UT)";
                return;
            }
        }
        // No earlier than the rotator can be there from where it stands.
        if (context_.RotatorAt)
            from = std::max(from, WholeSecond(context_.StartUt + FirstSlewDays(w, from)));
        std::string last;
        for (double t = from, next = from; t <= to; t = next) {
            // Checked before each trial, so the search stops as soon as the shared budget is
            // spent.
            if (spent_ > kWorkBudget) {
                w.Problem = "not planned: the session asks more work than a plan may take "
                            "(fewer observations, positions or shorter windows)";
                return;
            }
            next = t + kSearchStepMin * kMinute;
            std::vector<PlanStep> trial = settle(t);
            spent_ += kTrialWork;
            if (!why.empty()) {
                w.Problem = why;
                return;
            }
            // Trial starts only move later, so once one ends past the window no later one fits;
            // trial is non-empty here because why is empty.
            if (trial.back().EndUt > to) break;
            double after = next;
            if (Overlaps(w, trial, nullptr, &after)) {
                // Jumps to just after the observation in the way, but always at least a second on,
                // so the loop keeps moving.
                next = std::max(t + kSecond, after);  // straight after the one in the way
                continue;
            }
            // The latest failing reason is kept for the message if no start fits.
            if (std::optional<std::string> bad = Check(w, trial)) {
                last = *bad;
                continue;
            }
            steps = std::move(trial);
            break;
        }
        if (steps.empty()) {
            w.Problem = "no time between " + Hm(from) + " and " + Hm(to) +
                        " when the whole pattern can be observed" +
                        (last.empty() ? std::string(" beside the other observations")
                                      : " (last: " + last + ")");
            return;
        }
    }
    // Fixed and transit placements are checked here for the first time; an accepted trial is
    // checked again.
    if (std::optional<std::string> bad = Check(w, steps)) {
        w.Problem = *bad;
        return;
    }
    std::string clash;
    if (Overlaps(w, steps, &clash)) {
        w.Problem = clash;
        return;
    }
    // Only now does the observation count as placed, which makes later Overlaps calls treat it as
    // fixed in time.
    w.Steps = std::move(steps);
    w.Plan.StartUt = w.Steps.front().StartUt;
    w.Plan.EndUt = w.Steps.back().EndUt;
    w.Ends = std::pair{EndTarget(w, w.Steps, false), EndTarget(w, w.Steps, true)};
    w.Plan.Placed = true;
}

void Planner::Run() {
    const ObservationState& state = *context_.Station;
    plan_.File = session_.File;
    plan_.Defaults = session_.Defaults;
    plan_.Where = SiteOf(state);
    plan_.Horizon = state.Horizon;
    plan_.Clock = {state.TimeZoneCode, state.SystemZone};
    plan_.Rotator = context_.Rotator;
    plan_.Receiver = context_.Receiver;
    // The rotator's own speed replaces the default of 3 deg/s.
    if (plan_.Rotator) slewSpeed_ = plan_.Rotator->SlewSpeed;
    phi_ = plan_.Where.LatitudeDeg * DegToRad;

    // Builds a place request of date. A planet's terms are owned by the shared_ptr passed in while
    // r.Loaded points into them, so that pointer must live as long as the request, as
    // plan_.SunTerms and each observation's Terms do.
    auto request = [&](const Source& s, std::shared_ptr<const PlanetTerms>& terms) {
        PlaceRequest r;
        r.Site = plan_.Where;
        r.Source = s;
        r.OfDate = true;
        if (s.Kind == SourceKind::Planet) {
            terms = std::make_shared<const PlanetTerms>(LoadTermsFor(state.Terms, s.Planet));
            r.Loaded = terms.get();
        }
        return r;
    };
    Source sun;
    plan_.Sun = request(sun, plan_.SunTerms);
    std::shared_ptr<const PlanetTerms> none;
    Source moon;
    moon.Kind = SourceKind::Moon;
    plan_.Moon = request(moon, none);
    // The Sun and Moon are swept once, per minute, for every observation's avoidance checks.
    sun_ = std::make_unique<Sweep>(plan_.Sun, kMinute);
    moon_ = std::make_unique<Sweep>(plan_.Moon, kMinute);

    // work_ is sized once here and never resized, so the Work addresses held by order and compared
    // in Overlaps stay valid.
    work_.resize(session_.Observations.size());
    for (std::size_t i = 0; i < work_.size(); ++i) {
        Work& w = work_[i];
        const Observation& o = session_.Observations[i];
        w.Asked = &o;
        PlannedObservation& p = w.Plan;
        p.Index = i;
        p.Line = o.Line;
        p.Name = o.Name;
        p.SourceName = o.Source.Name;
        p.Pattern = o.Scan.Kind;
        // Per-observation settings fall back to the session defaults; Moon avoidance comes only
        // from the defaults.
        p.MinElevation = o.MinElevation.value_or(session_.Defaults.MinElevation);
        p.SunAvoidance = o.SunAvoidance.value_or(session_.Defaults.SunAvoidance);
        p.Receiver = o.Receiver;
        p.RecordIq = o.RecordIq.value_or(session_.Defaults.RecordIq);
        p.FitLines = o.FitLines;
        p.BaselineOrder = o.BaselineOrder;
        p.MoonAvoidance = session_.Defaults.MoonAvoidance;
        const ResolvedSource s = Resolve(o.Source, context_.Sources);
        if (!s.Problem.empty()) {
            w.Problem = s.Problem;
            continue;
        }
        p.Body = s.Body;
        p.RaIcrsDeg = s.RaDeg;
        p.DecIcrsDeg = s.DecDeg;
        p.Request = request(s.Where, p.Terms);
        w.Path = std::make_unique<Sweep>(p.Request, kMinute);
        if (!w.Path->Status().Usable) w.Problem = "no place: " + w.Path->Status().Detail;
    }
    // Fixed windows and transits first, as written; then the flexible ones
    // in the file's order, each as early as it fits.
    for (Work& w : work_) {
        const SessionWindow::Kind k = w.Asked->Window.What;
        // Within each pass, an observation that would overlap one already placed is rejected, so
        // file order decides between clashing fixed windows.
        if (w.Problem.empty() && (k == SessionWindow::Kind::Fixed || k == SessionWindow::Kind::Transit))
            PlaceObservation(w);
    }
    for (Work& w : work_) {
        const SessionWindow::Kind k = w.Asked->Window.What;
        if (w.Problem.empty() && (k == SessionWindow::Kind::Range || k == SessionWindow::Kind::Open))
            PlaceObservation(w);
    }
    for (Work& w : work_) {
        if (!w.Problem.empty()) {
            plan_.Problems.push_back({plan_.File, w.Plan.Line,
                                      "observation " + std::to_string(w.Plan.Index + 1) + " (" +
                                          w.Plan.Name + "): " + w.Problem});
            continue;
        }
        // Elevation extremes are sampled each minute and at the end, which the minute steps may
        // miss.
        double lowest = 1e9, highest = -1e9;
        for (double t = w.Plan.StartUt; t <= w.Plan.EndUt; t += kMinute) {
            const double e = w.Path->At(t).ElevationDeg;
            lowest = std::min(lowest, e);
            highest = std::max(highest, e);
        }
        const double e = w.Path->At(w.Plan.EndUt).ElevationDeg;
        w.Plan.LowestEl = std::min(lowest, e);
        w.Plan.HighestEl = std::max(highest, e);
    }
    // The steps in time order; each observation's first move begins after
    // the one before ends, soon enough to arrive.
    std::vector<Work*> order;
    for (Work& w : work_)
        if (w.Plan.Placed) order.push_back(&w);
    std::sort(order.begin(), order.end(),
              [](const Work* a, const Work* b) { return a->Plan.StartUt < b->Plan.StartUt; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        Work& w = *order[i];
        // The first from where the rotator stands when that is known (a
        // minute when not).
        const double slew = i > 0                 ? SlewDays(*order[i - 1], order[i - 1]->Steps, w, w.Steps)
                            : context_.RotatorAt ? std::max(SlewDaysFrom(*context_.RotatorAt, w),
                                                            60.0 * kSecond)
                                                 : 60.0 * kSecond;
        const double earliest = i > 0 ? order[i - 1]->Plan.EndUt : WholeSecond(context_.StartUt);
        // The first step's slew is moved back to the slew time plus 301 s before its start, but
        // never before the previous observation ends or the session starts. A 21:00:00 start with
        // a 40 s slew gives 20:54:19.
        w.Steps.front().SlewUt =
            std::max(earliest, WholeSecond(w.Plan.StartUt - slew - 301.0 * kSecond));
        // The steps are copied; only the first step of each observation has its SlewUt changed.
        for (PlanStep& s : w.Steps) plan_.Steps.push_back(s);
    }
    // Observations keep file order, unplaced ones included, so each Index equals its position.
    for (Work& w : work_) plan_.Observations.push_back(std::move(w.Plan));
    if (!plan_.Steps.empty()) {
        plan_.StartUt = plan_.Steps.front().SlewUt;
        plan_.EndUt = plan_.Steps.back().EndUt;
    }
}

}  // namespace

// Spherical law of cosines; the clamp stops rounding just beyond ±1 from making acos return NaN.
// Azimuths 0 and 90 at elevation 0 give 90.
double AngleBetween(double az1, double el1, double az2, double el2) {
    const double c = std::sin(el1 * DegToRad) * std::sin(el2 * DegToRad) +
                     std::cos(el1 * DegToRad) * std::cos(el2 * DegToRad) *
                         std::cos((az1 - az2) * DegToRad);
    return std::acos(std::clamp(c, -1.0, 1.0)) / DegToRad;
}

// A temporary state carries only the zone fields needed to read the clock.
double PlanClock::JdAt(double ut) const {
    ObservationState zone;
    zone.TimeZoneCode = ZoneHours;
    zone.SystemZone = SystemZone;
    return ClockJulianDate(zone, ut);
}

std::vector<std::size_t> ObservationsInTimeOrder(const SessionPlan& plan) {
    std::vector<std::size_t> order(plan.Observations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Placed observations come first, ordered by start; unplaced ones follow in file order, which
    // the stable sort keeps.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const PlannedObservation &x = plan.Observations[a], &y = plan.Observations[b];
        if (x.Placed != y.Placed) return x.Placed;
        return x.Placed && x.StartUt < y.StartUt;
    });
    return order;
}

SessionPlan PlanSession(const Session& session, const PlanContext& context) {
    SessionPlan plan;
    Planner(session, context, plan).Run();
    return plan;
}

// Computes the place exactly at ut rather than from a sweep; at() throws when the step's
// observation index is out of range.
StepTarget TargetAt(const SessionPlan& plan, const PlanStep& step, double ut) {
    const PlannedObservation& o = plan.Observations.at(step.Observation);
    const Place p = PlaceAtUt(o.Request, ut);
    return FromPlace(step, p, plan.Where.LatitudeDeg * DegToRad);
}

StepTarget SourceAt(const SessionPlan& plan, const PlannedObservation& observation, double ut) {
    PlanStep onSource;
    onSource.Observation = observation.Index;
    return TargetAt(plan, onSource, ut);
}

std::optional<double> SunDistanceAt(const SessionPlan& plan, const PlanStep& step, double ut) {
    // The request is forced to a place of date, matching the frame of the Sun's request.
    PlaceRequest r = plan.Observations.at(step.Observation).Request;
    r.OfDate = true;
    const Place p = PlaceAtUt(r, ut);
    const Place sun = PlaceAtUt(plan.Sun, ut);
    if (!p.InSky() || !sun.InSky()) return std::nullopt;
    // (The step's offset applied to the unrefracted place: its direction
    // without the refraction.)
    const StepTarget t = FromPlace(step, p, plan.Where.LatitudeDeg * DegToRad);
    // Both directions are compared as right ascension and declination, so the angle does not
    // depend on the horizon frame.
    return AngleBetweenRad(t.RaDeg * DegToRad, t.DecDeg * DegToRad, sun.RaRad, sun.DecRad) / DegToRad;
}

double LowestAllowed(const SessionPlan& plan, const PlannedObservation& o, double az) {
    // The highest of three floors: the observation's minimum, the horizon profile at this azimuth,
    // and, with a rotator, both of its minima.
    double lowest = std::max(o.MinElevation, static_cast<double>(HorizonAt(plan.Horizon, Wrap360(az))));
    if (plan.Rotator) lowest = std::max({lowest, plan.Rotator->MinElevation, plan.Rotator->ElMin});
    return lowest;
}

}  // namespace kelvo
