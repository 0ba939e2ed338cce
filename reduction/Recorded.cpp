/*
 * Reads a file of JSON lines back into integrations and builds from them the input and header of a
 * reduction. ReadRecordedIntegrations streams the file in 1 MiB blocks and splits it into lines.
 * It gathers the lines into batches of about 32 MiB and has IntegrationOf parse each batch across
 * up to eight threads, keeping the file's order. IntegrationOf pulls the power array out with
 * NumbersOf before handing the rest of the line to the JSON parser, then checks every required
 * field. ObservationOf splits the parsed integrations into on-source and off-position ones and
 * fills a ReduceInput and a ReducedSpectrum for Reduce.
 */
#include "Recorded.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "Galactic.h"
#include "Instants.h"
#include "JsonFields.h"
#include "StationSettings.h"

namespace kelvo {

namespace {

// Reading fails once the line being assembled grows past this (128 MiB), checked after each
// block's piece of it is appended.
constexpr std::size_t kLongestLine = std::size_t{128} << 20;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// The numbers of a JSON array's text (between its brackets); none when it
// holds anything else. (An hour of 4096 channels is 300 MB of them: read
// here at memory speed, the rest of the line by the JSON parser.)
std::optional<std::vector<double>> NumbersOf(std::string_view text) {
    std::vector<double> out;
    out.reserve(text.size() / 18 + 1);
    const char* p = text.data();
    const char* const end = p + text.size();
    // Skips the whitespace JSON allows between tokens.
    auto blank = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    };
    blank();
    // An empty array (only blanks between the brackets) gives an empty vector, not none;
    // IntegrationOf's length check rejects it later.
    if (p == end) return out;
    while (true) {
        double v = 0.0;
        // Anything from_chars cannot read as a number, including an empty element between commas,
        // makes the whole array none.
        const auto [next, error] = std::from_chars(p, end, v);
        if (error != std::errc() || next == p) return std::nullopt;
        out.push_back(v);
        p = next;
        blank();
        if (p == end) return out;
        // After each number only a comma or the end may follow: "1, 2 ,3" gives {1, 2, 3}, while
        // "1 2" and "1," give none.
        if (*p != ',') return std::nullopt;
        ++p;
        blank();
    }
}

// One line's integration; the reason when it is none.
std::optional<RecordedIntegration> IntegrationOf(const std::string& text, long long line, std::string& why) {
    // The power's array taken out before the rest is parsed.
    std::optional<std::vector<double>> numbers;
    nlohmann::json j;
    // The search needs this exact spelling, with no blank after the colon; otherwise the whole
    // line goes to the JSON parser.
    static constexpr std::string_view kPower = "\"power\":[";
    const std::size_t powerAt = text.find(kPower);
    // The first ']' after the key ends the array, which holds for an array of plain numbers.
    const std::size_t close = powerAt == std::string::npos ? powerAt : text.find(']', powerAt + kPower.size());
    if (close != std::string::npos) {
        numbers = NumbersOf(std::string_view(text).substr(powerAt + kPower.size(), close - powerAt - kPower.size()));
        // The parser sees the line with the array emptied: the text up to and including the
        // opening bracket, then the text from the closing bracket on, so "power":[] remains in the
        // parsed object.
        j = nlohmann::json::parse(text.substr(0, powerAt + kPower.size()) + text.substr(close), nullptr, false);
    } else {
        j = nlohmann::json::parse(text, nullptr, false);
    }
    if (!j.is_object()) {
        why = "is not a JSON object";
        return std::nullopt;
    }
    RecordedIntegration r;
    r.Line = line;
    const std::optional<double> channels = NumberAt(j, "channels"), step = NumberAt(j, "channel_hz"),
                                centre = NumberAt(j, "center_frequency_hz"),
                                first = NumberAt(j, "frequency_hz_first"), exposure = NumberAt(j, "exposure_s");
    const std::string ut = TextAt(j, "ut");
    // channels must be a whole number from 16 to 1 << 22, and channel_hz must be strictly
    // positive; the negated comparisons also reject NaN.
    if (!channels || *channels < 16 || *channels > (1 << 22) || std::floor(*channels) != *channels || !step ||
        !(*step > 0.0) || !centre || !exposure || !(*exposure >= 0.0) || ut.empty()) {
        why = "lacks channels (16 to 4194304), channel_hz, center_frequency_hz, exposure_s or ut";
        return std::nullopt;
    }
    const std::optional<double> at = UtOfIsoUtc(ut);
    if (!at) {
        why = "ut \"" + ut + "\" is no UT instant (YYYY-MM-DDTHH:MM:SS.sssZ)";
        return std::nullopt;
    }
    r.StartUt = *at;
    r.ExposureS = *exposure;
    r.Axis = {static_cast<int>(*channels), *centre, *step};
    // The optional first frequency must match the axis's channel 0 within a thousandth of a
    // channel: with channel_hz 1000 the tolerance is 1 Hz.
    if (first && std::fabs(*first - r.Axis.At(0)) > *step * 1e-3) {
        why = "frequency_hz_first disagrees with center_frequency_hz and channel_hz";
        return std::nullopt;
    }
    // Without numbers from the fast path, the power is read from the parsed JSON element by
    // element.
    if (!numbers) {
        const auto power = j.find("power");
        if (power != j.end() && power->is_array()) {
            numbers.emplace();
            for (const nlohmann::json& p : *power) {
                if (!p.is_number()) {
                    why = "has a power that is not a finite number of at least 0";
                    return std::nullopt;
                }
                numbers->push_back(p.get<double>());
            }
        }
    }
    if (!numbers && close != std::string::npos) {
        why = "has a power that is not a finite number of at least 0";
        return std::nullopt;
    }
    if (!numbers || numbers->size() != static_cast<std::size_t>(*channels)) {
        why = "has no power of its channels' length";
        return std::nullopt;
    }
    // Both paths end here; from_chars accepts nan and inf, so non-finite values are rejected at
    // this point, as are negative ones.
    for (const double p : *numbers)
        if (!std::isfinite(p) || p < 0.0) {
            why = "has a power that is not a finite number of at least 0";
            return std::nullopt;
        }
    r.Power = std::move(*numbers);
    const auto on = j.find("on_source");
    // on_source defaults to true when it is absent or not a boolean; simulated defaults to false.
    r.OnSource = on == j.end() || !on->is_boolean() || on->get<bool>();
    const auto simulated = j.find("simulated");
    r.Simulated = simulated != j.end() && simulated->is_boolean() && simulated->get<bool>();
    r.Observation = TextAt(j, "observation");
    r.Step = TextAt(j, "step");
    r.Source = TextAt(j, "source");
    // The optional fields stay empty when absent; ObservationOf decides what an absent LSR
    // correction or rest frequency means.
    r.LsrCorrectionKms = NumberAt(j, "lsr_correction_kms");
    r.RestHz = NumberAt(j, "rest_frequency_hz");
    r.RaDeg = NumberAt(j, "ra_deg");
    r.DecDeg = NumberAt(j, "dec_deg");
    r.AzimuthDeg = NumberAt(j, "target_az_deg");
    r.ElevationDeg = NumberAt(j, "target_el_deg");
    r.SiteLatitudeDeg = NumberAt(j, "site_lat_deg");
    r.SiteLongitudeEastDeg = NumberAt(j, "site_lon_east_deg");
    r.SiteHeightM = NumberAt(j, "site_height_m");
    return r;
}

}  // namespace

std::optional<std::vector<RecordedIntegration>> ReadRecordedIntegrations(
    const std::string& path, std::string& why, const std::function<void(double)>& progress) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        why = path + ": cannot be read (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    std::error_code sized;
    const double size = static_cast<double>(std::filesystem::file_size(path, sized));
    double done = 0.0;
    std::vector<RecordedIntegration> out;
    std::string line;
    long long number = 0;
    // A line may span several blocks, so line carries the partial text across reads.
    std::vector<char> block(1 << 20);
    // Lines parsed in batches, the batch shared among the cores.
    std::vector<std::pair<long long, std::string>> batch;
    std::size_t batchBytes = 0;
    // hardware_concurrency may return 0, hence the lower bound of 1.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    auto parseBatch = [&]() -> bool {
        // Each slot of parsed and bad is written by exactly one thread, so the threads share no
        // written state.
        std::vector<std::optional<RecordedIntegration>> parsed(batch.size());
        std::vector<std::string> bad(batch.size());
        auto part = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) parsed[i] = IntegrationOf(batch[i].second, batch[i].first, bad[i]);
        };
        std::vector<std::future<void>> others;
        const std::size_t share = (batch.size() + workers - 1) / workers;
        for (std::size_t w = 1; w < workers && w * share < batch.size(); ++w)
            others.push_back(std::async(std::launch::async, part, w * share, std::min(batch.size(), (w + 1) * share)));
        part(0, std::min(batch.size(), share));
        // Every worker is joined before the results are read; get also rethrows anything a worker
        // threw.
        for (std::future<void>& o : others) o.get();
        // Results are taken in file order, so the first bad line of the batch is the one reported.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!parsed[i]) {
                why = path + ": line " + std::to_string(batch[i].first) + " " + bad[i];
                return false;
            }
            out.push_back(std::move(*parsed[i]));
        }
        batch.clear();
        batchBytes = 0;
        return true;
    };
    auto take = [&]() -> bool {
        ++number;
        // Blank lines still advance the line number, so reported numbers stay those of the file,
        // but they are not parsed.
        if (line.find_first_not_of(" \t\r") == std::string::npos) return true;  // (an empty line)
        batchBytes += line.size();
        batch.emplace_back(number, std::move(line));
        line.clear();
        // A batch is parsed once it reaches 32 MiB; a parse failure returns false and stops the
        // read.
        return batchBytes < (std::size_t{32} << 20) || parseBatch();
    };
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), f.get())) > 0;) {
        done += static_cast<double>(got);
        // Progress is the fraction of bytes read, reported once per block and only when the file's
        // size was obtained and is positive.
        if (progress && !sized && size > 0.0) progress(std::min(1.0, done / size));
        for (std::size_t i = 0; i < got;) {
            const char* end = static_cast<const char*>(std::memchr(block.data() + i, '\n', got - i));
            const std::size_t upto = end ? static_cast<std::size_t>(end - block.data()) : got;
            line.append(block.data() + i, upto - i);
            // number counts the lines already taken, so the line being assembled is number + 1.
            if (line.size() > kLongestLine) {
                why = path + ": line " + std::to_string(number + 1) + " is longer than 128 MiB";
                return std::nullopt;
            }
            i = upto;
            if (end) {
                if (!take()) return std::nullopt;
                // take returns early on a blank line without clearing it, so this clear is needed
                // for that case.
                line.clear();
                ++i;
            }
        }
    }
    if (std::ferror(f.get())) {
        // errno may be zero after a failed fread, so EIO is reported then.
        why = path + ": cannot be read (" + std::strerror(errno ? errno : EIO) + ")";
        return std::nullopt;
    }
    if (!line.empty() && !take()) return std::nullopt;  // (a last line without its newline)
    if (!batch.empty() && !parseBatch()) return std::nullopt;
    // A file of only blank lines is an error too.
    if (out.empty()) {
        why = path + ": no integration in it";
        return std::nullopt;
    }
    return out;
}

std::optional<RecordedObservation> ObservationOf(
    std::vector<RecordedIntegration> lines, double restHz,
    const std::function<std::optional<double>(const RecordedIntegration&)>& correctionOf, std::string& why) {
    // These pointers point into lines, the by-value parameter, which is not resized afterwards.
    std::vector<RecordedIntegration*> on, off;
    for (RecordedIntegration& r : lines) (r.OnSource ? on : off).push_back(&r);
    if (on.empty()) {
        why = "no integration on the source";
        return std::nullopt;
    }
    const FrequencyAxis axis = on.front()->Axis;
    // Every line, off-position ones included, must have exactly the first on-source line's axis;
    // the doubles are compared with ==.
    for (const RecordedIntegration& r : lines)
        if (r.Axis.Channels != axis.Channels || r.Axis.CentreHz != axis.CentreHz || r.Axis.StepHz != axis.StepHz) {
            why = "line " + std::to_string(r.Line) + " is of another tuning than line " +
                  std::to_string(on.front()->Line) + " (its channels are not the same)";
            return std::nullopt;
        }
    const std::size_t n = static_cast<std::size_t>(axis.Channels);
    RecordedObservation o;
    ReduceInput& in = o.Input;
    in.On.assign(n, 0.0);
    double exposure = 0.0, weighted = 0.0;
    for (RecordedIntegration* r : on) {
        const std::optional<double> correction = correctionOf ? correctionOf(*r) : r->LsrCorrectionKms;
        if (!correction) {
            why = "line " + std::to_string(r->Line) + " has no lsr_correction_kms: give the direction observed";
            return std::nullopt;
        }
        // The power is summed into On before it is moved into the track entry, so this order
        // matters.
        for (std::size_t k = 0; k < n; ++k) in.On[k] += r->Power[k];
        TrackIntegration t;
        t.Power = std::move(r->Power);
        t.LsrCorrectionKms = *correction;
        t.ExposureS = r->ExposureS;
        t.StartUt = r->StartUt;
        t.AzimuthDeg = r->AzimuthDeg;
        t.ElevationDeg = r->ElevationDeg;
        exposure += r->ExposureS;
        // The exposure is floored at 1e-9 so zero-exposure lines still count and the divisor is
        // never zero. Exposures of 10 and 30 s with corrections of 5 and 9 km/s give (50 + 270) /
        // 40 = 8 km/s.
        weighted += std::max(r->ExposureS, 1e-9) * *correction;
        in.Track.push_back(std::move(t));
    }
    for (double& p : in.On) p /= static_cast<double>(on.size());
    if (!off.empty()) {
        std::vector<double> average(n, 0.0);
        for (const RecordedIntegration* r : off)
            for (std::size_t k = 0; k < n; ++k) average[k] += r->Power[k] / static_cast<double>(off.size());
        in.Off = std::move(average);
    }
    in.Flagged.assign(n, false);
    in.Flagged[n / 2] = true;  // the spectrometer's centre channel
    double weights = 0.0;
    // These are the same floored exposures as in weighted, summed again as the mean's divisor.
    for (const TrackIntegration& t : in.Track) weights += std::max(t.ExposureS, 1e-9);

    const RecordedIntegration& first = *on.front();
    // With 4 on-source lines the middle is index 2.
    const RecordedIntegration& middle = *on[on.size() / 2];
    ReducedSpectrum& s = o.Spectrum;
    s.Axis = axis;
    // An explicit restHz wins, then the first line's rest_frequency_hz, then the hydrogen line.
    s.RestHz = restHz > 0.0 ? restHz : first.RestHz.value_or(HydrogenLineMhz * 1e6);
    s.LsrCorrectionKms = weighted / weights;
    s.StartUt = first.StartUt;
    s.ExposureS = exposure;
    // The object falls back to the observation's name when the source is empty.
    s.Object = first.Source.empty() ? first.Observation : first.Source;
    s.RaDeg = middle.RaDeg;
    s.DecDeg = middle.DecDeg;
    if (s.RaDeg && s.DecDeg) {
        double l = 0.0, b = 0.0;
        // GalacticOf works in radians, hence the conversions both ways.
        GalacticOf(*s.RaDeg * kDeg, *s.DecDeg * kDeg, l, b);
        s.GlonDeg = l / kDeg;
        s.GlatDeg = b / kDeg;
    }
    s.AzimuthDeg = middle.AzimuthDeg;
    s.ElevationDeg = middle.ElevationDeg;
    s.SiteLatitudeDeg = first.SiteLatitudeDeg;
    s.SiteLongitudeEastDeg = first.SiteLongitudeEastDeg;
    s.SiteHeightM = first.SiteHeightM;
    s.Simulated = first.Simulated;
    o.OnCount = static_cast<int>(on.size());
    o.OffCount = static_cast<int>(off.size());
    return o;
}

}  // namespace kelvo
