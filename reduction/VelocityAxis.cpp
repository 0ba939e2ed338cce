/*
 * Converts between sky frequencies and LSR velocities. A sky frequency is multiplied by the frame
 * factor to bring it to the LSR frame and divided by the rest frequency. The resulting ratio is
 * then turned into a velocity in the chosen convention. SkyFrequencyHz runs the same steps
 * backwards. The name and FITS-type functions map the three conventions to and from text.
 */
#include "VelocityAxis.h"

#include <cmath>

namespace kelvo {

namespace {

// The frequency ratio f / f0 of a velocity in a convention, and back.
double RatioOf(double vKms, VelocityConvention c) {
    // b is the velocity as a fraction of light's: at 2997.92458 km/s, b = 0.01, so the radio ratio
    // is 0.99 and the optical one 1/1.01.
    const double b = vKms / LightKms;
    switch (c) {
        case VelocityConvention::Radio: return 1.0 - b;
        case VelocityConvention::Optical: return 1.0 / (1.0 + b);
        case VelocityConvention::Relativistic: return std::sqrt((1.0 - b) / (1.0 + b));
    }
    return 1.0;
}

double VelocityOf(double ratio, VelocityConvention c) {
    switch (c) {
        case VelocityConvention::Radio: return LightKms * (1.0 - ratio);
        case VelocityConvention::Optical: return LightKms * (1.0 / ratio - 1.0);
        case VelocityConvention::Relativistic: {
            // With q = (f/f0)^2 this inverts RatioOf's square root: a ratio of 0.99 gives q =
            // 0.9801 and v = c x 0.0199/1.9801, about 0.01005 c.
            const double q = ratio * ratio;
            return LightKms * (1.0 - q) / (1.0 + q);
        }
    }
    return 0.0;
}

// The Doppler factor f_lsr / f_sky: gas at rest in the LSR is seen to
// move at -correction (LsrCorrectionOf's sign), so its sky frequency is
// f0 sqrt((1 + b) / (1 - b)); the factor undoes that, exactly.
double FrameFactor(double lsrCorrectionKms) {
    const double b = lsrCorrectionKms / LightKms;
    return std::sqrt((1.0 - b) / (1.0 + b));
}

}  // namespace

std::optional<VelocityConvention> VelocityConventionNamed(const std::string& name) {
    if (name == "radio") return VelocityConvention::Radio;
    if (name == "optical") return VelocityConvention::Optical;
    if (name == "relativistic") return VelocityConvention::Relativistic;
    return std::nullopt;
}

const char* VelocityConventionName(VelocityConvention c) {
    switch (c) {
        case VelocityConvention::Radio: return "radio";
        case VelocityConvention::Optical: return "optical";
        case VelocityConvention::Relativistic: return "relativistic";
    }
    return "radio";
}

const char* VelocityAxisType(VelocityConvention c) {
    switch (c) {
        case VelocityConvention::Radio: return "VRAD";
        case VelocityConvention::Optical: return "VOPT-F2W";
        case VelocityConvention::Relativistic: return "VELO-F2V";
    }
    return "VRAD";
}

double LsrVelocityKms(double restHz, double skyHz, double lsrCorrectionKms, VelocityConvention c) {
    // With no correction the factor is 1, so a line seen at 0.99 of its rest frequency has a radio
    // velocity of 0.01 c, about 2997.9 km/s.
    return VelocityOf(skyHz * FrameFactor(lsrCorrectionKms) / restHz, c);
}

double SkyFrequencyHz(double restHz, double vKms, double lsrCorrectionKms, VelocityConvention c) {
    // Dividing by the same factor that LsrVelocityKms multiplies by makes the two exact inverses
    // in every convention.
    return restHz * RatioOf(vKms, c) / FrameFactor(lsrCorrectionKms);
}

std::vector<double> VelocityAxis(const FrequencyAxis& axis, double restHz, double lsrCorrectionKms,
                                 VelocityConvention c) {
    std::vector<double> v(static_cast<std::size_t>(axis.Channels));
    // Channels follow At, lowest frequency first, so with the radio convention the velocities fall
    // along the vector.
    for (int i = 0; i < axis.Channels; ++i) v[static_cast<std::size_t>(i)] = LsrVelocityKms(restHz, axis.At(i), lsrCorrectionKms, c);
    return v;
}

}  // namespace kelvo
