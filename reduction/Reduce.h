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

// One integration of a track: its power per channel on the spectrum's
// (topocentric) channels, its LSR correction (km/s, at its middle, toward
// its direction) and its exposure (s, its weight).
struct TrackIntegration {
    std::vector<double> Power;
    double LsrCorrectionKms = 0.0;
    double ExposureS = 0.0;
    // What its row says (a single-dish table's): when it began (Julian
    // Date of UT), where the dish pointed (degrees).
    std::optional<double> StartUt, AzimuthDeg, ElevationDeg;
};

// The spectra (power per channel on one axis, lowest frequency first).
struct ReduceInput {
    std::vector<double> On;  // with a track: its integrations' plain average
    // A long track: its integrations calibrated one by one, each shifted
    // from its own LSR grid to the spectrum's (spectrum.LsrCorrectionKms)
    // and averaged by exposure (the correction drifts by up to 0.5 km/s in
    // a night). Empty: On is the spectrum.
    std::vector<TrackIntegration> Track;
    // Off: an off position; with FoldChannels, the same direction at
    // another tuning (frequency switching), FoldChannels = (f_on - f_off) /
    // channel width: the line lies that many channels higher in Off.
    std::optional<std::vector<double>> Off, Hot, Cold;
    int FoldChannels = 0;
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
    std::optional<std::pair<double, double>> Moment; // km/s: the moment 0 over this window
    bool KeepRows = false;                         // each integration's calibrated spectrum in Rows
};


struct Reduction {
    ReducedSpectrum Spectrum;           // the temperatures after the baseline
    std::optional<HotCold> Calibration;
    std::optional<Baseline> Fitted;
    std::optional<LineFit> Lines;
    double RmsK = 0.0;                  // of the line-free channels after the baseline
    int SpikesFlagged = 0;
    // With an off position: the source's continuum over the off's, K (the
    // usable channels' mean before the baseline; a calibrator's scale).
    std::optional<double> ContinuumK;
    std::optional<double> MomentKKms, MomentErrKKms;  // over options.Moment
    std::vector<TableRow> Rows;          // options.KeepRows: the integrations (or the one average)
};

// Reduces input on spectrum's axis and description (its TemperatureK and
// Flagged filled here). None with the reason: no calibration (a hot/cold
// pair, a kept one, or an off spectrum with a system temperature; never an
// invented receiver temperature), a Y factor of 1 or less, spectra of other
// lengths, a fold of no channels in common, a baseline or fit that cannot
// be made.
std::optional<Reduction> Reduce(const ReduceInput& input, ReducedSpectrum spectrum,
                                const ReduceOptions& options, std::string& why);

}  // namespace kelvo
