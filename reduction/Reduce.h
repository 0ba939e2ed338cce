// A spectrum's reduction: averaged power spectra (on source, and an off
// position, a hot load and cold sky as given) to antenna temperature
// against LSR velocity, its spikes and interference flagged, its baseline
// taken away and its lines fitted. No Qt.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Baseline.h"
#include "Calibration.h"
#include "Lines.h"
#include "ProfileFiles.h"

namespace kelvo {

// The spectra (power per channel on one axis, lowest frequency first).
struct ReduceInput {
    std::vector<double> On;
    std::optional<std::vector<double>> Off, Hot, Cold;
    std::vector<bool> Flagged;  // the spectrometer's own (its centre channel)
    double HotK = AmbientLoadK, ColdK = ColdSkyK;
    std::optional<double> TsysK;  // position switching without a hot/cold calibration
    std::optional<HotCold> Kept;  // a kept calibration, when no hot and cold are given
};

struct ReduceOptions {
    int BaselineOrder = 1;                         // 0 to 5; none: no baseline
    bool Baseline = true;
    std::vector<std::pair<double, double>> Exclude; // km/s; none given: found by the fit
    int Components = 0;                            // Gaussians to fit (0: none)
    double SpikeThreshold = 6.0;                   // median absolute deviations
    int SpikeWindow = 7;                           // channels (spikes up to 3 wide)
    std::vector<double> InterferenceHz;            // the station's known interference
    double InterferenceHalfWidthHz = 5e3;
    int GainSmoothChannels = 0;                    // the gain's smoothing (0: a sixteenth of the channels, at least 15)
};

struct Reduction {
    ReducedSpectrum Spectrum;           // the temperatures after the baseline
    std::optional<HotCold> Calibration;
    std::optional<Baseline> Fitted;
    std::optional<LineFit> Lines;
    double RmsK = 0.0;                  // of the line-free channels after the baseline
    int SpikesFlagged = 0;
};

// Reduces input on spectrum's axis and description (its TemperatureK and
// Flagged filled here). None with the reason: no calibration (a hot/cold
// pair, a kept one, or an off spectrum with a system temperature; never an
// invented receiver temperature), a Y factor of 1 or less, spectra of other
// lengths, a baseline or fit that cannot be made.
std::optional<Reduction> Reduce(const ReduceInput& input, ReducedSpectrum spectrum,
                                const ReduceOptions& options, std::string& why);

}  // namespace kelvo
