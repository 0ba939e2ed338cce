// Sample streams: a SoapySDR device read on a thread of its own into a ring
// of blocks that never blocks it (a full ring drops the block and counts
// it), or a SigMF recording read as fast as it is taken. The reader takes
// blocks in order, each with whether samples were lost before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SigMF.h"
#include "FftBank.h"

namespace kelvo {

// The device settings of a receiver.
struct DeviceSettings {
    std::string Args = "driver=kelvosky";  // SoapySDR's device arguments
    double SampleRateHz = 2.4e6;
    double FrequencyHz = 1420.405751768e6;
    std::optional<double> GainDb;  // none: automatic gain
    double Ppm = 0.0;
    std::string Antenna;           // empty: the device's own
};

// A block of samples as the stream gives it.
struct SampleBlock {
    std::vector<Sample> Samples;
    bool GapBefore = false;       // samples were lost just before this block
    std::int64_t LostBefore = 0;  // how many, when known
};

// What a stream has counted.
struct StreamCounts {
    std::int64_t Samples = 0;        // delivered to the reader
    std::int64_t Overflows = 0;      // the device's SOAPY_SDR_OVERFLOW
    std::int64_t Timeouts = 0;       // reads that timed out
    std::int64_t DroppedBlocks = 0;  // blocks the ring had no room for
    std::int64_t DroppedSamples = 0;
    bool Failed = false;             // the device stopped delivering
    std::string Problem;             // why, in words
};

class SampleStream {
public:
    virtual ~SampleStream() = default;
    // The next block into block, waiting up to timeoutS (its buffer is
    // swapped in, never copied: block's own goes back to the stream); false
    // at the end or on timeout (Counts says which).
    virtual bool Next(SampleBlock& block, double timeoutS) = 0;
    virtual StreamCounts Counts() const = 0;
    virtual double SampleRateHz() const = 0;
    virtual double FrequencyHz() const = 0;
    virtual bool Simulated() const = 0;
    virtual bool Finished() const = 0;  // a recording read to its end
    // A recording's start as its metadata gives it (ISO 8601 UT), if any.
    virtual std::optional<std::string> Datetime() const { return std::nullopt; }
};

// Loads the project's own SoapySDR modules (the simulated sky) from the
// build tree or the installation, once; the problems met (a module of
// another ABI, say), empty when all is well.
std::vector<std::string> LoadOwnModules();

// A device opened and streaming, or none with the reason (a device string
// that finds nothing names SoapySDRUtil --find).
std::unique_ptr<SampleStream> OpenDevice(const DeviceSettings& settings, std::string& why);

// A recording (NAME.sigmf-meta), or none with the reason.
std::unique_ptr<SampleStream> OpenRecording(const std::string& path, std::string& why);

// "soapy:ARGS" or a recording's path.
std::unique_ptr<SampleStream> OpenInput(const std::string& input, const DeviceSettings& settings,
                                        std::string& why);

}  // namespace kelvo
