// The radio sky of a place: how bright a calibrator is at the observing
// frequency, what the station's dish makes of it, how far the Sun, the Moon
// and the geostationary belt are, and where a spectral line falls on the
// sky. No Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "OfDate.h"
#include "Place.h"
#include "StationSettings.h"

namespace kelvo {

// A rest frequency by name ("HI", "OH1612", "OH1665", "OH1667", "OH1720",
// ignoring case) or as a number of MHz; none when it is neither.
std::optional<double> RestFrequencyOf(std::string_view text);

// Boltzmann's constant (J/K, SI exact) and the jansky (W m^-2 Hz^-1).
inline constexpr double BoltzmannJPerK = 1.380649e-23;
inline constexpr double JanskyWPerM2Hz = 1e-26;

// A flux-density scale: log10 S[Jy] = sum a_i (log10 nu[GHz])^i within its
// frequencies.
struct FluxScale {
    const char* Name;       // "3C286"
    const char* Reference;  // "Perley & Butler 2017"
    double MinGhz, MaxGhz;
    int Terms;
    double A[6];
    // A fading source: the epoch of the polynomial (Julian year) and the
    // secular decrease (Baars et al. 1977) applied from it.
    bool Fades = false;
    double EpochYear = 0.0;
};

// The scale of a source by name (the names observers type: "3C 286",
// "Cas A", "Crab", "M87", ...; spaces and case ignored); null if none.
const FluxScale* FluxScaleFor(std::string_view name);

// A source's own flux density: a fixed value at a frequency with a spectral
// index (S = S0 (nu/nu0)^alpha), or a scale's name (a catalogue entry).
struct OwnFlux {
    double Jy = 0.0, AtMhz = 0.0, Index = 0.0;
    std::string Scale;  // when set, the named scale instead
    double SizeArcmin = 0.0;  // the source's size (0: a point)
};

struct FluxDensity {
    std::optional<double> Jy;        // at the frequency and date; none: Why says
    std::optional<double> UnfadedJy; // a fading source: the polynomial's own value
    std::string Scale;               // "Perley & Butler 2017 (3C286)", "catalogue"
    std::optional<double> EpochYear; // of a fading source's polynomial
    double FadePerCentPerYear = 0.0;
    std::string Why;                 // no value: why
};

// The flux density of scale at frequencyMhz at the Julian Date ut (the
// date matters for a fading source). Perley & Butler 2017 (ApJS 230, 7),
// Table 6 and eq. 1; Cas A carried from the polynomial's epoch at the rate
// of Baars et al. 1977 (A&A 61, 99): 0.97 - 0.30 log10 nu[GHz] per cent a
// year.
FluxDensity FluxOf(const FluxScale& scale, double frequencyMhz, double ut);
// A source's own flux: a scale by name, or S0 (nu/nu0)^alpha.
FluxDensity FluxOf(const OwnFlux& own, double frequencyMhz, double ut);

// What the dish makes of a source of flux density jy (NaN: unknown).
struct DishResponse {
    double HpbwDeg;             // half-power beam width, 70 lambda/D degrees
    double EffectiveAreaM2;     // aperture efficiency x pi D^2 / 4
    double AntennaTemperatureK; // S A_e / 2k, diluted for a source larger than the beam
    double Snr;                 // T_A / T_sys sqrt(B t)
    double IntegrationForSnr5S; // t for S/N 5: (5 T_sys / T_A)^2 / B
    bool Diluted = false;       // the source is larger than a tenth of the beam
    double DilutionFactor = 1.0;  // HPBW^2 / (HPBW^2 + size^2), a Gaussian source
};
DishResponse DishResponseOf(const ReceiverSettings& receiver, double jy, double sizeArcmin = 0.0);

// The angle between two directions given by longitude-like and
// latitude-like angles (radians): the Vincenty form, exact at all angles.
double AngleBetweenRad(double lon1, double lat1, double lon2, double lat2);

// The angle (degrees) from a place to the nearest point of the
// geostationary belt (radius 42164.17 km in the equator's plane) that is
// above the horizon of the site; NaN where none is (beyond 81.3 deg of
// latitude). The place's apparent right ascension and declination of date
// and sidereal time give its direction; the belt's points are seen from the
// site's geocentric position (WGS84).
double GeostationaryDistanceDeg(const Place& place, const Site& site);

// The sky (topocentric) frequency of a line of rest frequency restMhz
// emitted by gas at vlsrKms (positive away) relative to the LSR, seen with
// the velocity correction lsrCorrectionKms (LsrCorrectionOf): the gas
// recedes from the site at v = vlsr - correction, and the frequency is
// rest sqrt((1 - v/c) / (1 + v/c)) (the relativistic Doppler factor of the
// line-of-sight velocity).
double SkyFrequencyMhz(double restMhz, double vlsrKms, double lsrCorrectionKms);
// The LSR velocity (km/s, positive away) of a line of rest frequency
// restMhz seen at skyMhz: the inverse of SkyFrequencyMhz.
double LsrVelocityOf(double restMhz, double skyMhz, double lsrCorrectionKms);

// Everything of the radio sky at one place and instant.
struct RadioSky {
    double FrequencyMhz = HydrogenLineMhz;  // the observing frequency
    double IntegrationS = 0.0;              // the receiver's integration time
    FluxDensity Flux;
    DishResponse Dish{};
    double SunDistanceDeg = 0.0, MoonDistanceDeg = 0.0, GeoDistanceDeg = 0.0;
    double SunAvoidDeg = 0.0;   // SunAvoidHpbw half-power beam widths
    bool NearSun = false;       // within SunAvoidDeg (not for the Sun itself)
    bool SunUp = false;         // the Sun above the horizon (elevation, refraction included, > 0):
                                // only then is being near it a danger to the receiver
    double RestFrequencyMhz = HydrogenLineMhz, VlsrKms = 0.0;
    double LsrCorrectionKms = 0.0;
    double SkyFrequencyMhz = 0.0;
    double SkyFrequencyDriftHzPerH = 0.0;
};

// The LSR correction (km/s, LsrCorrectionOf's total) toward ra, dec
// (radians, ICRS) from site at the Julian Date of UT ut; slow: a sweep whose
// fits give the slow parts (null: ERFA's series).
double LsrTotalKms(double ra, double dec, const Site& site, double ut, OfDateSweep* slow);

// A fixed source's LSR correction (km/s) now and an hour later, known to
// the caller (rows at steps that divide the hour reuse the later one).
struct KnownLsr {
    double Now, HourLater;
};

// The radio sky of request's source (its place of date, place; the Sun's
// and the Moon's of date at the same instant), its name for the flux scale,
// own: a catalogue entry's flux; slow: a sweep whose fits give the slow
// parts of the LSR correction (rows of many instants; null: ERFA's series
// at each call); known: a fixed source's correction given.
RadioSky RadioSkyOf(const PlaceRequest& request, const Place& place, const Place& sun,
                    const Place& moon, const ReceiverSettings& receiver,
                    std::string_view sourceName, const std::optional<OwnFlux>& own,
                    OfDateSweep* slow = nullptr, const KnownLsr* known = nullptr);
// The requests of the Sun (on its terms, loaded once by the caller) and of
// the Moon of date for request's site.
PlaceRequest SunRequestOf(const PlaceRequest& request, const PlanetTerms& sunTerms);
PlaceRequest MoonRequestOf(const PlaceRequest& request);

// The radio sky of request's source (its place of date at the Julian Date
// of UT ut): its name for the flux scale, own: a catalogue entry's flux;
// sunTerms: the Sun's planetary terms, loaded once by the caller.
RadioSky RadioSkyAt(const PlaceRequest& request, double ut, const ReceiverSettings& receiver,
                    std::string_view sourceName, const std::optional<OwnFlux>& own,
                    const PlanetTerms& sunTerms);

// A closest approach of a source to the Sun within the avoidance angle.
struct SunApproach {
    double Ut;           // Julian Date of UT, to 0.1 s
    double DistanceDeg;  // from the Sun then
    double AzimuthDeg, ElevationDeg;  // the source's place of date then
};

// The closest approaches to the Sun of request's source between the Julian
// Dates of UT from and to at which it comes within avoidDeg of the Sun:
// the distance (places of date) sampled each minute, each minimum narrowed
// by golden-section search to 0.1 s. None for the Sun itself.
std::vector<SunApproach> SunApproaches(const PlaceRequest& request, double from, double to,
                                       double avoidDeg, const PlanetTerms& sunTerms);

// The radio readouts as lines of text (UTF-8): the flux density (and its
// fading), the dish, the distances to the Sun (too near: said), the Moon
// and the geostationary belt, the line's sky frequency.
std::vector<std::string> RadioSkyLines(const RadioSky& radio);

}  // namespace kelvo
