#include "SkySim.h"

#include <erfa.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "Galactic.h"
#include "RadioSky.h"
#include "Sources.h"

namespace kelvo {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kJanskyPerSfu = 1e4;  // 1 solar flux unit = 1e-22 W m^-2 Hz^-1

// The calibrators of the flux table bright enough for a small dish, at
// their places of the object menu (the 3C sources of a few janskys give a
// small dish hundredths of a kelvin and are left out).
constexpr const char* kSkyCalibrators[] = {"Cas A", "Cyg A", "Tau A", "Vir A"};

// The station's dish (station.toml's keys) as the simulated sky's settings give it.
ReceiverSettings DishOf(const SkySettings& s, double freqMhz) {
    ReceiverSettings r;
    r.FrequencyMhz = freqMhz;
    r.DishDiameterM = s.DishM;
    r.ApertureEfficiency = s.Efficiency;
    return r;
}

// Observed azimuth and elevation (degrees, no refraction) of an ICRS
// direction (radians) at ut from the site.
void ObservedOf(double ra, double dec, double ut, const SkySettings& s, double& az, double& el) {
    double aob, zob, hob, dob, rob, eo;
    const double day = std::floor(ut - 0.5) + 0.5;
    eraAtco13(ra, dec, 0.0, 0.0, 0.0, 0.0, day, ut - day, 0.0, s.LongitudeEastDeg * kDeg,
              s.LatitudeDeg * kDeg, s.HeightM, 0.0, 0.0, 0.0, 0.0, 0.0, 0.21, &aob, &zob, &hob,
              &dob, &rob, &eo);
    az = aob / kDeg;
    el = 90.0 - zob / kDeg;
}

// The ICRS direction (radians) seen at observed azimuth and elevation.
void IcrsOf(double az, double el, double ut, const SkySettings& s, double& ra, double& dec) {
    const double day = std::floor(ut - 0.5) + 0.5;
    eraAtoi13("A", az * kDeg, (90.0 - el) * kDeg, day, ut - day, 0.0, s.LongitudeEastDeg * kDeg,
              s.LatitudeDeg * kDeg, s.HeightM, 0.0, 0.0, 0.0, 0.0, 0.0, 0.21, &ra, &dec);
}

}  // namespace

double SkyBeamDeg(const SkySettings& s, double freqMhz) {
    if (s.HpbwDeg) return *s.HpbwDeg;
    return DishResponseOf(DishOf(s, freqMhz), 0.0, 0.0).HpbwDeg;
}

double SkyLineTemperature(double lDeg, double bDeg, double vKms) {
    constexpr double r0 = GalacticCentreKpc, v0 = GalacticRotationKms, ds = 0.05, spin = 120.0, sigma = 8.0;
    const double l = lDeg * kDeg, b = bDeg * kDeg;
    double front = 0.0, tb = 0.0;
    for (double s = 0.5 * ds; s < 25.0; s += ds) {
        const double x = s * std::cos(b), z = s * std::sin(b);
        const double r = std::sqrt(r0 * r0 + x * x - 2.0 * r0 * x * std::cos(l));
        if (r < 3.0) continue;
        const double n = std::exp(-(r - r0) / 3.0) * std::exp(-std::fabs(z) / 0.15);
        if (n < 1e-6) continue;
        const double vr = v0 * (r0 / r - 1.0) * std::sin(l) * std::cos(b);
        const double u = (vKms - vr) / sigma;
        if (std::fabs(u) > 6.0) continue;
        const double dtau = 5.0 * n * ds * std::exp(-0.5 * u * u);
        tb += spin * (1.0 - std::exp(-dtau)) * std::exp(-front);
        front += dtau;
    }
    return tb;
}

SkyView SkyTemperatures(const SkySettings& s, const SkyDirection& d, double ut, double centreHz,
                        double rateHz, int channels) {
    SkyView v;
    double ra = 0.0, dec = 0.0;
    if (d.Galactic) {
        eraG2icrs(d.A * kDeg, d.B * kDeg, &ra, &dec);
        ObservedOf(ra, dec, ut, s, v.AzDeg, v.ElDeg);
        v.LDeg = d.A;
        v.BDeg = d.B;
    } else {
        // Where the dish really points: the rotator's reading with the
        // mount's error.
        v.AzDeg = d.A + s.PointingErrorAzDeg;
        v.ElDeg = std::clamp(d.B + s.PointingErrorElDeg, -90.0, 90.0);
        IcrsOf(v.AzDeg, v.ElDeg, ut, s, ra, dec);
        double l, b;
        eraIcrs2g(ra, dec, &l, &b);
        v.LDeg = l / kDeg;
        v.BDeg = b / kDeg;
    }
    const double freqMhz = centreHz / 1e6;
    // The continuum.
    const double sky = 2.7 + 25.2 * std::pow(freqMhz / 408.0, -2.75) *
                                 (1.0 + 4.0 * std::exp(-std::fabs(v.BDeg) / 5.0));
    const double ground = v.ElDeg >= 10.0 ? 0.0 : v.ElDeg <= 0.0 ? s.GroundK : s.GroundK * (10.0 - v.ElDeg) / 10.0;
    // The Sun: geocentric, from the Earth's heliocentric place (ERFA
    // eraEpv00; light time and aberration are below the beam's concern).
    double pvh[2][3], pvb[2][3];
    eraEpv00(ut, 69.0 / 86400.0, pvh, pvb);
    double sun[3] = {-pvh[0][0], -pvh[0][1], -pvh[0][2]};
    double sunRa, sunDec, sunAz, sunEl;
    eraC2s(sun, &sunRa, &sunDec);
    ObservedOf(eraAnp(sunRa), sunDec, ut, s, sunAz, sunEl);
    v.SunOffsetDeg = eraSeps(v.AzDeg * kDeg, v.ElDeg * kDeg, sunAz * kDeg, sunEl * kDeg) / kDeg;
    const double beam = SkyBeamDeg(s, freqMhz);
    // A point source's antenna temperature through the dish (DishResponseOf).
    const double sunPeakK = DishResponseOf(DishOf(s, freqMhz), s.SunSfu * kJanskyPerSfu, 0.0).AntennaTemperatureK;
    const double sunK = sunEl > -1.0 ? sunPeakK * std::exp(-4.0 * std::log(2.0) * v.SunOffsetDeg *
                                                           v.SunOffsetDeg / (beam * beam))
                                     : 0.0;
    // The flux table's strong calibrators, each through the same beam.
    double calibratorsK = 0.0;
    for (const char* name : kSkyCalibrators) {
        const SourceEntry* where = FindSource(name);
        const FluxScale* scale = FluxScaleFor(name);
        if (!where || !scale) continue;
        const double offset = eraSeps(ra, dec, where->RaDeg * kDeg, where->DecDeg * kDeg) / kDeg;
        if (offset > 5.0 * beam) continue;
        const FluxDensity flux = FluxOf(*scale, freqMhz, ut);
        if (!flux.Jy) continue;
        calibratorsK += DishResponseOf(DishOf(s, freqMhz), *flux.Jy, 0.0).AntennaTemperatureK *
                        std::exp(-4.0 * std::log(2.0) * offset * offset / (beam * beam));
    }
    v.ContinuumK = s.TrxK + sky + ground + sunK + calibratorsK;
    // The line at each channel's sky frequency: its LSR velocity through
    // the LSR correction toward the direction, then the Galaxy's profile
    // (on a 0.5 km/s grid).
    v.ChannelK.assign(static_cast<std::size_t>(channels), v.ContinuumK);
    const double correction = LsrCorrectionOf(ra, dec, -s.LongitudeEastDeg, s.LatitudeDeg, s.HeightM, ut).Total;
    const double lowMhz = (centreHz - rateHz / 2.0) / 1e6, highMhz = (centreHz + rateHz / 2.0) / 1e6;
    if (lowMhz > HiRestMhz + 5.0 || highMhz < HiRestMhz - 5.0) return v;
    std::vector<double> profile;
    const double vMin = -450.0, step = 0.5;
    for (double vel = vMin; vel <= 450.0; vel += step)
        profile.push_back(SkyLineTemperature(v.LDeg, v.BDeg, vel));
    for (int i = 0; i < channels; ++i) {
        const double f = (centreHz + (i - channels / 2) * rateHz / channels) / 1e6;
        const double vel = LsrVelocityOf(HiRestMhz, f, correction);
        const double at = (vel - vMin) / step;
        if (at < 0.0 || at >= static_cast<double>(profile.size() - 1)) continue;
        const std::size_t k = static_cast<std::size_t>(at);
        const double w = at - static_cast<double>(k);
        v.ChannelK[static_cast<std::size_t>(i)] += (1.0 - w) * profile[k] + w * profile[k + 1];
    }
    return v;
}

struct SkyNoise::Plan {
    fftwf_complex* Buffer = nullptr;
    fftwf_plan Backward = nullptr;
};

SkyNoise::SkyNoise(int channels, std::uint64_t seed)
    : n_(channels), state_(seed | 1), used_(static_cast<std::size_t>(channels)), plan_(new Plan) {
    std::mt19937_64 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    table_.resize(1 << 16);
    for (float& g : table_) g = normal(random);
    block_.resize(static_cast<std::size_t>(n_));
    MakeFftwThreadSafe();  // (planned on the device's thread)
    plan_->Buffer = fftwf_alloc_complex(static_cast<std::size_t>(n_));
    plan_->Backward = fftwf_plan_dft_1d(n_, plan_->Buffer, plan_->Buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
}

SkyNoise::~SkyNoise() {
    fftwf_destroy_plan(plan_->Backward);
    fftwf_free(plan_->Buffer);
    delete plan_;
}

float SkyNoise::Gaussian() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // Two table deviates summed and scaled: a smoother distribution than one.
    return (table_[state_ & 0xFFFF] + table_[(state_ >> 16) & 0xFFFF]) * 0.70710678f;
}

void SkyNoise::Fill(Sample* out, std::size_t count, const std::vector<double>& kelvins, double gainDb) {
    const std::size_t n = static_cast<std::size_t>(n_);
    const double perKelvin = 1e-3 * std::pow(10.0, gainDb / 10.0);
    while (count > 0) {
        if (used_ == n) {
            auto* buffer = reinterpret_cast<Sample*>(plan_->Buffer);
            const std::size_t half = (n + 1) / 2;
            for (std::size_t i = 0; i < n; ++i) {
                const double power = kelvins[std::min(i, kelvins.size() - 1)] * perKelvin;
                const float a = static_cast<float>(std::sqrt(power / 2.0 / static_cast<double>(n)));
                buffer[(i + half) % n] = Sample(a * Gaussian(), a * Gaussian());
            }
            fftwf_execute(plan_->Backward);
            std::copy(buffer, buffer + n, block_.begin());
            used_ = 0;
        }
        const std::size_t take = std::min(count, n - used_);
        std::copy(block_.begin() + static_cast<std::ptrdiff_t>(used_),
                  block_.begin() + static_cast<std::ptrdiff_t>(used_ + take), out);
        out += take;
        count -= take;
        used_ += take;
    }
}

}  // namespace kelvo
