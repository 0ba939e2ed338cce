// The simulated sky: what a small dish at the station would receive, as
// complex samples. The antenna temperature of the direction observed is
//   T = trx + T_sky + T_ground + T_sun + T_cal + T_line(f)
// with
//   T_sky    2.7 K (the background) + 25.2 K (f / 408 MHz)^-2.75 (the
//            Galaxy's synchrotron emission at 408 MHz, Haslam et al. 1982's
//            mean off the plane), times 1 + 4 exp(-|b| / 5 deg) toward the
//            plane;
//   T_ground ground_k (150 K) x (10 - el) / 10 below 10 deg elevation (the
//            spill over the dish's rim), ground_k below the horizon;
//   T_sun    the Sun (sun_sfu solar flux units, 1 sfu = 1e4 Jy) through a
//            Gaussian beam of the station's half-power width: S A_e / 2k x
//            exp(-4 ln 2 theta^2 / HPBW^2);
//   T_cal    the flux table's strong calibrators (Cas A, Cyg A, Tau A,
//            Vir A at their catalogue places) through the same beam, each
//            at its flux density of the frequency and date;
//   T_line   the 21 cm line of a simple Galaxy (SkyLineTemperature) at the
//            sky frequency of each channel.
// The samples are Gaussian noise of that spectrum; their power is T x
// 10^(gain_db / 10) x 1e-3 per kelvin. Everything here is SIMULATED.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FftBank.h"

namespace kelvo {

inline constexpr double HiRestMhz = 1420.405751768;

struct SkySettings {
    double TrxK = 50.0;          // the receiver's noise
    double GroundK = 150.0;      // the ground's spill below 10 deg elevation, at the horizon
    double SunSfu = 60.0;
    double DishM = 3.0;          // its beam: 70 lambda / D unless HpbwDeg is set
    double Efficiency = 0.5;     // aperture efficiency
    std::optional<double> HpbwDeg;
    double GainDb = 0.0;
    // The site (degrees east, north; metres).
    double LongitudeEastDeg = 15.0, LatitudeDeg = 50.0, HeightM = 250.0;
    // A mount error added to the direction observed (degrees).
    double PointingErrorAzDeg = 0.0, PointingErrorElDeg = 0.0;
};

// Where the dish points: azimuth and elevation, or galactic l and b
// (degrees).
struct SkyDirection {
    bool Galactic = false;
    double A = 180.0, B = 45.0;  // az, el or l, b
};

// The beam's half-power width (degrees) of the settings at freqMhz.
double SkyBeamDeg(const SkySettings& s, double freqMhz);

// The brightness temperature (K) of the 21 cm line toward galactic (l, b)
// (degrees) at LSR velocity vKms (positive away): a flat rotation curve of
// 220 km/s with the Sun at R0 = 8.5 kpc; gas of density exp(-(R - R0) /
// 3 kpc) beyond R = 3 kpc and exp(-|z| / 0.15 kpc); spin temperature 120 K,
// velocity dispersion 8 km/s, optical depth 5 per kpc at the line's centre
// at the Sun's density; radiative transfer along the line of sight to
// 25 kpc.
double SkyLineTemperature(double lDeg, double bDeg, double vKms);

// The antenna temperature of each of n channels of width rate / n about
// centreHz, lowest first, toward direction at ut (Julian Date of UT).
// Exposes what it saw (Az, El, l, b, the Sun's offset) for the tests.
struct SkyView {
    double AzDeg = 0.0, ElDeg = 0.0, LDeg = 0.0, BDeg = 0.0;
    double SunOffsetDeg = 180.0;
    double ContinuumK = 0.0;  // everything but the line
    std::vector<double> ChannelK;
};
SkyView SkyTemperatures(const SkySettings& s, const SkyDirection& direction, double ut,
                        double centreHz, double rateHz, int channels);

// Noise of a spectrum: blocks of n samples whose power in each channel is
// the view's temperature (times the gain), drawn fast (a table of Gaussian
// deviates indexed by xorshift).
class SkyNoise {
public:
    SkyNoise(int channels, std::uint64_t seed);
    ~SkyNoise();
    // count samples (any count) of the temperatures (K per channel, lowest
    // first) at the gain's scale.
    void Fill(Sample* out, std::size_t count, const std::vector<double>& kelvins, double gainDb);

private:
    struct Plan;
    int n_;
    std::uint64_t state_;
    std::vector<float> table_;
    std::vector<Sample> block_;
    std::size_t used_;
    Plan* plan_;
    float Gaussian();
};

}  // namespace kelvo
