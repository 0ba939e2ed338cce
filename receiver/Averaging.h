// A recording's average spectrum: every sample of a SigMF recording
// through the spectrometer, the spectra averaged. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FftBank.h"
#include "SigMF.h"

namespace kelvo {

struct RecordingAverage {
    std::vector<double> Power;     // per channel, lowest frequency first
    std::vector<bool> Flagged;     // the spectrometer's (its centre channel)
    SpectrometerSettings Settings; // as used: the recording's rate and centre
    std::int64_t Spectra = 0, Samples = 0;
    double ExposureS = 0.0;        // Samples / rate
    SigmfMeta Meta;
};

// The average spectrum of the recording at path with channels channels
// through window (or the filter bank). None with the reason: the
// recording's own (SigmfReader), no core:frequency, fewer samples than one
// spectrum, a read that failed. progress, when given, is told the part
// read so far (0 to 1) after each block.
std::optional<RecordingAverage> AverageRecording(const std::string& path, int channels,
                                                 SpectralWindow window, bool pfb, std::string& why,
                                                 const std::function<void(double)>& progress = {});

}  // namespace kelvo
