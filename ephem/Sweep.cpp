#include "Sweep.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Calendar.h"
#include "Constants.h"
#include "Coordinates.h"
#include "DriverSteps.h"
#include "Nutation.h"
#include "OfDate.h"

namespace kelvo {

namespace {

// Where Meeus' Delta T (Calendar.h) jumps from one formula to the next, as
// Julian Dates: T = 0 (2000), the years 1620 and 948.
constexpr double kDeltaTJumps[] = {2451545.0, 2312750.0, 2067302.0};

// A span may be halved down to this length (days) when its fit is off.
constexpr double kShortestSpan = 1.0 / 256.0;

// Largest difference allowed at a span's midpoint: direction components and
// the equation of the equinoxes in radians (2e-5"), the distance relative.
constexpr double kFitTolerance = 1e-10;

bool IsFixed(const PlaceRequest& r) { return r.Source.Kind == SourceKind::Fixstar; }

}  // namespace

Sweep::Sweep(const PlaceRequest& request, double stepDays, double spanDays)
    : request_(request),
      spanDays_(request.OfDate || !(spanDays >= 1.0) ? 1.0 : std::floor(std::min(spanDays, 16.0))) {
    static const TermsSource workingDirectory{};
    // The terms are ours from here on.
    request_.Terms = nullptr;
    request_.Loaded = nullptr;
    if (request.Source.Kind == SourceKind::Planet) {
        terms_ = request.Loaded ? *request.Loaded
                                : LoadTermsFor(request.Terms ? *request.Terms : workingDirectory,
                                               request.Source.Planet);
        // The driver's own verdict on these terms (the instant does not matter).
        request_.Loaded = &terms_;
        status_ = PlaceAt(request_, {2000, 1, 1, 12.0}).Status;
        request_.Loaded = nullptr;
    }
    SiteGeocentricTerms(request.Site.LatitudeDeg * DegToRad, request.Site.HeightM, rhoCos_,
                        rhoSin_);
    fixedTrig_ = HorizonTrigOf(request.Source.DecRad, request.Site.LatitudeDeg * DegToRad);
    // Beyond two hours between instants, a fit costs more than it saves. A
    // fixed source of date has no slow part of its own: only the equation
    // of the equinoxes of its sidereal time is fitted.
    direct_ = stepDays > 2.0 / 24.0;
}

std::array<double, Sweep::Functions> Sweep::Slow(double ut) const {
    const PlaceRequest& r = request_;
    const Source& source = r.Source;
    const bool body = !IsFixed(r);
    EphemerisPreamble p{};
    EphemerisPreambleAt(ut, r.Site.LongitudeWestDeg, r.Site.LatitudeDeg, body,
                        source.Kind == SourceKind::Planet && source.Planet == 9 && !r.OfDate,
                        r.OfDate, p);
    std::array<double, Functions> f{};
    f[4] = p.dpsi * std::cos(p.eps0);
    if (!body) return f;
    const GeocentricPlace g = source.Kind == SourceKind::Moon
                                  ? MoonGeocentric(p)
                                  : PlanetGeocentric(terms_, source.Planet, p, r.OfDate);
    const double c = std::cos(g.Delta);
    f[0] = c * std::cos(g.Alpha);
    f[1] = c * std::sin(g.Alpha);
    f[2] = std::sin(g.Delta);
    f[3] = g.Distance;
    return f;
}

bool Sweep::Fit(double start, double end, Span& span) const {
    span.Fit(start, end, [this](double ut) { return Slow(ut); });
    const auto exact = Slow(0.5 * (start + end));
    for (int i = 0; i < Functions; ++i) {
        const double scale = i == 3 ? std::max(std::fabs(exact[3]), 1e-300) : 1.0;
        if (!(std::fabs(span.AtMidpoint(i) - exact[i]) <= kFitTolerance * scale)) return false;
    }
    return true;
}

const Sweep::Span& Sweep::SpanAt(double ut) {
    if (const Span* kept = spans_.Find(ut)) return *kept;
    // A fixed source's fit (the equation of the equinoxes) depends on time
    // alone: the sweeps of a thread share the last few made, each kept with
    // the kind of places and the span length it was made for.
    struct SharedSpan : Span {
        bool OfDate;
        double SpanDays;
    };
    thread_local KeptSpans<SharedSpan, 8> shared;
    const bool fixed = IsFixed(request_);
    if (fixed)
        if (const SharedSpan* s = shared.Find(ut, [this](const SharedSpan& x) {
                return x.OfDate == request_.OfDate && x.SpanDays == spanDays_;
            }))
            return spans_.Keep(*s);
    // Spans of whole days from 0h UT, counted from 2000 January 1.
    constexpr double kEpoch = 2451544.5;
    double start = kEpoch + spanDays_ * std::floor((ut - kEpoch) / spanDays_);
    double end = start + spanDays_;
    for (double jump : kDeltaTJumps) {
        if (start < jump && jump <= ut) start = jump;
        if (ut < jump && jump < end) end = jump;
    }
    Span span;
    while (!Fit(start, end, span)) {
        if (end - start <= kShortestSpan) {
            span.Start = span.End = ut;  // no fit: this instant goes to the driver steps
            break;
        }
        const double mid = 0.5 * (start + end);
        (ut < mid ? end : start) = mid;
    }
    if (fixed && span.End > span.Start) shared.Keep({span, request_.OfDate, spanDays_});
    return spans_.Keep(span);
}

Place Sweep::At(double ut) {
    const PlaceRequest& r = request_;
    const Site& site = r.Site;
    Place out;
    out.Status = status_;
    out.UtJd = ut;
    if (IsEarth(r.Source)) {  // no place in the sky: what the driver gives for it
        EphemerisPreamble p{};
        EphemerisPreambleAt(ut, site.LongitudeWestDeg, site.LatitudeDeg, true, false, r.OfDate,
                            p);
        out.Earth = true;
        out.LstRad = p.theta;
        return out;
    }
    std::array<double, Functions> f{};
    const Span* span = direct_ ? nullptr : &SpanAt(ut);
    if (span && span->End > span->Start) {
        const double x = span->ArgumentOf(ut);
        for (int i = IsFixed(r) ? 4 : 0; i < Functions; ++i) f[i] = span->At(i, x);
    } else {
        f = Slow(ut);
    }
    const double phi = site.LatitudeDeg * DegToRad;
    // Of date the sidereal time runs on UT1 (the IERS table in use, else UTC).
    const TimeScales scales = r.OfDate ? TimeScalesOf(ut) : TimeScales{};
    const double ut1 = r.OfDate ? scales.Ut1 : ut;
    out.LstRad = LocalSiderealAngle(MeanSiderealTime(JulianCenturies(ut1)), f[4],
                                    site.LongitudeWestDeg * DegToRad);
    if (IsFixed(r) && r.OfDate) {
        if (direct_)
            FixstarOfDateAt(ut, site.LongitudeWestDeg, site.LatitudeDeg, site.HeightM,
                            r.Source.RaRad, r.Source.DecRad, out.AzimuthDeg, out.ElevationDeg,
                            out.RaRad, out.DecRad);
        else
            FixstarOfDateAt(scales, site.LongitudeWestDeg, site.LatitudeDeg, site.HeightM,
                            r.Source.RaRad, r.Source.DecRad, out.AzimuthDeg, out.ElevationDeg,
                            out.RaRad, out.DecRad, ofDate_);
        return out;
    }
    if (IsFixed(r)) {
        out.RaRad = r.Source.RaRad;
        out.DecRad = r.Source.DecRad;
        HorizontalPlace(out.LstRad - out.RaRad, fixedTrig_, 0.0, out.AzimuthDeg,
                        out.ElevationDeg);
        return out;
    }
    const GeocentricPlace g{std::atan2(f[1], f[0]), std::atan2(f[2], std::hypot(f[0], f[1])),
                            f[3]};
    if (r.Source.Kind == SourceKind::Moon)
        MoonTopocentric(g, out.LstRad, phi, rhoCos_, rhoSin_, out.RaRad, out.DecRad,
                        out.AzimuthDeg, out.ElevationDeg);
    else
        PlanetTopocentric(g, out.LstRad, phi, rhoCos_, rhoSin_, out.RaRad, out.DecRad,
                          out.AzimuthDeg, out.ElevationDeg);
    return out;
}

}  // namespace kelvo
