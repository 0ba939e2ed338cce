#include "RadioSky.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstdio>
#include <set>

#include "Constants.h"
#include "Galactic.h"
#include "OfDate.h"
#include "Minimum.h"
#include "Sweep.h"

namespace kelvo {

namespace {

constexpr double kLightKms = 299792.458;      // km/s
constexpr double kLightMs = 299792458.0;      // m/s
constexpr double kBoltzmann = BoltzmannJPerK;
constexpr double kJansky = JanskyWPerM2Hz;
constexpr double kJulianYear = 365.25;        // days
constexpr double kJ2000 = 2451545.0;
constexpr double kGeoRadiusKm = 42164.17;     // the geostationary orbit's radius
constexpr double kWgs84A = 6378.137;          // km
constexpr double kWgs84F = 1.0 / 298.257223563;

// Perley & Butler 2017, ApJS 230, 7, Table 6 (the 3C calibrators, 50 MHz
// to 50 GHz) and the four strong sources (Section 5, each over the
// frequencies its fit holds): log10 S[Jy] = sum a_i (log10 nu[GHz])^i. Cas
// A's polynomial is taken as of 2015.5, the time of the measurements it
// fits, and faded from there (Baars et al. 1977).
constexpr FluxScale kScales[] = {
    {"3C48", "Perley & Butler 2017", 0.05, 50.0, 4, {1.3253, -0.7553, -0.1914, 0.0498}},
    {"3C147", "Perley & Butler 2017", 0.05, 50.0, 6,
     {1.4516, -0.6961, -0.2007, 0.0640, -0.0464, 0.0289}},
    {"3C196", "Perley & Butler 2017", 0.05, 50.0, 5, {1.2872, -0.8530, -0.1534, -0.0200, 0.0201}},
    {"3C286", "Perley & Butler 2017", 0.05, 50.0, 4, {1.2481, -0.4507, -0.1798, 0.0357}},
    {"3C295", "Perley & Butler 2017", 0.05, 50.0, 5, {1.4701, -0.7658, -0.2780, -0.0347, 0.0399}},
    {"Cyg A", "Perley & Butler 2017", 0.05, 12.0, 5, {3.3498, -1.0022, -0.2246, 0.0227, 0.0425}},
    {"Tau A", "Perley & Butler 2017", 0.05, 4.0, 4, {2.9516, -0.2173, -0.0473, -0.0674}},
    {"Vir A", "Perley & Butler 2017", 0.05, 3.0, 3, {2.4466, -0.8116, -0.0483}},
    {"Cas A", "Perley & Butler 2017", 0.2, 4.0, 4, {3.3584, -0.7518, -0.0347, -0.0705}, true,
     2015.5},
};

// The names observers type for each scale's source, without spaces, in
// upper case.
struct ScaleName {
    const char* Name;
    int Scale;
};
constexpr ScaleName kScaleNames[] = {
    {"3C48", 0},         {"3C147", 1},    {"3C196", 2},   {"3C286", 3},   {"3C295", 4},
    {"CYGA", 5},         {"CYGNUSA", 5},  {"3C405", 5},   {"TAUA", 6},    {"TAURUSA", 6},
    {"CRAB", 6},         {"CRABNEBULA", 6}, {"M1", 6},    {"3C144", 6},   {"VIRA", 7},
    {"VIRGOA", 7},       {"M87", 7},      {"3C274", 7},   {"CASA", 8},    {"CASSIOPEIAA", 8},
    {"3C461", 8},         {"CASSA", 8},    {"CYGNA", 5},
};

std::string Squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '_' && c != '-')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Cas A's secular decrease, per cent a year at nu GHz (Baars et al. 1977).
double FadePerCent(double ghz) { return 0.97 - 0.30 * std::log10(ghz); }

double JulianYear(double ut) { return 2000.0 + (ut - kJ2000) / kJulianYear; }

}  // namespace

std::optional<double> RestFrequencyOf(std::string_view text) {
    const std::string k = Squeezed(text);
    constexpr struct {
        const char* Name;
        double Mhz;
    } lines[] = {{"HI", HydrogenLineMhz}, {"H", HydrogenLineMhz}, {"OH1612", 1612.231},
                 {"OH1665", 1665.4018},   {"OH1667", 1667.3590},   {"OH1720", 1720.5300}};
    for (const auto& l : lines)
        if (k == l.Name) return l.Mhz;
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v) || v < 1.0 || v > 1e6)
        return std::nullopt;
    return v;
}

const FluxScale* FluxScaleFor(std::string_view name) {
    // (Rows ask for the same name at every instant: the last answer kept.)
    thread_local std::string lastName;
    thread_local const FluxScale* last = nullptr;
    thread_local bool asked = false;
    if (asked && name == lastName) return last;
    const std::string k = Squeezed(name);
    last = nullptr;
    for (const ScaleName& n : kScaleNames)
        if (k == n.Name) last = &kScales[n.Scale];
    lastName = name;
    asked = true;
    return last;
}

FluxDensity FluxOf(const FluxScale& scale, double frequencyMhz, double ut) {
    FluxDensity out;
    out.Scale = std::string(scale.Reference) + " (" + scale.Name + ")";
    const double ghz = frequencyMhz / 1000.0;
    if (!(ghz >= scale.MinGhz && ghz <= scale.MaxGhz)) {
        char text[120];
        std::snprintf(text, sizeof text, "%s's scale holds from %g to %g GHz, not at %g GHz",
                      scale.Name, scale.MinGhz, scale.MaxGhz, ghz);
        out.Why = text;
        return out;
    }
    const double x = std::log10(ghz);
    double logS = 0.0;
    for (int i = scale.Terms - 1; i >= 0; --i) logS = logS * x + scale.A[i];
    const double s = std::pow(10.0, logS);
    out.Jy = s;
    if (scale.Fades) {
        out.UnfadedJy = s;
        out.EpochYear = scale.EpochYear;
        out.FadePerCentPerYear = FadePerCent(ghz);
        out.Jy = s * std::pow(1.0 - out.FadePerCentPerYear / 100.0,
                              JulianYear(ut) - scale.EpochYear);
    }
    return out;
}

FluxDensity FluxOf(const OwnFlux& own, double frequencyMhz, double ut) {
    if (!own.Scale.empty()) {
        if (const FluxScale* s = FluxScaleFor(own.Scale)) return FluxOf(*s, frequencyMhz, ut);
        FluxDensity out;
        out.Why = "no flux scale \"" + own.Scale + "\"";
        return out;
    }
    FluxDensity out;
    out.Scale = "catalogue";
    if (!(own.Jy > 0.0 && own.AtMhz > 0.0)) {
        out.Why = "no flux density in the catalogue";
        return out;
    }
    out.Jy = own.Jy * std::pow(frequencyMhz / own.AtMhz, own.Index);
    return out;
}

DishResponse DishResponseOf(const ReceiverSettings& r, double jy, double sizeArcmin) {
    DishResponse d{};
    const double lambda = kLightMs / (r.FrequencyMhz * 1e6);
    d.HpbwDeg = 70.0 * lambda / r.DishDiameterM;
    d.EffectiveAreaM2 = r.ApertureEfficiency * Pi * r.DishDiameterM * r.DishDiameterM / 4.0;
    const double beamArcmin = d.HpbwDeg * 60.0;
    d.Diluted = sizeArcmin > 0.1 * beamArcmin;
    d.DilutionFactor = beamArcmin * beamArcmin / (beamArcmin * beamArcmin + sizeArcmin * sizeArcmin);
    d.AntennaTemperatureK = jy * kJansky * d.EffectiveAreaM2 / (2.0 * kBoltzmann) * d.DilutionFactor;
    d.Snr = d.AntennaTemperatureK / r.SystemTemperatureK * std::sqrt(r.BandwidthHz * r.IntegrationS);
    const double ratio = 5.0 * r.SystemTemperatureK / d.AntennaTemperatureK;
    d.IntegrationForSnr5S = ratio * ratio / r.BandwidthHz;
    return d;
}

double AngleBetweenRad(double lon1, double lat1, double lon2, double lat2) {
    const double dl = lon2 - lon1;
    const double a = std::cos(lat2) * std::sin(dl);
    const double b = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dl);
    const double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(dl);
    return std::atan2(std::hypot(a, b), c);
}

namespace {

// The geostationary belt as a site sees it: its place (km, WGS84), the arc
// of Earth longitudes above its horizon (psi +- halfArc) and the unit
// vectors from the site to the arc's samples (both ends among them), kept
// while the site stays.
constexpr int kBeltSamples = 180;
struct BeltView {
    double Key[3] = {NAN, NAN, NAN};  // the site: longitude west, latitude, height
    bool Visible = false;
    double Sx = 0.0, Sy = 0.0, Sz = 0.0, Psi = 0.0, HalfArc = 0.0, Step = 0.0;
    std::array<std::array<double, 3>, kBeltSamples + 1> Unit{};
};

// The unit vector from the site to the belt's point at Earth longitude l.
std::array<double, 3> BeltPointSeen(const BeltView& belt, double l) {
    const double v[3] = {kGeoRadiusKm * std::cos(l) - belt.Sx, kGeoRadiusKm * std::sin(l) - belt.Sy, -belt.Sz};
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / r, v[1] / r, v[2] / r};
}

const BeltView& BeltSeenFrom(const Site& site) {
    thread_local BeltView view;
    if (view.Key[0] == site.LongitudeWestDeg && view.Key[1] == site.LatitudeDeg && view.Key[2] == site.HeightM)
        return view;
    view = BeltView{};
    view.Key[0] = site.LongitudeWestDeg;
    view.Key[1] = site.LatitudeDeg;
    view.Key[2] = site.HeightM;
    const double phi = site.LatitudeDeg * DegToRad;
    const double lambda = -site.LongitudeWestDeg * DegToRad;  // east
    const double e2 = kWgs84F * (2.0 - kWgs84F);
    const double n = kWgs84A / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double h = site.HeightM / 1000.0;
    view.Sx = (n + h) * std::cos(phi) * std::cos(lambda);
    view.Sy = (n + h) * std::cos(phi) * std::sin(lambda);
    view.Sz = (n * (1.0 - e2) + h) * std::sin(phi);
    const double up[3] = {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
    // The belt's points above the horizon form one arc of Earth longitudes
    // l about the site's own: R (up_x cos l + up_y sin l) > site . up, that
    // is cos(l - psi) > (site . up) / (R |up_xy|).
    const double siteUp = view.Sx * up[0] + view.Sy * up[1] + view.Sz * up[2];
    const double reach = kGeoRadiusKm * std::hypot(up[0], up[1]);
    if (!(siteUp < reach)) return view;  // beyond 81.3 degrees of latitude
    view.Visible = true;
    view.Psi = std::atan2(up[1], up[0]);
    view.HalfArc = std::acos(siteUp / reach);
    view.Step = 2.0 * view.HalfArc / kBeltSamples;
    for (int i = 0; i <= kBeltSamples; ++i) {
        const double l = i == kBeltSamples ? view.Psi + view.HalfArc : view.Psi - view.HalfArc + i * view.Step;
        view.Unit[static_cast<std::size_t>(i)] = BeltPointSeen(view, l);
    }
    return view;
}

// The first and second derivatives (per radian of Earth longitude) at l of
// the cosine between the unit vector d and the direction from the site to
// the belt's point at Earth longitude l, in closed form: with P the vector
// from the site to the point, the cosine is (P . d) / |P|.
void BeltCosineSlopes(const BeltView& belt, const double d[3], double l, double& g1, double& g2) {
    const double c = std::cos(l), s = std::sin(l), r = kGeoRadiusKm;
    const double p[3] = {r * c - belt.Sx, r * s - belt.Sy, -belt.Sz};
    const double b = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double a = p[0] * d[0] + p[1] * d[1] + p[2] * d[2];
    const double a1 = -r * s * d[0] + r * c * d[1];  // P' = (-r sin l, r cos l, 0)
    const double a2 = -r * c * d[0] - r * s * d[1];  // P'' = (-r cos l, -r sin l, 0)
    const double b1 = (-p[0] * r * s + p[1] * r * c) / b;
    const double b2 = (r * r - p[0] * r * c - p[1] * r * s - b1 * b1) / b;
    g1 = (a1 - a * b1 / b) / b;
    g2 = (a2 - 2.0 * a1 * b1 / b - a * b2 / b + 2.0 * a * b1 * b1 / (b * b)) / b;
}

// The Earth longitude in [lo, hi] (radians) of the belt's point whose
// direction from the site has the largest cosine with d, by Newton's method
// on the cosine's derivative from l; none where a step leaves the bracket,
// the cosine is not concave there, or eight steps do not settle to 1e-12.
std::optional<double> BeltCosineMaximum(const BeltView& belt, const double d[3], double l,
                                        double lo, double hi) {
    for (int step = 0; step < 8; ++step) {
        double g1 = 0.0, g2 = 0.0;
        BeltCosineSlopes(belt, d, l, g1, g2);
        if (!(g2 < 0.0)) return std::nullopt;
        const double next = l - g1 / g2;
        if (!(next >= lo && next <= hi)) return std::nullopt;
        if (std::fabs(next - l) < 1e-12) return next;
        l = next;
    }
    return std::nullopt;
}

}  // namespace

double GeostationaryDistanceDeg(const Place& place, const Site& site) {
    const BeltView& belt = BeltSeenFrom(site);
    if (!belt.Visible) return std::nan("");
    // The place's direction in the Earth's frame: its Earth longitude is
    // the site's east longitude less its local hour angle.
    const double hourAngle = place.LstRad - place.RaRad;
    const double lon = -site.LongitudeWestDeg * DegToRad - hourAngle;
    const double d[3] = {std::cos(place.DecRad) * std::cos(lon), std::cos(place.DecRad) * std::sin(lon),
                         std::sin(place.DecRad)};
    auto dotWith = [&](const std::array<double, 3>& u) { return u[0] * d[0] + u[1] * d[1] + u[2] * d[2]; };
    auto angleTo = [&](const std::array<double, 3>& u) {
        const double cx = u[1] * d[2] - u[2] * d[1], cy = u[2] * d[0] - u[0] * d[2], cz = u[0] * d[1] - u[1] * d[0];
        return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dotWith(u));
    };
    // The angle to the belt's point at Earth longitude l.
    auto angle = [&](double l) { return angleTo(BeltPointSeen(belt, l)); };
    // The nearest sample (the largest cosine: the smallest angle), refined
    // by golden-section search to 1e-9 rad between its neighbours; an end
    // of the arc, on the horizon, stays a candidate of its own.
    int bestI = 0;
    double bestDot = -2.0;
    for (int i = 0; i <= kBeltSamples; ++i) {
        const double dot = dotWith(belt.Unit[static_cast<std::size_t>(i)]);
        if (dot > bestDot) {
            bestDot = dot;
            bestI = i;
        }
    }
    double best = angleTo(belt.Unit[static_cast<std::size_t>(bestI)]);
    const double first = belt.Psi - belt.HalfArc;
    // (The nearest sample an end: the minimum may lie just inside it.)
    const double lo = bestI == 0 ? first
                      : bestI == kBeltSamples ? belt.Psi + belt.HalfArc - belt.Step
                                              : first + (bestI - 1) * belt.Step;
    const double hi = bestI == 0 || bestI == kBeltSamples ? lo + belt.Step : first + (bestI + 1) * belt.Step;
    if (best < 1e-3) {
        best = std::min(best, GoldenSectionMinimum(angle, lo, hi, 1e-9).At);
    } else {
        // Clear of the belt the cosine orders the points as the angle does
        // and is smooth: Newton's steps on its derivative from the nearest
        // sample (three or four to 1e-12 rad), the golden-section search
        // where they leave the bracket or do not settle; the angle of the
        // best point at the end.
        // An end whose cosine falls into the arc is the nearest point itself.
        const bool atEnd = bestI == 0 || bestI == kBeltSamples;
        const double l0 = bestI == kBeltSamples ? belt.Psi + belt.HalfArc : first + bestI * belt.Step;
        double g1 = 0.0, g2 = 0.0;
        if (atEnd) BeltCosineSlopes(belt, d, l0, g1, g2);
        if (!atEnd || (bestI == 0 ? g1 > 0.0 : g1 < 0.0)) {
            std::optional<double> nearest = BeltCosineMaximum(belt, d, l0, lo, hi);
            if (!nearest) {
                auto cosine = [&](double l) { return -dotWith(BeltPointSeen(belt, l)); };
                nearest = GoldenSectionMinimum(cosine, lo, hi, 1e-9).X;
            }
            best = std::min(best, angle(*nearest));
        }
    }
    return best / DegToRad;
}

double SkyFrequencyMhz(double restMhz, double vlsrKms, double lsrCorrectionKms) {
    const double beta = (vlsrKms - lsrCorrectionKms) / kLightKms;
    return restMhz * std::sqrt((1.0 - beta) / (1.0 + beta));
}

double LsrVelocityOf(double restMhz, double skyMhz, double lsrCorrectionKms) {
    const double q = (skyMhz / restMhz) * (skyMhz / restMhz);
    return kLightKms * (1.0 - q) / (1.0 + q) + lsrCorrectionKms;
}

double LsrTotalKms(double ra, double dec, const Site& site, double ut, OfDateSweep* slow) {
    const Site& s = site;
    return slow ? LsrCorrectionOf(ra, dec, s.LongitudeWestDeg, s.LatitudeDeg, s.HeightM, ut, *slow).Total
                : LsrCorrectionOf(ra, dec, s.LongitudeWestDeg, s.LatitudeDeg, s.HeightM, ut).Total;
}

RadioSky RadioSkyOf(const PlaceRequest& request, const Place& place, const Place& sun,
                    const Place& moon, const ReceiverSettings& receiver,
                    std::string_view sourceName, const std::optional<OwnFlux>& own,
                    OfDateSweep* slow, const KnownLsr* known) {
    RadioSky out;
    out.FrequencyMhz = receiver.FrequencyMhz;
    out.IntegrationS = receiver.IntegrationS;
    const double ut = place.UtJd;
    // Flux density and what the dish makes of it.
    if (own && (own->Jy > 0.0 || !own->Scale.empty())) {
        out.Flux = FluxOf(*own, receiver.FrequencyMhz, ut);
    } else if (const FluxScale* s = FluxScaleFor(sourceName)) {
        out.Flux = FluxOf(*s, receiver.FrequencyMhz, ut);
    } else {
        out.Flux.Why = "no flux density known for this source";
    }
    out.Dish = DishResponseOf(receiver, out.Flux.Jy.value_or(std::nan("")),
                              own ? own->SizeArcmin : 0.0);
    // The Sun, the Moon and the geostationary belt.
    const Source& source = request.Source;
    const bool isSun = source.Kind == SourceKind::Planet && source.Planet == 0;
    const bool isMoon = source.Kind == SourceKind::Moon;
    const bool usable = place.InSky();
    auto from = [&](const Place& body) {
        return usable && body.InSky()
                   ? AngleBetweenRad(place.RaRad, place.DecRad, body.RaRad, body.DecRad) / DegToRad
                   : std::nan("");
    };
    out.SunDistanceDeg = isSun ? 0.0 : from(sun);
    out.MoonDistanceDeg = isMoon ? 0.0 : from(moon);
    out.GeoDistanceDeg = usable ? GeostationaryDistanceDeg(place, request.Site) : std::nan("");
    out.SunAvoidDeg = receiver.SunAvoidHpbw * out.Dish.HpbwDeg;
    out.NearSun = !isSun && out.SunDistanceDeg < out.SunAvoidDeg;
    out.SunUp = sun.InSky() && sun.ElevationDeg > 0.0;
    // The line on the sky.
    out.RestFrequencyMhz = receiver.RestFrequencyMhz;
    out.VlsrKms = receiver.VlsrKms;
    if (usable) {
        // A fixed source's catalogue direction; a body's astrometric one
        // (what lies behind it, as the barycentre sees it).
        const bool fixed = source.Kind == SourceKind::Fixstar;
        double ra = fixed ? source.RaRad : place.RaRad;
        double dec = fixed ? source.DecRad : place.DecRad;
        if (!fixed) {
            if (slow)
                AstrometricOfApparent(ut, ra, dec, *slow);
            else
                AstrometricOfApparent(ut, ra, dec);
        }
        const Site& s = request.Site;
        auto correction = [&](double at) { return LsrTotalKms(ra, dec, s, at, slow); };
        const bool given = known && fixed;
        out.LsrCorrectionKms = given ? known->Now : correction(ut);
        out.SkyFrequencyMhz = SkyFrequencyMhz(out.RestFrequencyMhz, out.VlsrKms, out.LsrCorrectionKms);
        const double later = SkyFrequencyMhz(out.RestFrequencyMhz, out.VlsrKms,
                                             given ? known->HourLater : correction(ut + 1.0 / 24.0));
        out.SkyFrequencyDriftHzPerH = (later - out.SkyFrequencyMhz) * 1e6;
    } else {
        out.LsrCorrectionKms = out.SkyFrequencyMhz = out.SkyFrequencyDriftHzPerH = std::nan("");
    }
    return out;
}

PlaceRequest SunRequestOf(const PlaceRequest& request, const PlanetTerms& sunTerms) {
    PlaceRequest r = request;
    r.OfDate = true;
    r.Source = Source{};
    r.Terms = nullptr;
    r.Loaded = &sunTerms;
    return r;
}

PlaceRequest MoonRequestOf(const PlaceRequest& request) {
    PlaceRequest r = request;
    r.OfDate = true;
    r.Source = Source{};
    r.Source.Kind = SourceKind::Moon;
    return r;
}

RadioSky RadioSkyAt(const PlaceRequest& request, double ut, const ReceiverSettings& receiver,
                    std::string_view sourceName, const std::optional<OwnFlux>& own,
                    const PlanetTerms& sunTerms) {
    PlaceRequest r = request;
    r.OfDate = true;
    return RadioSkyOf(r, PlaceAtUt(r, ut), PlaceAtUt(SunRequestOf(r, sunTerms), ut),
                      PlaceAtUt(MoonRequestOf(r), ut), receiver, sourceName, own);
}

std::vector<SunApproach> SunApproaches(const PlaceRequest& request, double from, double to,
                                       double avoidDeg, const PlanetTerms& sunTerms) {
    std::vector<SunApproach> out;
    if (request.Source.Kind == SourceKind::Planet && request.Source.Planet == 0) return out;
    PlaceRequest r = request;
    r.OfDate = true;
    constexpr double kMinute = 1.0 / 1440.0;
    Sweep source(r, kMinute), sun(SunRequestOf(r, sunTerms), kMinute);
    if (!source.Status().Usable || !sun.Status().Usable || IsEarth(r.Source)) return out;
    auto distance = [&](double ut) {
        const Place p = source.At(ut), s = sun.At(ut);
        return AngleBetweenRad(p.RaRad, p.DecRad, s.RaRad, s.DecRad) / DegToRad;
    };
    const int steps = static_cast<int>(std::ceil((to - from) / kMinute));
    std::vector<double> d(steps + 1);
    for (int i = 0; i <= steps; ++i) d[i] = distance(std::min(from + i * kMinute, to));
    // Minima inside the span: at its ends the distance is still falling or
    // rising, and the closest approach lies in another day.
    for (int i = 1; i < steps; ++i) {
        const bool lowest = d[i] < d[i - 1] && d[i] <= d[i + 1];
        if (!lowest || d[i] >= avoidDeg + 1.0) continue;
        const auto approach = GoldenSectionMinimum(distance, from + (i - 1) * kMinute,
                                                   std::min(to, from + (i + 1) * kMinute),
                                                   0.1 / 86400.0);
        const double ut = 0.5 * (approach.Lo + approach.Hi);
        const double closest = distance(ut);
        if (closest >= avoidDeg) continue;
        const Place p = source.At(ut);
        out.push_back({ut, closest, p.AzimuthDeg, p.ElevationDeg});
    }
    return out;
}

namespace {

std::string Fixed(double v, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

std::vector<std::string> RadioSkyLines(const RadioSky& r) {
    std::vector<std::string> lines;
    char text[300];
    if (r.Flux.Jy) {
        std::snprintf(text, sizeof text, "Flux: %.4g Jy at %.3f MHz (%s)", *r.Flux.Jy,
                      r.FrequencyMhz, r.Flux.Scale.c_str());
        lines.push_back(text);
        if (r.Flux.UnfadedJy) {
            std::snprintf(text, sizeof text, "  faded from %.1f at %.3f %%/yr: %.4g Jy unfaded",
                          *r.Flux.EpochYear, r.Flux.FadePerCentPerYear, *r.Flux.UnfadedJy);
            lines.push_back(text);
        }
        std::snprintf(text, sizeof text,
                      "Dish: HPBW %.3f\u00b0, T_A %.4g K, S/N %.4g in %g s, S/N 5 in %.3g s%s",
                      r.Dish.HpbwDeg, r.Dish.AntennaTemperatureK, r.Dish.Snr, r.IntegrationS,
                      r.Dish.IntegrationForSnr5S,
                      r.Dish.Diluted ? " (larger than the beam: diluted)" : "");
        lines.push_back(text);
    } else {
        lines.push_back("Flux: none at " + Fixed(r.FrequencyMhz, "%.3f") + " MHz (" +
                        r.Flux.Why + ")");
        std::snprintf(text, sizeof text, "Dish: HPBW %.3f\u00b0", r.Dish.HpbwDeg);
        lines.push_back(text);
    }
    std::snprintf(text, sizeof text, "Sun %.2f\u00b0%s, Moon %.2f\u00b0, geostationary belt %s",
                  r.SunDistanceDeg,
                  !r.NearSun ? "" : r.SunUp ? " (within the Sun avoidance: too near)" : " (within the Sun avoidance; the Sun is down)",
                  r.MoonDistanceDeg,
                  std::isfinite(r.GeoDistanceDeg) ? (Fixed(r.GeoDistanceDeg, "%.2f") + "\u00b0").c_str()
                                                  : "not above the horizon");
    lines.push_back(text);
    std::snprintf(text, sizeof text,
                  "Line %.6f MHz at v_LSR %+.2f km/s: sky %.6f MHz, drift %+.1f Hz/h", r.RestFrequencyMhz,
                  r.VlsrKms, r.SkyFrequencyMhz, r.SkyFrequencyDriftHzPerH);
    lines.push_back(text);
    return lines;
}

}  // namespace kelvo
