#include "Events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "Calendar.h"
#include "Constants.h"
#include "Instants.h"
#include "Minimum.h"
#include "Sweep.h"
#include "Track.h"

namespace kelvo {

namespace {

struct Sample {
    double Hours;
    double Azimuth, Elevation;
    double HourAngle;  // radians, -pi..pi
    bool Up;
};

constexpr double kSecond = 1.0 / 3600.0;  // hours
constexpr double kResolution = 0.01 * kSecond;
// The fastest an elevation changes, degrees an hour: the sky turns by 15.04
// degrees an hour, and a body's own motion, parallax and refraction above
// two degrees add less than one.
constexpr double kMaxRate = 16.0;
// How far (degrees) a source must stay from every horizon and the lowest
// elevation between two samples for its state to count as kept.
constexpr double kClearMargin = 2.0;

// The airless elevation of the centre at the almanac's rise and set
// (degrees): the Sun's and the Moon's upper limb, a mean semidiameter of 16'
// below 34' of refraction; any other source's centre.
double AlmanacAltitude(const ObservationState& s) {
    const bool disc = s.Kind == SourceKind::Moon || (s.Kind == SourceKind::Planet && s.PlanetNumber == 0);
    return disc ? -(34.0 + 16.0) / 60.0 : -34.0 / 60.0;
}

class DayScan {
public:
    DayScan(const ObservationState& s, Sweep& sweep, int year, int month, int day,
            const EventRule& rule)
        : state_(s), rule_(rule), sweep_(sweep), almanac_(AlmanacAltitude(s)) {
        // The day from the clock's midnight to the next, in UT: 23 or 25
        // hours on the days the clock changes to or from summer time.
        clockMidnight_ = JulianDay({year, month, static_cast<double>(day)});
        const CalendarDate next = CalendarDateOf(clockMidnight_ + 1.0);
        const auto u = [](long v) { return static_cast<std::uint16_t>(v); };
        startUt_ = UtOfClock(s, {u(year), u(month), u(day), 0, 0, 0, 0});
        const double endUt = UtOfClock(
            s, {u(next.Year), u(next.Month), u(std::lround(next.Day)), 0, 0, 0, 0});
        length_ = std::isfinite(endUt - startUt_) && endUt > startUt_ ? (endUt - startUt_) * 24.0
                                                                     : 24.0;
        if (!rule.Almanac && s.ShowHorizon) {
            lowestGround_ = highestGround_ = HorizonAt(s.Horizon, 0.0);
            for (int a = 0; a < 360; ++a) {
                const double h = HorizonAt(s.Horizon, a);
                lowestGround_ = std::min(lowestGround_, h);
                highestGround_ = std::max(highestGround_, h);
            }
        } else {
            lowestGround_ = highestGround_ = Horizon(0.0);
        }
    }

    // Where the source counts as up: above the horizon of the rule, and at
    // or above its lowest elevation.
    bool Up(double azimuth, double elevation) const {
        return UpByRule(state_, rule_, azimuth, elevation);
    }
    // The horizon's elevation there (degrees) for the rule.
    double Horizon(double azimuth) const {
        if (rule_.Almanac) return almanac_;
        return state_.ShowHorizon ? static_cast<double>(HorizonAt(state_.Horizon, azimuth)) : 0.0;
    }
    const EventRule& Rule() const { return rule_; }

    // Whether the source keeps its state (up or down) all the way from a to
    // b, whatever lies between: both are at least 2 deg clear of every
    // horizon it passes (the profile's entries along the azimuths between
    // them, or all of them where it moves far) and of the lowest elevation.
    // Over a few minutes the elevation leaves the straight line between two
    // samples by far less than that, refraction and parallax included.
    bool Clear(const Sample& a, const Sample& b) const {
        if (a.Up != b.Up || !std::isfinite(a.Elevation) || !std::isfinite(b.Elevation))
            return false;
        const double low = std::min(a.Elevation, b.Elevation) - kClearMargin;
        const double high = std::max(a.Elevation, b.Elevation) + kClearMargin;
        double ground = lowestGround_, top = highestGround_;
        const double moved = std::remainder(b.Azimuth - a.Azimuth, 360.0);
        if (!rule_.Almanac && state_.ShowHorizon && std::fabs(moved) <= 30.0 &&
            a.Elevation < 75.0 && b.Elevation < 75.0) {
            ground = top = Horizon(a.Azimuth);
            const int steps = static_cast<int>(std::ceil(std::fabs(moved))) + 1;
            for (int k = 0; k <= steps; ++k) {
                const double h = Horizon(a.Azimuth + (moved >= 0 ? k : -k));
                ground = std::min(ground, h);
                top = std::max(top, h);
            }
        }
        return Kept(a.Up, low, high, ground, top);
    }

    // Whether the source keeps its state all the way between a and b,
    // samples far apart, far from every horizon: the elevation moves by at
    // most kMaxRate degrees an hour, so between them it stays within
    // (a + b -/+ kMaxRate (b - a)) / 2, which must clear every horizon (the
    // profile's extremes) and the lowest elevation by 2 degrees.
    bool ClearFarApart(const Sample& a, const Sample& b) const {
        if (a.Up != b.Up || !std::isfinite(a.Elevation) || !std::isfinite(b.Elevation))
            return false;
        const double swing = kMaxRate * (b.Hours - a.Hours);
        const double low = 0.5 * (a.Elevation + b.Elevation - swing) - kClearMargin;
        const double high = 0.5 * (a.Elevation + b.Elevation + swing) + kClearMargin;
        return Kept(a.Up, low, high, lowestGround_, highestGround_);
    }
    // Whether a source up (or down) from low to high (degrees, the margin
    // included) stays so against horizons from ground to top and the lowest
    // elevation.
    bool Kept(bool up, double low, double high, double ground, double top) const {
        const std::optional<double>& lowest = rule_.MinElevationDeg;
        if (up) return low > top && (!lowest || low > *lowest);
        return high < ground || (lowest && high < *lowest);
    }
    // How far (degrees) a sample lies beyond every horizon and the lowest
    // elevation, in its own state; 0 where it is near one.
    double Clearance(const Sample& x) const {
        if (!std::isfinite(x.Elevation)) return 0.0;
        const std::optional<double>& lowest = rule_.MinElevationDeg;
        if (x.Up) {
            double c = x.Elevation - highestGround_;
            if (lowest) c = std::min(c, x.Elevation - *lowest);
            return std::max(c, 0.0);
        }
        double c = lowestGround_ - x.Elevation;
        if (lowest) c = std::max(c, *lowest - x.Elevation);
        return std::max(c, 0.0);
    }

    const Sweep& Source() const { return sweep_; }

    // The day's length in hours (24, or 23 and 25 on the clock's changes).
    double Length() const { return length_; }
    // The clock's hours of the day at the Julian Date of UT ut (0 at its
    // midnight, 24 at the next).
    double ClockHoursAt(double ut) const {
        return (ClockJulianDate(state_, ut) - clockMidnight_) * 24.0;
    }

    // The place hours (of UT) after the clock's midnight.
    Sample At(double hours) {
        constexpr double kHoursToDays = 0.041666666666666664;
        const double ut = startUt_ + hours * kHoursToDays;
        const Place p = sweep_.At(ut);
        lastUt_ = ut;
        // (The hour angle wrapped to +-pi by rounding, not remainder: the
        // same but at +-pi itself, and several times cheaper.)
        const double ha = p.LstRad - p.RaRad;
        return {hours, p.AzimuthDeg, p.ElevationDeg, ha - TwoPi * std::round(ha / TwoPi),
                Up(p.AzimuthDeg, p.ElevationDeg)};
    }
    double LastUt() const { return lastUt_; }

private:
    const ObservationState& state_;
    EventRule rule_;
    Sweep& sweep_;
    double clockMidnight_ = 0.0, startUt_ = 0.0, length_ = 24.0;
    double almanac_;
    double lowestGround_ = 0.0, highestGround_ = 0.0;  // the horizon's extremes (degrees)
    double lastUt_ = 0.0;
};

double AzimuthStep(const Sample& a, const Sample& b) {
    return std::fabs(std::remainder(b.Azimuth - a.Azimuth, 360.0));
}

// The elevation's extrema between the samples: a spell up (or down) shorter
// than a step lies about a maximum (a minimum) between two samples of the
// other state, where no sample need fall. Wherever the elevation turns
// within three samples (the signs of its rate between them, their secants,
// differ), the extremum is found by golden-section search to 0.01 s and
// added as a sample of its own. Extrema more than a degree from the horizon
// (or 0, or the lowest elevation) at all three samples are left: over a few
// minutes the elevation turns by far less than that.
void AddExtrema(DayScan& scan, std::vector<Sample>& samples) {
    const std::optional<double> lowest = scan.Rule().MinElevationDeg;
    std::vector<Sample> extrema;
    for (std::size_t i = 1; i + 1 < samples.size(); ++i) {
        const Sample &a = samples[i - 1], &m = samples[i], &b = samples[i + 1];
        const double before = m.Elevation - a.Elevation, after = b.Elevation - m.Elevation;
        const bool maximum = before >= 0.0 && after <= 0.0 && (before > 0.0 || after < 0.0);
        const bool minimum = before <= 0.0 && after >= 0.0 && (before < 0.0 || after > 0.0);
        if (!maximum && !minimum) continue;
        bool near = false;
        for (const Sample* x : {&a, &m, &b})
            near = near || std::fabs(x->Elevation - scan.Horizon(x->Azimuth)) < 1.0 ||
                   (lowest && std::fabs(x->Elevation - *lowest) < 1.0);
        if (!near) continue;
        const auto turn = GoldenSectionMinimum(
            [&](double hours) { return scan.At(hours); },
            [maximum](const Sample& x) { return maximum ? -x.Elevation : x.Elevation; }, a.Hours,
            b.Hours, kResolution);
        extrema.push_back(turn.At);
    }
    if (extrema.empty()) return;
    const auto earlier = [](const Sample& x, const Sample& y) { return x.Hours < y.Hours; };
    std::sort(extrema.begin(), extrema.end(), earlier);
    std::vector<Sample> all;
    all.reserve(samples.size() + extrema.size());
    std::merge(samples.begin(), samples.end(), extrema.begin(), extrema.end(),
               std::back_inserter(all), earlier);
    samples = std::move(all);
}

}  // namespace

const char* EventName(EventKind kind) {
    switch (kind) {
        case EventKind::Rise: return "rise";
        case EventKind::Transit: return "transit";
        case EventKind::Set: return "set";
    }
    return "";
}

bool DayEventsMemo::Same(const ObservationState& s, int year, int month, int day) const {
    const ObservationState& k = key_;
    const bool fixed = s.Kind == SourceKind::Fixstar;
    return kept_ && date_[0] == year && date_[1] == month && date_[2] == day &&
           k.SiteHeight == s.SiteHeight && k.SiteLongitude == s.SiteLongitude &&
           k.SiteLatitude == s.SiteLatitude && k.TimeZoneCode == s.TimeZoneCode &&
           k.SystemZone == s.SystemZone && k.OfDate == s.OfDate && k.Kind == s.Kind &&
           k.PlanetNumber == s.PlanetNumber &&
           (!fixed || (k.SourceRa == s.SourceRa && k.SourceDec == s.SourceDec)) &&
           k.ShowHorizon == s.ShowHorizon && k.Horizon == s.Horizon;
}

const DayEvents& DayEventsMemo::Of(const ObservationState& s, int year, int month, int day) {
    if (!Same(s, year, month, day)) {
        events_ = EventsOfDay(s, year, month, day);
        key_ = s;
        date_[0] = year, date_[1] = month, date_[2] = day;
        kept_ = true;
    }
    return events_;
}

bool UpByRule(const ObservationState& s, const EventRule& rule, double azimuth,
              double elevation) {
    const bool up =
        rule.Almanac ? elevation > AlmanacAltitude(s) : IsVisible(s, azimuth, elevation);
    return up && (!rule.MinElevationDeg || elevation >= *rule.MinElevationDeg);
}

std::string EventDefinition(const ObservationState& s, const EventRule& rule) {
    std::string text;
    if (rule.Almanac) {
        const bool disc = AlmanacAltitude(s) < -34.0 / 60.0;
        text = disc ? "almanac: upper limb at the astronomical horizon, 34' of refraction (centre at "
                      "-0.833\u00b0)"
                    : "almanac: centre at the astronomical horizon, 34' of refraction (-0.567\u00b0)";
    } else if (s.ShowHorizon) {
        text = "centre of the source at the horizon profile (at 0\u00b0 the geometric centre, no "
               "refraction)";
    } else {
        text = "centre of the source at 0\u00b0, geometric (no refraction)";
    }
    if (rule.MinElevationDeg) {
        char lowest[48];
        std::snprintf(lowest, sizeof lowest, " and at or above %.1f\u00b0", *rule.MinElevationDeg);
        text += lowest;
    }
    return text + "; transit: hour angle 0";
}

namespace {

// The source's places for the events of one or more days: the slow parts
// of a body fitted over spans of eight days (the Moon's, and those of date,
// day by day), the terms read once.
Sweep EventSweep(const ObservationState& s, int year, int month, int day) {
    const PlaceRequest request = RequestFor(s, {year, month, day, 0.0});
    const bool daily = s.Kind == SourceKind::Moon || s.OfDate;
    return Sweep(request, 1.0 / 1440.0, daily ? 1.0 : 8.0);
}

DayEvents EventsWith(Sweep& sweep, const ObservationState& s, int year, int month, int day,
                     const EventRule& rule) {
    DayEvents out;
    out.Definition = EventDefinition(s, rule);
    if (IsEarth(SourceOf(s))) {
        out.Usable = false;
        out.Problem = "the Earth has no place in the sky";
        return out;
    }
    DayScan scan(s, sweep, year, month, day, rule);
    if (!scan.Source().Status().Usable) {
        out.Usable = false;
        out.Problem = scan.Source().Status().Detail;
        return out;
    }
    // Samples at each minute, and between two of them where the azimuth
    // moves by more than half a degree (down to a second). With the profile,
    // where a sample's profile entry differs from the one before, the pair
    // that straddles the entries' edge within 0.01 s: the up state may change
    // there and change back within seconds.
    const auto entry = [](const Sample& x) { return static_cast<long>(x.Azimuth) % 360; };
    std::vector<Sample> samples;
    samples.reserve(4000);
    // A change of side (side(x): true on b's side) between the samples a and
    // b narrowed to a pair 0.01 s apart: first where margin, a number whose
    // sign follows the side, passes 0 on the straight line between them,
    // kept when the samples 0.005 s either side of that straddle the change;
    // otherwise (or from there) by bisection.
    auto narrow = [&](Sample a, Sample b, auto&& side, auto&& margin) {
        const std::optional<double> ma = margin(a), mb = margin(b);
        if (ma && mb && std::isfinite(*ma) && std::isfinite(*mb) && *ma != *mb) {
            const double guess = a.Hours + (b.Hours - a.Hours) * *ma / (*ma - *mb);
            const double half = 0.5 * kResolution;
            if (guess - half > a.Hours && guess + half < b.Hours) {
                const Sample before = scan.At(guess - half);
                if (!side(before)) {
                    a = before;
                    const Sample after = scan.At(guess + half);
                    if (side(after)) b = after;
                }
            }
        }
        while (b.Hours - a.Hours > kResolution) {
            const Sample m = scan.At(0.5 * (a.Hours + b.Hours));
            (side(m) ? b : a) = m;
        }
        return std::pair{a, b};
    };
    // (An edge where the source stays clear of both entries' heights, by
    // more than it can move between the two samples, changes nothing.)
    auto edgeMatters = [&](const Sample& a, const Sample& b) {
        const double h1 = scan.Horizon(static_cast<double>(entry(a)));
        const double h2 = scan.Horizon(static_cast<double>(entry(b)));
        const double swing = kMaxRate * std::fabs(b.Hours - a.Hours);
        return !(std::min(a.Elevation, b.Elevation) - swing > std::max(h1, h2)) &&
               !(std::max(a.Elevation, b.Elevation) + swing < std::min(h1, h2));
    };
    auto append = [&](const Sample& next) {
        if (s.ShowHorizon && !rule.Almanac && !samples.empty() && entry(samples.back()) != entry(next) &&
            edgeMatters(samples.back(), next)) {
            // The edge's azimuth, and how far past it a sample lies.
            const long from = entry(samples.back()), to = entry(next);
            const double step = std::remainder(static_cast<double>(to - from), 360.0);
            const double edge = static_cast<double>(step > 0.0 ? to : from);
            const auto past = [&](const Sample& x) -> std::optional<double> {
                if (std::fabs(step) != 1.0) return std::nullopt;  // more than one edge
                const double d = std::remainder(x.Azimuth - edge, 360.0);
                return step > 0.0 ? d : -d;
            };
            const auto [a, b] = narrow(
                samples.back(), next, [&](const Sample& x) { return entry(x) == to; }, past);
            if (a.Hours != samples.back().Hours) samples.push_back(a);
            if (b.Hours != next.Hours) samples.push_back(b);
        }
        samples.push_back(next);
    };
    // A step beyond the day at either end, so that an extremum near midnight
    // is bracketed too; only what lies within the day counts. Ten minutes at
    // a time where the source stays clear of the horizon (DayScan::Clear),
    // each minute where it may not.
    constexpr int kCoarse = 10;  // minutes
    const int last = static_cast<int>(std::lround(scan.Length() * 60.0)) + 1;
    append(scan.At(-1.0 / 60.0));
    for (int minute = -1; minute < last;) {
        // Far from every horizon, steps of several times ten minutes (up
        // to six hours) that the elevation's greatest rate cannot undo.
        const double room = scan.Clearance(samples.back()) - kClearMargin;
        const int tens = std::min(36, static_cast<int>(room / (kMaxRate * kCoarse / 60.0)));
        if (tens >= 2 && minute + tens * kCoarse < last) {
            const Sample far = scan.At((minute + tens * kCoarse) / 60.0);
            if (scan.ClearFarApart(samples.back(), far)) {
                samples.push_back(far);
                minute += tens * kCoarse;
                continue;
            }
        }
        const int to = std::min(minute + kCoarse, last);
        const Sample far = scan.At(to / 60.0);
        if (!scan.Clear(samples.back(), far)) {
            for (int m = minute + 1; m <= to; ++m) {
                const Sample next = m == to ? far : scan.At(m / 60.0);
                const double moved = AzimuthStep(samples.back(), next);
                if (moved > 0.5) {
                    const int pieces = std::min(60, static_cast<int>(std::ceil(moved / 0.5)));
                    const double from = samples.back().Hours;
                    for (int k = 1; k < pieces; ++k)
                        append(scan.At(from + (next.Hours - from) * k / pieces));
                }
                append(next);
            }
        } else {
            samples.push_back(far);
        }
        minute = to;
    }
    AddExtrema(scan, samples);
    auto refine = [&](Sample a, Sample b, auto&& side, auto&& margin) {
        const auto [from, to] = narrow(a, b, side, margin);
        const Sample m = scan.At(0.5 * (from.Hours + to.Hours));
        return std::pair{m, scan.LastUt()};
    };
    // How far a sample lies above where it would count as up (below: < 0).
    const std::optional<double> lowest = rule.MinElevationDeg;
    const auto above = [&](const Sample& x) {
        const double ground = x.Elevation - scan.Horizon(x.Azimuth);
        return lowest ? std::min(ground, x.Elevation - *lowest) : ground;
    };
    bool everUp = false, everDown = false;
    const double length = scan.Length();
    auto withinDay = [length](const Sample& x) { return x.Hours >= 0.0 && x.Hours <= length; };
    auto keep = [&](EventKind kind, const std::pair<Sample, double>& at) {
        if (withinDay(at.first))
            out.Events.push_back({kind, scan.ClockHoursAt(at.second), at.second,
                                  at.first.Azimuth, at.first.Elevation});
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& b = samples[i];
        if (withinDay(b)) (b.Up ? everUp : everDown) = true;
        if (i == 0) continue;
        const Sample& a = samples[i - 1];
        if (a.Up != b.Up) {
            const bool rising = b.Up;
            keep(rising ? EventKind::Rise : EventKind::Set,
                 refine(a, b, [rising](const Sample& x) { return x.Up == rising; }, above));
        }
        // The hour angle passes 0 upward (not its jump from pi to -pi).
        if (a.HourAngle < 0.0 && b.HourAngle >= 0.0 && b.HourAngle - a.HourAngle < Pi)
            keep(EventKind::Transit,
                 refine(a, b, [](const Sample& x) { return x.HourAngle >= 0.0; },
                        [](const Sample& x) { return x.HourAngle; }));
    }
    // Two events within one pair of samples come in the order of their times.
    std::stable_sort(out.Events.begin(), out.Events.end(),
                     [](const SkyEvent& x, const SkyEvent& y) { return x.Hours < y.Hours; });
    out.AlwaysUp = everUp && !everDown;
    out.NeverUp = everDown && !everUp;
    return out;
}

}  // namespace

DayEvents EventsOfDay(const ObservationState& s, int year, int month, int day,
                      const EventRule& rule) {
    if (IsEarth(SourceOf(s))) {
        Sweep none(RequestFor(s, {year, month, day, 0.0}));
        return EventsWith(none, s, year, month, day, rule);
    }
    Sweep sweep = EventSweep(s, year, month, day);
    return EventsWith(sweep, s, year, month, day, rule);
}

std::vector<DayEvents> EventsOfDays(const ObservationState& s, int year, int month, int day,
                                    int days, const EventRule& rule) {
    std::vector<DayEvents> out;
    Sweep sweep = EventSweep(s, year, month, day);
    const double first = JulianDay({year, month, static_cast<double>(day)});
    for (int d = 0; d < days; ++d) {
        const CalendarDate c = CalendarDateOf(first + d);
        out.push_back(EventsWith(sweep, s, c.Year, c.Month, static_cast<int>(std::lround(c.Day)), rule));
    }
    return out;
}

std::string ClockText(double hours) {
    long seconds = std::lround(hours * 3600.0);
    seconds = std::clamp(seconds, 0L, 99L * 3600L);
    if (seconds == 24L * 3600L) seconds = 0;  // the day's last half second: midnight
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}

std::string SpansAbove(const DayEvents& e, double lowest) {
    char above[32];
    std::snprintf(above, sizeof above, "above %.1f\u00b0", lowest);
    if (!e.Usable) return {};
    if (e.AlwaysUp) return std::string(above) + " all day";
    if (e.NeverUp) return "never " + std::string(above);
    // Up at the start when the first change is a set.
    bool up = false;
    for (const SkyEvent& v : e.Events)
        if (v.Kind != EventKind::Transit) {
            up = v.Kind == EventKind::Set;
            break;
        }
    std::string text, from = up ? "00:00:00" : "";
    auto span = [&](const std::string& to) {
        text += (text.empty() ? std::string(above) + " from " : ", from ") + from + " to " + to;
    };
    for (const SkyEvent& v : e.Events) {
        if (v.Kind == EventKind::Rise) from = ClockText(v.Hours);
        if (v.Kind == EventKind::Set && !from.empty()) {
            span(ClockText(v.Hours));
            from.clear();
        }
    }
    if (!from.empty()) span("24:00:00");
    return text.empty() ? "never " + std::string(above) : text;
}

std::string EventsLine(const DayEvents& e) {
    if (!e.Usable) return {};
    std::string line;
    auto add = [&line](const std::string& part) { line += (line.empty() ? "" : "  ") + part; };
    if (e.AlwaysUp) add("Always up");
    if (e.NeverUp) add("Never up");
    for (const SkyEvent& v : e.Events) {
        switch (v.Kind) {
            case EventKind::Rise: add("Rise " + ClockText(v.Hours)); break;
            case EventKind::Set: add("Set " + ClockText(v.Hours)); break;
            case EventKind::Transit: {
                char elevation[24];
                std::snprintf(elevation, sizeof elevation, " (%.1f\xB0)", v.Elevation);
                add("Transit " + ClockText(v.Hours) + elevation);
                break;
            }
        }
    }
    return line;
}

}  // namespace kelvo
