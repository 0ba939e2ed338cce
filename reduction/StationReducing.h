// How a station reduces its observations: its kept calibration (in its
// folder, no older than station.toml's calibration_max_age_days), its
// known interference (rfi_mhz), its dish. No Qt.
#pragma once

#include "Products.h"
#include "Station.h"

namespace kelvo {

inline ObservationReducing ReducingOf(const Station& station) {
    ObservationReducing how;
    how.KeptCalibrationPath = station.Where.StationFile("calibration.json");
    how.MaxAgeDays = station.CalibrationMaxAgeDays;
    for (double mhz : station.InterferenceMhz) how.InterferenceHz.push_back(mhz * 1e6);
    how.DishM = station.Receiver.DishDiameterM;
    return how;
}

}  // namespace kelvo
