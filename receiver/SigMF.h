// SigMF recordings (the Signal Metadata Format, sigmf.org, v1.x): a JSON
// metadata file NAME.sigmf-meta beside the raw samples NAME.sigmf-data.
// Read: the datatypes cf32_le, ci16_le, ci8 and cu8 (centred at 127.5),
// core:sample_rate, the first capture's core:frequency and core:datetime,
// core:geolocation; every sample as a complex float. Written: cf32_le, with
// the same keys. A file that is not what its metadata says is refused with
// the reason before a sample is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FftBank.h"

namespace kelvo {

enum class SampleFormat { Cf32, Ci16, Ci8, Cu8 };

// "cf32_le", "ci16_le", "ci8", "cu8"; none for any other datatype.
std::optional<SampleFormat> SampleFormatNamed(const std::string& datatype);
const char* SampleFormatName(SampleFormat format);
std::size_t BytesPerSample(SampleFormat format);  // a complex sample

// A recording's description.
struct SigmfMeta {
    SampleFormat Format = SampleFormat::Cf32;
    double SampleRateHz = 0.0;
    std::optional<double> FrequencyHz;   // the first capture's centre
    std::optional<std::string> Datetime; // its start, ISO 8601 UT ("...Z")
    // core:geolocation: a GeoJSON point, degrees east and north, metres.
    std::optional<double> LongitudeEastDeg, LatitudeDeg, HeightM;
    std::string Description;             // core:description
    bool Simulated = false;              // made by the simulated sky
};

// A recording opened for reading.
class SigmfReader {
public:
    // The recording of path (NAME.sigmf-meta, NAME.sigmf-data or NAME), or
    // none with the reason in why.
    static std::unique_ptr<SigmfReader> Open(const std::string& path, std::string& why);
    ~SigmfReader();

    const SigmfMeta& Meta() const { return meta_; }
    std::int64_t SampleCount() const { return samples_; }
    // Up to count samples into out; the number read (0 at the end). A read
    // that fails sets Problem.
    std::size_t Read(Sample* out, std::size_t count);
    const std::optional<std::string>& Problem() const { return problem_; }

private:
    SigmfReader() = default;
    SigmfMeta meta_;
    std::FILE* data_ = nullptr;
    std::int64_t samples_ = 0, read_ = 0;
    std::vector<unsigned char> raw_;
    std::optional<std::string> problem_;
};

// The metadata of a SigMF text, or none with the reason (exposed for the
// fuzz target and the tests).
std::optional<SigmfMeta> ParseSigmfMeta(const std::string& text, std::string& why);

// A recording written as cf32_le: NAME.sigmf-data as the samples come,
// NAME.sigmf-meta at Close (written whole to a new file, then renamed).
class SigmfWriter {
public:
    static std::unique_ptr<SigmfWriter> Create(const std::string& base, const SigmfMeta& meta,
                                               std::string& why);
    ~SigmfWriter();
    // Every write checked: false and the reason in Problem once one fails.
    bool Write(const Sample* samples, std::size_t count);
    bool Close();
    const std::optional<std::string>& Problem() const { return problem_; }

private:
    SigmfWriter() = default;
    std::string base_;
    SigmfMeta meta_;
    std::FILE* data_ = nullptr;
    std::int64_t written_ = 0;
    std::optional<std::string> problem_;
};

}  // namespace kelvo
