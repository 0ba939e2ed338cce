/*
 * Reads and writes SigMF recordings. SigmfReader::Open checks the metadata and the size of the
 * data file before opening it; Read then converts each of the four datatypes into complex floats
 * scaled to about ±1. SigmfWriter writes cf32_le samples as they come and writes the metadata only
 * in Close, first to a temporary file that is then renamed. The destructor calls Close.
 */
#include "SigMF.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvo {

// Read and Write copy bytes straight to and from memory, so this holds only on a little-endian
// machine.
static_assert(std::endian::native == std::endian::little,
              "the _le datatypes are read as they lie in memory");

namespace {

using Json = nlohmann::json;

// 16u << 20 is 16,777,216 bytes; it is checked before the file is read into memory.
constexpr std::uintmax_t kMetaLimit = 16u << 20;  // a metadata file of 16 MiB at most

// NAME of NAME.sigmf-meta, NAME.sigmf-data or NAME.
std::string BaseOf(const std::string& path) {
    // Only one ending is removed: "a.sigmf-meta" gives "a". A path that is nothing but the ending
    // is kept whole.
    for (const char* ending : {".sigmf-meta", ".sigmf-data"})
        if (path.size() > std::strlen(ending) &&
            path.compare(path.size() - std::strlen(ending), std::string::npos, ending) == 0)
            return path.substr(0, path.size() - std::strlen(ending));
    return path;
}

// Gives none for a missing key, a value that is not a number, or a value that is not finite, so
// callers need check only the range.
std::optional<double> Number(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

// The 8-bit types have no byte order, so their names have no _le.
std::optional<SampleFormat> SampleFormatNamed(const std::string& t) {
    if (t == "cf32_le") return SampleFormat::Cf32;
    if (t == "ci16_le") return SampleFormat::Ci16;
    if (t == "ci8") return SampleFormat::Ci8;
    if (t == "cu8") return SampleFormat::Cu8;
    return std::nullopt;
}

const char* SampleFormatName(SampleFormat f) {
    switch (f) {
        case SampleFormat::Cf32: return "cf32_le";
        case SampleFormat::Ci16: return "ci16_le";
        case SampleFormat::Ci8: return "ci8";
        case SampleFormat::Cu8: return "cu8";
    }
    // Reached only by a value outside the enum.
    return "cf32_le";
}

// Two components per complex sample: for example, 2 × 4-byte floats for cf32.
std::size_t BytesPerSample(SampleFormat f) {
    switch (f) {
        case SampleFormat::Cf32: return 8;
        case SampleFormat::Ci16: return 4;
        case SampleFormat::Ci8:
        case SampleFormat::Cu8: return 2;
    }
    return 8;
}

std::optional<SigmfMeta> ParseSigmfMeta(const std::string& text, std::string& why) {
    // With false as the third argument, bad JSON gives a discarded value instead of throwing.
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "the metadata is no JSON object";
        return std::nullopt;
    }
    const auto global = j.find("global");
    if (global == j.end() || !global->is_object()) {
        why = "the metadata has no \"global\" object";
        return std::nullopt;
    }
    SigmfMeta m;
    const auto datatype = global->find("core:datatype");
    if (datatype == global->end() || !datatype->is_string()) {
        why = "the metadata has no core:datatype";
        return std::nullopt;
    }
    const std::optional<SampleFormat> format = SampleFormatNamed(datatype->get<std::string>());
    if (!format) {
        // Only the first 40 characters of an unknown datatype go into the message.
        why = "datatype \"" + datatype->get<std::string>().substr(0, 40) +
              "\" is not read (cf32_le, ci16_le, ci8 and cu8 are)";
        return std::nullopt;
    }
    m.Format = *format;
    const std::optional<double> rate = Number(*global, "core:sample_rate");
    // The accepted rate is above 0 and at most 1e10 Hz; a value that is not finite has already
    // been turned into none by Number.
    if (!rate || !(*rate > 0.0) || *rate > 1e10) {
        why = "core:sample_rate must be a positive number of hertz";
        return std::nullopt;
    }
    m.SampleRateHz = *rate;
    if (const auto d = global->find("core:description"); d != global->end() && d->is_string())
        m.Description = d->get<std::string>();
    if (const auto s = global->find("kelvo:simulated"); s != global->end() && s->is_boolean())
        m.Simulated = s->get<bool>();
    // GeoJSON order: longitude first, then latitude, then an optional height.
    if (const auto g = global->find("core:geolocation"); g != global->end() && g->is_object()) {
        const auto c = g->find("coordinates");
        if (c != g->end() && c->is_array() && c->size() >= 2 && (*c)[0].is_number() &&
            (*c)[1].is_number()) {
            m.LongitudeEastDeg = (*c)[0].get<double>();
            m.LatitudeDeg = (*c)[1].get<double>();
            if (c->size() >= 3 && (*c)[2].is_number()) m.HeightM = (*c)[2].get<double>();
        }
    }
    // Only the first capture is read; its frequency and datetime are taken as the whole
    // recording's.
    if (const auto captures = j.find("captures");
        captures != j.end() && captures->is_array() && !captures->empty() &&
        captures->front().is_object()) {
        const Json& first = captures->front();
        m.FrequencyHz = Number(first, "core:frequency");
        if (const auto t = first.find("core:datetime"); t != first.end() && t->is_string())
            m.Datetime = t->get<std::string>();
    }
    return m;
}

// Takes the meta path, the data path or the bare base name. Each failure leaves its reason, with
// the file's path, in why.
std::unique_ptr<SigmfReader> SigmfReader::Open(const std::string& path, std::string& why) {
    const std::string base = BaseOf(path);
    const std::string metaPath = base + ".sigmf-meta", dataPath = base + ".sigmf-data";
    std::error_code error;
    const std::uintmax_t metaSize = std::filesystem::file_size(metaPath, error);
    if (error) {
        why = metaPath + ": cannot be read (" + error.message() + ")";
        return nullptr;
    }
    if (metaSize > kMetaLimit) {
        why = metaPath + ": larger than 16 MiB: no SigMF metadata";
        return nullptr;
    }
    std::ifstream in(metaPath);
    std::stringstream text;
    text << in.rdbuf();
    // Reaching end of file is not a failure; any other stream error is.
    if (!in && !in.eof()) {
        why = metaPath + ": cannot be read";
        return nullptr;
    }
    std::string reason;
    const std::optional<SigmfMeta> meta = ParseSigmfMeta(text.str(), reason);
    if (!meta) {
        why = metaPath + ": " + reason;
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(dataPath, error)) {
        why = dataPath + ": missing (the samples of " + metaPath + ")";
        return nullptr;
    }
    const std::uintmax_t bytes = std::filesystem::file_size(dataPath, error);
    if (error) {
        why = dataPath + ": cannot be read (" + error.message() + ")";
        return nullptr;
    }
    const std::size_t each = BytesPerSample(meta->Format);
    // For example, a ci16 file of 10 bytes leaves 10 % 4 = 2 bytes over and is rejected.
    if (bytes % each != 0) {
        why = dataPath + ": " + std::to_string(bytes) + " bytes, not a whole number of " +
              SampleFormatName(meta->Format) + " samples (" + std::to_string(each) + " bytes each)";
        return nullptr;
    }
    std::unique_ptr<SigmfReader> r(new SigmfReader);
    r->meta_ = *meta;
    // The expected count lets Read tell a file shortened during reading from a normal end.
    r->samples_ = static_cast<std::int64_t>(bytes / each);
    r->data_ = std::fopen(dataPath.c_str(), "rb");
    if (!r->data_) {
        why = dataPath + ": cannot be opened (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return r;
}

SigmfReader::~SigmfReader() {
    if (data_) std::fclose(data_);
}

// Reads up to count samples into raw_ and converts them in place into out. Once a problem is
// recorded, every later call returns 0, which RecordingStream treats as the end.
std::size_t SigmfReader::Read(Sample* out, std::size_t count) {
    if (problem_ || !data_) return 0;
    const std::size_t each = BytesPerSample(meta_.Format);
    raw_.resize(count * each);
    const std::size_t got = std::fread(raw_.data(), each, count, data_);
    if (got < count && std::ferror(data_)) problem_ = std::string("the samples cannot be read: ") + std::strerror(errno);
    if (got < count && std::feof(data_) && read_ + static_cast<std::int64_t>(got) < samples_)
        problem_ = "the data file ended before the samples its size promised (shortened while read?)";
    const unsigned char* p = raw_.data();
    for (std::size_t i = 0; i < got; ++i, p += each) {
        switch (meta_.Format) {
            case SampleFormat::Cf32: {
                float v[2];
                std::memcpy(v, p, sizeof v);
                out[i] = {v[0], v[1]};
                break;
            }
            case SampleFormat::Ci16: {
                std::int16_t v[2];
                std::memcpy(v, p, sizeof v);
                // −32768 maps to −1.0, and 32767 maps to just under 1.
                out[i] = {v[0] / 32768.0f, v[1] / 32768.0f};
                break;
            }
            case SampleFormat::Ci8:
                out[i] = {static_cast<std::int8_t>(p[0]) / 128.0f,
                          static_cast<std::int8_t>(p[1]) / 128.0f};
                break;
            case SampleFormat::Cu8:
                // Unsigned samples are centred on 127.5: 0 gives −0.99609375, and 255 gives
                // +0.99609375.
                out[i] = {(p[0] - 127.5f) / 128.0f, (p[1] - 127.5f) / 128.0f};
                break;
        }
    }
    read_ += static_cast<std::int64_t>(got);
    return got;
}

// Format is forced to cf32_le because Write stores Sample values as they lie in memory. The
// metadata file does not exist until Close.
std::unique_ptr<SigmfWriter> SigmfWriter::Create(const std::string& base, const SigmfMeta& meta,
                                                 std::string& why) {
    std::unique_ptr<SigmfWriter> w(new SigmfWriter);
    w->base_ = BaseOf(base);
    w->meta_ = meta;
    w->meta_.Format = SampleFormat::Cf32;
    const std::string dataPath = w->base_ + ".sigmf-data";
    w->data_ = std::fopen(dataPath.c_str(), "wb");
    if (!w->data_) {
        why = dataPath + ": cannot be written (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return w;
}

SigmfWriter::~SigmfWriter() { Close(); }

// After the first failed write, every later write is refused. errno is cleared so that a short
// write that sets no errno is reported as EIO.
bool SigmfWriter::Write(const Sample* samples, std::size_t count) {
    if (problem_ || !data_) return false;
    errno = 0;
    if (std::fwrite(samples, sizeof(Sample), count, data_) != count) {
        problem_ = base_ + ".sigmf-data: cannot be written (" +
                   std::strerror(errno ? errno : EIO) + ")";
        return false;
    }
    written_ += static_cast<std::int64_t>(count);
    return true;
}

// A second call writes nothing and returns whether no problem was met. The metadata is still
// written when writing the data failed, and the first problem met is the one kept.
bool SigmfWriter::Close() {
    if (!data_) return !problem_;
    errno = 0;
    if ((std::fflush(data_) != 0 || std::fclose(data_) != 0) && !problem_)
        problem_ = base_ + ".sigmf-data: cannot be written (" + std::strerror(errno ? errno : EIO) + ")";
    data_ = nullptr;
    Json global = {{"core:datatype", SampleFormatName(meta_.Format)},
                   {"core:sample_rate", meta_.SampleRateHz},
                   {"core:version", "1.0.0"},
                   {"core:recorder", "kelvo"}};
    if (!meta_.Description.empty()) global["core:description"] = meta_.Description;
    if (meta_.Simulated) global["kelvo:simulated"] = true;
    if (meta_.LongitudeEastDeg && meta_.LatitudeDeg) {
        Json point = {*meta_.LongitudeEastDeg, *meta_.LatitudeDeg};
        if (meta_.HeightM) point.push_back(*meta_.HeightM);
        global["core:geolocation"] = {{"type", "Point"}, {"coordinates", point}};
    }
    Json capture = {{"core:sample_start", 0}};
    if (meta_.FrequencyHz) capture["core:frequency"] = *meta_.FrequencyHz;
    if (meta_.Datetime) capture["core:datetime"] = *meta_.Datetime;
    const Json meta = {{"global", global}, {"captures", Json::array({capture})},
                       {"annotations", Json::array()}};
    // Writing to "NAME.sigmf-meta.new" and renaming it means an existing metadata file is replaced
    // only by a complete one; on failure the temporary file is removed.
    const std::string path = base_ + ".sigmf-meta", temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    const std::string text = meta.dump(2) + "\n";
    errno = 0;
    const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
                         std::fflush(out) == 0;
    if (out && std::fclose(out) != 0 && !problem_)
        problem_ = path + ": cannot be written (" + std::strerror(errno ? errno : EIO) + ")";
    if (!written) {
        if (!problem_) problem_ = path + ": cannot be written (" + std::strerror(errno ? errno : EIO) + ")";
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error && !problem_) problem_ = path + ": cannot be written (" + error.message() + ")";
    return !problem_;
}

}  // namespace kelvo
