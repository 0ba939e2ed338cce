// Many places of one source from one site: a range of instants, a rise and
// set search, a table. The drivers' numbers, within 0.001", at a fraction of
// their cost.
//
// The planetary terms are read once. A body's geocentric apparent place (its
// direction, its distance) and the equation of the equinoxes vary slowly;
// they are computed by the drivers' own steps (DriverSteps.h) at the
// Chebyshev nodes of spans of one day of UT (or of more, asked for: a
// planet's rows and events take eight) and interpolated there (as the large
// numerical ephemerides store their series); each instant then goes through
// the drivers' sidereal time, parallax, horizontal place and refraction as a
// driver call does. Spans begin at 0h UT, where leap seconds are inserted,
// and end at the jumps of Meeus' Delta T; each fit is checked at the span's
// midpoint against the drivers and the span halved when it is off by more
// than 2e-5". A fixed source of date goes through the of-date chain at
// every instant, its slow parts fitted over eight days (OfDateSweep).
#pragma once

#include <array>
#include <vector>

#include "Chebyshev.h"
#include "Ephemeris.h"
#include "OfDate.h"
#include "Place.h"
#include "PlanetTerms.h"

namespace kelvo {

class Sweep {
public:
    // request: the site and source (ZoneHours is not used: instants are
    // UT); a planet's terms are those of request.Loaded, or read once from
    // request.Terms (null: the working directory, messages on standard
    // output). stepDays: the expected distance between instants; beyond two
    // hours every instant is a driver computation.
    // spanDays: the longest span of a fit (whole days; a body's place of date
    // keeps to one day, where leap seconds may fall).
    explicit Sweep(const PlaceRequest& request, double stepDays = 0.0, double spanDays = 1.0);

    // Whether the places can be trusted (planetary terms present and sound).
    const PlaceStatus& Status() const { return status_; }

    // The place at the Julian Date of UT ut (its JulianDate, of a clock
    // reading, is NaN).
    Place At(double ut);

    // Nodes per span; the fitted functions: x, y, z of the direction, the
    // distance and the equation of the equinoxes.
    static constexpr int Nodes = 12;
    static constexpr int Functions = 5;

private:
    using Span = ChebyshevSpan<Nodes, Functions>;
    // The drivers' slow part at ut: the five functions.
    std::array<double, Functions> Slow(double ut) const;
    const Span& SpanAt(double ut);
    bool Fit(double start, double end, Span& span) const;

    PlaceRequest request_;
    bool direct_;
    PlanetTerms terms_;
    PlaceStatus status_;
    double rhoCos_ = 0.0, rhoSin_ = 0.0;
    HorizonTrig fixedTrig_{};  // a fixed source's direction and the site's latitude
    KeptSpans<Span, 4> spans_;  // the last few spans used
    OfDateSweep ofDate_;       // a fixed source of date: its fitted slow parts
    double spanDays_ = 1.0;
};

}  // namespace kelvo
