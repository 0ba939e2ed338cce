/*
 * Writes a session's records to an unbuffered stream, one line per call, as compact JSON or as CSV
 * with a header. Each record is first built as an ordered JSON object. The mutex keeps lines from
 * the driver and drain threads from interleaving. A write that fails records the first error and
 * clears good_. On a seekable file the partial line is cut back off. SessionLogPath gives the
 * default log name.
 */
#include "SessionLog.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Instants.h"

namespace kelvo {

// This order is the CSV column order. New keys go only at the end.
const char* const LogKeys[] = {
    "ut",           "lst_deg",        "observation",    "source",         "pattern",
    "step",         "target_az_deg",  "target_el_deg",  "target_ra_deg",  "target_dec_deg",
    "command_az_deg", "command_el_deg", "rotator_az_deg", "rotator_el_deg", "on_source",
    "sun_distance_deg", "vlsr_correction_kms", "sky_frequency_mhz", "receiver_exit", "on_target",
    "slewing", "power", "integration_s", "spectrum_index", "event", "text",
    // (Added later: at the end, so that a CSV read by column keeps its columns.)
    "source_az_deg", "source_el_deg"};
const std::size_t LogKeyCount = std::size(LogKeys);

namespace {

using Json = nlohmann::ordered_json;

// An absent value and an empty string both become null, which is an empty CSV field.
Json Optional(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }
Json Text(const std::string& v) { return v.empty() ? Json(nullptr) : Json(v); }

// A CSV field: as is, or in quotes when it holds a comma, a quote or a line end.
std::string CsvField(const Json& v) {
    if (v.is_null()) return "";
    // Booleans become 1 or 0 and numbers are dumped as JSON text.
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (!v.is_string()) return v.dump();
    const std::string s = v.get<std::string>();
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    // Quotes are doubled inside the quoted field, so a"b becomes "a""b".
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

SessionLog::SessionLog(std::FILE* out, bool csv) : out_(out), csv_(csv) {
    std::setvbuf(out_, nullptr, _IONBF, 0);  // nothing held back to go out later
}

void SessionLog::Write(const LogRecord& r) {
    Json o;
    o["ut"] = IsoText(r.Ut) + "Z";
    o["lst_deg"] = r.LstDeg;
    o["observation"] = Text(r.Observation);
    o["source"] = Text(r.Source);
    o["pattern"] = Text(r.Pattern);
    o["step"] = Text(r.Step);
    o["target_az_deg"] = Optional(r.TargetAz);
    o["target_el_deg"] = Optional(r.TargetEl);
    o["target_ra_deg"] = Optional(r.TargetRa);
    o["target_dec_deg"] = Optional(r.TargetDec);
    o["source_az_deg"] = Optional(r.SourceAz);
    o["source_el_deg"] = Optional(r.SourceEl);
    o["command_az_deg"] = Optional(r.CommandAz);
    o["command_el_deg"] = Optional(r.CommandEl);
    o["rotator_az_deg"] = Optional(r.RotatorAz);
    o["rotator_el_deg"] = Optional(r.RotatorEl);
    o["on_source"] = r.OnSource;
    o["sun_distance_deg"] = Optional(r.SunDistance);
    o["vlsr_correction_kms"] = Optional(r.VlsrCorrection);
    o["sky_frequency_mhz"] = Optional(r.SkyFrequency);
    o["receiver_exit"] = r.ReceiverExit ? Json(*r.ReceiverExit) : Json(nullptr);
    o["on_target"] = r.OnTarget;
    o["slewing"] = r.Slewing;
    o["power"] = Optional(r.Power);
    o["integration_s"] = Optional(r.IntegrationS);
    o["spectrum_index"] = r.SpectrumIndex ? Json(*r.SpectrumIndex) : Json(nullptr);
    // Only event records carry event and text. Other records leave those CSV fields empty through
    // the find below.
    if (!r.Event.empty()) {
        o["event"] = r.Event;
        o["text"] = r.Text;
    }
    std::lock_guard lock(mutex_);
    std::string line;
    if (!csv_) {
        // The replace handler writes invalid UTF-8 as replacement characters instead of throwing.
        line = o.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    } else {
        // The header goes out with the first record only, under the same lock.
        if (!headerDone_) {
            for (std::size_t i = 0; i < LogKeyCount; ++i)
                line += std::string(i ? "," : "") + LogKeys[i];
            line += "\n";
            headerDone_ = true;
        }
        for (std::size_t i = 0; i < LogKeyCount; ++i) {
            const auto v = o.find(LogKeys[i]);
            line += std::string(i ? "," : "") + (v == o.end() ? std::string() : CsvField(*v));
        }
        line += "\n";
    }
    const long before = std::ftell(out_);  // (-1 for a pipe)
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), out_) == line.size() &&
                         std::fflush(out_) == 0;
    if (written) return;
    const int error = errno;
    // When errno is still 0, EIO's words are used. The first failure's text is kept.
    if (!failure_) failure_ = std::strerror(error ? error : EIO);
    good_ = false;
    // What went out of the line is taken back: the file ends with the last
    // whole record.
    std::clearerr(out_);
    // ftruncate needs the descriptor. Seeking back lets the next record start where the last whole
    // one ended.
    if (before >= 0 && ::ftruncate(::fileno(out_), before) == 0) std::fseek(out_, before, SEEK_SET);
}

std::optional<std::string> SessionLog::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

// For example "sessions/night.toml" gives "sessions/night-YYYYMMDDTHHMMSSZ.jsonl", since stem
// drops the extension.
std::string SessionLogPath(const std::string& sessionFile, double startUt) {
    const std::filesystem::path path(sessionFile);
    const ClockReading c = ClockReadingOf(startUt);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02dT%02d%02d%02dZ.jsonl", c.Year, c.Month, c.Day,
                  c.Hour, c.Minute, c.Second);
    return (path.parent_path() / (path.stem().string() + stamp)).string();
}

}  // namespace kelvo
