// What a reduction gives an observer: its JSON (kelvo-ephem --reduce
// --json and a session's products alike), a calibrator's scale, and a
// session observation's products written beside its log. No Qt.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "Recorded.h"
#include "Reduce.h"

namespace kelvo {

// A calibrator of known flux density through the dish: the continuum it
// adds over its off position (K), its flux density (Jy, the flux table's
// at the rest frequency and date), the station's gain (K/Jy) and its
// aperture efficiency: T_A = eta_A A_geom S / 2k with A_geom = pi D^2 / 4
// (Kraus, Radio Astronomy, 2nd ed., 6-4).
struct CalibratorScale {
    std::string Scale;  // the flux table's reference
    double FluxJy = 0.0, AntennaK = 0.0, KPerJy = 0.0, ApertureEfficiency = 0.0;
};
// The scale of r when its object is in the flux table and it has an off
// position's continuum (dishM: the dish's diameter, m); none otherwise.
std::optional<CalibratorScale> CalibratorScaleOf(const Reduction& r, double dishM);
// The scale of a source named in the flux table seen at antennaK (K) at
// freqMhz and ut (Julian Date of UT) by a dish of dishM; none for a source
// the table lacks or without a flux density then.
std::optional<CalibratorScale> CalibratorScaleFor(const std::string& name, double freqMhz, double ut,
                                                  double antennaK, double dishM);

// The JSON of r: trx_k, y_factor, tsys_k, exposure_s, rms_k,
// velocity_convention, frame, lsr_correction_kms, rest_frequency_hz,
// date_obs, spikes_flagged, simulated, channels (frequency_hz,
// velocity_kms, temperature_k, flag), lines (peak_k, velocity_kms,
// fwhm_kms, integral_k_kms and their _err), moment_k_kms (and _err),
// continuum_k, calibrator; calibration says how it was calibrated
// ("hot/cold", "kept", "off/tsys").
nlohmann::json ReductionJson(const Reduction& r, const std::string& calibration,
                             const std::optional<CalibratorScale>& calibrator);

// How a session reduces an observation at its end.
struct ObservationReducing {
    std::string KeptCalibrationPath;  // the station's calibration.json
    double MaxAgeDays = 7.0;          // the oldest calibration taken
    std::vector<double> InterferenceHz;
    int BaselineOrder = 1;            // -1: none
    int Components = 0;               // Gaussians to fit
    double DishM = 3.0;
};

// The observation recorded in the spectra file at spectraPath reduced with
// the station's kept calibration (never an invented one), its products
// written at base + ".fits" (the averaged profile), ".sdfits" (its
// integrations), ".csv" and ".reduction.json". The words for the log:
// what was written and the lines found, or why nothing was.
struct ReducedProducts {
    bool Written = false;
    std::string Text;
};
ReducedProducts ReduceRecordedFile(const std::string& spectraPath, const std::string& base,
                                   const ObservationReducing& how);

}  // namespace kelvo
