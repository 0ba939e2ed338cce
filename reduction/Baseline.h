// Baselines and interference: spikes flagged by a running median, known
// interference and the receiver's centre channel flagged, a polynomial
// baseline fitted over the line-free channels and taken away. A flagged
// channel never enters a fit or an average. No Qt.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VelocityAxis.h"

namespace kelvo {

// The channels of spectrum t that stand more than threshold times the
// noise from the running median of the window channels about them (odd,
// at least 3), the noise being the median absolute deviation of every
// channel from its running median (x 1.4826: a standard deviation for
// Gaussian noise). A spike up to half the window wide stands out; a line
// several windows wide is followed by the median and is no spike. A
// channel found is judged again against a quadratic fitted to the channels
// not found about it (up to a window and a channel away on each side),
// which follows a line's slope and curvature: neither a line's top nor a
// big spike's neighbours are taken for spikes. Channels that are no finite
// number are flagged too.
std::vector<bool> SpikeFlags(const std::vector<double>& t, int window, double threshold);

// The channels of axis within halfWidthHz of any of the frequencies (Hz):
// a station's list of known interference.
std::vector<bool> InterferenceFlags(const FrequencyAxis& axis, const std::vector<double>& frequenciesHz,
                                    double halfWidthHz);

// The value at channel i of a quadratic fitted by least squares to the
// channels of v within half of i that skip leaves in (and not i itself
// when leaveOut); none with fewer than minimum such channels. rms, when
// given, receives the rms of the fit's residuals (over its channels less
// three).
std::optional<double> LocalQuadratic(const std::vector<double>& v, int i, int half,
                                     const std::vector<bool>& skip, bool leaveOut, int minimum,
                                     double* rms = nullptr);

// A fitted baseline.
struct Baseline {
    int Order = 0;
    std::vector<double> Coefficients;  // of x scaled to -1..1 over the channels' x
    double XMid = 0.0, XHalf = 1.0;    // the scaling: (x - XMid) / XHalf
    std::vector<bool> Used;            // the channels it was fitted over
    double RmsK = 0.0;                 // of the residual over those channels
    double At(double x) const;
};

// A polynomial baseline of order (0 to 5) of t against x (velocity, or the
// channel) over the channels neither flagged nor within an excluded range
// of x (each a pair, either order). With found, channels more than 3 rms
// from the fit are left out, each run of them widened by half its length
// on either side (a line's wings), and the fit made again until none
// changes (at most 10 times): the line-free channels found by the fit
// itself. None with the reason when too few channels remain.
std::optional<Baseline> FitBaseline(const std::vector<double>& x, const std::vector<double>& t,
                                    const std::vector<bool>& flagged,
                                    const std::vector<std::pair<double, double>>& exclude, int order,
                                    bool found, std::string& why);

}  // namespace kelvo
