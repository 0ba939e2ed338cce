// The integrations a session recorded (its observation's file of JSON
// lines, "LOG-N.spectra.jsonl") read back, and an observation made of
// them: its on-source integrations as a track, its off-position ones
// averaged as the off. No Qt.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Reduce.h"

namespace kelvo {

struct RecordedIntegration {
    long long Line = 0;                 // 1-based in the file
    double StartUt = 0.0;               // Julian Date of UT
    double ExposureS = 0.0;
    bool OnSource = true, Simulated = false;
    std::string Observation, Step, Source;
    FrequencyAxis Axis;                 // the channels' sky frequencies
    std::vector<double> Power;          // a channel each, lowest first
    std::optional<double> LsrCorrectionKms, RestHz;
    std::optional<double> RaDeg, DecDeg, AzimuthDeg, ElevationDeg;
    std::optional<double> SiteLatitudeDeg, SiteLongitudeEastDeg, SiteHeightM;
};

// The integrations of the file at path, in its order. None with the reason
// (its line number and what is wrong): a line that is not JSON or longer
// than 128 MiB, a power that is missing, of another length than its
// channels or not a finite number of at least 0, channels' frequencies
// that disagree, a read that failed, no line at all.
std::optional<std::vector<RecordedIntegration>> ReadRecordedIntegrations(
    const std::string& path, std::string& why, const std::function<void(double)>& progress = {});

// An observation's spectra ready for Reduce: the on-source integrations as
// a track (each with its own LSR correction), their average as On, the
// off-position ones averaged as Off; the spectrum's axis, its LSR grid (the
// exposure-weighted mean correction), the first on-source instant, the
// exposure, the source, its direction (the middle on-source integration's)
// and the site. correctionOf, when given, gives the LSR correction (km/s)
// of every integration (at its middle: a direction the observer gave);
// else each line's own. None with the reason: no integration on source,
// integrations of different tunings, one without an LSR correction.
struct RecordedObservation {
    ReduceInput Input;  // On, Track, Off and Flagged (the centre channel)
    ReducedSpectrum Spectrum;
    int OnCount = 0, OffCount = 0;
};
std::optional<RecordedObservation> ObservationOf(
    std::vector<RecordedIntegration> lines, double restHz,
    const std::function<std::optional<double>(const RecordedIntegration&)>& correctionOf, std::string& why);

}  // namespace kelvo
