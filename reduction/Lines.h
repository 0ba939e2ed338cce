// Spectral lines: Gaussian components fitted by least squares (Eigen's
// Levenberg-Marquardt, MINPACK's lmder), each with its 1-sigma errors, and
// the moment 0 of a velocity window. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// A Gaussian component: T(v) = peak exp(-4 ln 2 (v - centre)^2 / fwhm^2).
struct LineComponent {
    double PeakK = 0.0, VelocityKms = 0.0, FwhmKms = 0.0;
    double IntegralKKms = 0.0;  // peak x fwhm x sqrt(pi / (4 ln 2))
    double PeakErrK = 0.0, VelocityErrKms = 0.0, FwhmErrKms = 0.0, IntegralErrKKms = 0.0;
};

struct LineFit {
    std::vector<LineComponent> Lines;  // by velocity, lowest first
    double RmsK = 0.0;                 // of the residual over the usable channels
    bool Converged = false;
};

// count Gaussian components (1 to 8) fitted to t (K) against v (km/s,
// either order) over the channels not flagged. The starting values are
// found in the data: the highest channel of what the components so far
// leave, its half-power width. The errors are the fit's covariance scaled
// by the residual's variance (the radiometer noise when the model fits).
// None with the reason (too few channels, no line above the noise).
std::optional<LineFit> FitGaussians(const std::vector<double>& v, const std::vector<double>& t,
                                    const std::vector<bool>& flagged, int count, std::string& why);

// The moment 0 of t over from..to km/s (K km/s): the sum of the
// temperatures of the channels within times the channel's width, a flagged
// channel taken on the line between its nearest usable neighbours (never
// as zero).
double MomentZero(const std::vector<double>& v, const std::vector<double>& t,
                  const std::vector<bool>& flagged, double fromKms, double toKms);

}  // namespace kelvo
