// The axes of a spectrum: the sky (topocentric) frequency of every channel
// and its velocity relative to the kinematic local standard of rest in a
// named convention. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// The speed of light, km/s (SI, exact).
inline constexpr double LightKms = 299792.458;

// The Doppler conventions of a velocity axis (for a rest frequency f0 and
// a frequency f in the frame):
//   radio         v = c (1 - f / f0)          (the default for HI)
//   optical       v = c (f0 / f - 1)
//   relativistic  v = c (f0^2 - f^2) / (f0^2 + f^2)
enum class VelocityConvention { Radio, Optical, Relativistic };

// "radio", "optical", "relativistic"; none for any other name.
std::optional<VelocityConvention> VelocityConventionNamed(const std::string& name);
const char* VelocityConventionName(VelocityConvention convention);
// The FITS type of the convention's velocity axis over a linear frequency
// axis (Greisen et al. 2006): "VRAD", "VOPT-F2W", "VELO-F2V".
const char* VelocityAxisType(VelocityConvention convention);

// A linear frequency axis: channel i (0-based) at CentreHz + (i - N/2) x
// StepHz, lowest first (the spectrometer's own: the centre at channel N/2).
struct FrequencyAxis {
    int Channels = 0;
    double CentreHz = 0.0;
    double StepHz = 0.0;
    // The frequency of channel i (Hz).
    double At(int i) const { return CentreHz + (i - Channels / 2) * StepHz; }
    // The FITS reference pixel (1-based) and its value: pixel N/2 + 1 holds
    // the centre, exact.
    double ReferencePixel() const { return Channels / 2 + 1.0; }
};

// The velocity (km/s, positive away) relative to the LSR of a line of rest
// frequency restHz seen at the sky frequency skyHz by an observer whose LSR
// correction is lsrCorrectionKms (LsrCorrectionOf: added to a topocentric
// radial velocity it gives the LSR one), in the convention asked. The sky
// frequency is taken to the LSR frame through the relativistic Doppler
// factor, then expressed in the convention.
double LsrVelocityKms(double restHz, double skyHz, double lsrCorrectionKms,
                      VelocityConvention convention);
// Its inverse: the sky frequency (Hz) of velocity vKms (LSR, convention).
double SkyFrequencyHz(double restHz, double vKms, double lsrCorrectionKms,
                      VelocityConvention convention);

// The LSR velocity of every channel of axis (km/s).
std::vector<double> VelocityAxis(const FrequencyAxis& axis, double restHz, double lsrCorrectionKms,
                                 VelocityConvention convention);

}  // namespace kelvo
