/*
 * Reads and rewrites rotator.cfg, and converts between sky directions and the rotator's own
 * readings. ParseRotatorConfig checks each "key = value" line against its range and then checks
 * the settings as a whole, collecting problems rather than stopping at the first.
 * ReadRotatorConfig feeds it a file's text. WithRotatorValues edits the text in place, and
 * RewriteRotatorConfig refuses any edit whose result would not parse cleanly before it backs up
 * and writes; CorrectRotatorOffsets uses it to fold a measured error into the offsets.
 * RotatorReadingFor and DirectionOfReading apply the pointing model and the offsets in opposite
 * directions.
 */
#include "RotatorConfig.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <optional>

#include "Text.h"

namespace kelvo {

namespace {

// Gives the value only when ScanReal found a number with its Whole flag set, not out of range and
// finite; anything else gives nullopt, so callers need check only presence and range.
std::optional<double> WholeNumber(std::string_view text) {
    const NumberField f = ScanReal(text);
    if (!f.Found || !f.Whole || f.OutOfRange || !std::isfinite(f.Value)) return std::nullopt;
    return f.Value;
}

// At most 40 characters of what was written, for a message.
std::string Shown(std::string_view text) { return std::string(text.substr(0, 40)); }

}  // namespace

RotatorConfigReading ParseRotatorConfig(std::string_view text, const std::string& fileName) {
    RotatorConfigReading out;
    RotatorConfig& c = out.Config;
    int lineNumber = 0;
    std::size_t start = 0;
    auto problem = [&](const std::string& what) {
        out.Problems.push_back({fileName, lineNumber, what});
    };
    // Runs up to start == text.size(), so a last line without a line feed is still read;
    // lineNumber counts from 1 for the problems.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(StripComment(text.substr(start, end - start)));
        start = end + 1;
        ++lineNumber;
        if (line.empty()) {
            // An empty final piece ends the text, so an empty text gives only the defaults and the
            // file checks below.
            if (end == text.size()) break;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problem("\"" + Shown(line) + "\" is not \"key = value\"");
            continue;
        }
        const std::string key(Trim(line.substr(0, eq)));
        const std::string value(Trim(line.substr(eq + 1)));
        // Parsed once for every key, whether or not it takes a number; the keys that take words
        // compare value itself.
        const std::optional<double> number = WholeNumber(value);
        // Ranges are inclusive. A value that is out of range or not a number leaves the field as
        // it was (its default or an earlier line) and records a problem: dead_band = 50 gives
        // "dead_band takes a number from 0 to 45, not "50"". A key given twice keeps its last good
        // value.
        auto numberIn = [&](double& field, double low, double high) {
            if (!number || *number < low || *number > high) {
                char range[64];
                std::snprintf(range, sizeof range, "%g to %g", low, high);
                problem(key + " takes a number from " + range + ", not \"" + Shown(value) + "\"");
                return;
            }
            field = *number;
        };
        if (key == "model") {
            // The floor test also refuses a fraction, so 2.5 is not a model number.
            if (!number || *number != std::floor(*number) || *number < 1 || *number > 1e6)
                problem("model takes a Hamlib model number, not \"" + Shown(value) + "\"");
            else
                c.Model = static_cast<int>(*number);
        } else if (key == "device") {
            // The empty value is still stored, so for the network model the file check below
            // reports a second problem.
            if (value.empty()) problem("device needs a value");
            c.Device = value;
        } else if (key == "speed") {
            if (!number || *number != std::floor(*number) || *number < 0 || *number > 1e7)
                problem("speed takes a whole baud rate, not \"" + Shown(value) + "\"");
            else
                c.Speed = static_cast<int>(*number);
        } else if (key == "az_min") numberIn(c.AzMin, -360, 720);
        else if (key == "az_max") numberIn(c.AzMax, -360, 720);
        else if (key == "el_min") numberIn(c.ElMin, -10, 180);
        else if (key == "el_max") numberIn(c.ElMax, -10, 180);
        else if (key == "min_elevation") numberIn(c.MinElevation, -10, 90);
        else if (key == "dead_band") numberIn(c.DeadBand, 0, 45);
        else if (key == "period") numberIn(c.Period, 0.1, 3600);
        else if (key == "park_az") numberIn(c.ParkAz, -360, 720);
        else if (key == "park_el") numberIn(c.ParkEl, -10, 180);
        else if (key == "az_offset") numberIn(c.AzOffset, -180, 180);
        else if (key == "el_offset") numberIn(c.ElOffset, -90, 90);
        else if (key == "pointing_model") {
            // Seven numbers, degrees.
            PointingModel m;
            double* terms[] = {&m.IA, &m.IE, &m.CA, &m.AN, &m.AW, &m.NPAE, &m.TF};
            std::size_t at = 0, count = 0;
            bool good = true;
            // Tokens are split on spaces and tabs. Each must be a number within 10 degrees either
            // way, and an eighth token fails because count is already 7. m is stored only after
            // exactly seven good terms, so a bad line leaves any earlier Pointing unchanged.
            while (good) {
                at = value.find_first_not_of(" \t", at);
                if (at == std::string::npos) break;
                const std::size_t end = value.find_first_of(" \t", at);
                const std::optional<double> v = WholeNumber(std::string_view(value).substr(at, end == std::string::npos ? std::string::npos : end - at));
                good = v && std::fabs(*v) <= 10.0 && count < 7;
                if (good) *terms[count++] = *v;
                // Past the last token, at becomes value.size(), where find_first_not_of gives npos
                // and the loop ends.
                at = end == std::string::npos ? value.size() : end;
            }
            if (!good || count != 7)
                problem(std::string("pointing_model takes seven terms in degrees (") + PointingModelTerms +
                        ", each within 10), not \"" + Shown(value) + "\"");
            else
                c.Pointing = m;
        }
        else if (key == "min_interval") numberIn(c.MinInterval, 0, 3600);
        else if (key == "slew_speed") numberIn(c.SlewSpeed, 0.01, 100);
        else if (key == "park_after") numberIn(c.ParkAfter, 0, 86400);
        else if (key == "stall_timeout") {
            // off is stored as -1, a below-zero value, which means off. A written 0 fails the 1 to
            // 3600 range, so the default from the slew speed comes only from leaving the key out.
            if (value == "off") c.StallTimeout = -1.0;
            else numberIn(c.StallTimeout, 1, 3600);
        }
        else if (key == "below") {
            if (value == "hold") c.Park = false;
            else if (value == "park") c.Park = true;
            else problem("below takes hold or park, not \"" + Shown(value) + "\"");
        } else {
            problem("unknown key \"" + Shown(key) + "\"");
        }
        if (end == text.size()) break;
    }
    // Problems of the file as a whole name no line.
    auto fileProblem = [&](const std::string& what) {
        out.Problems.push_back({fileName, 0, what});
    };
    if (c.AzMin >= c.AzMax) fileProblem("az_min must lie below az_max");
    // This check runs only when the elevation range is sound. The offsets turn the rotator's
    // limits into true elevations: with el_offset 5 and el_max 90, the highest true elevation is
    // 85, so min_elevation 86 leaves nothing to point at.
    if (c.ElMin >= c.ElMax) fileProblem("el_min must lie below el_max");
    else if (std::max(c.MinElevation, c.ElMin - c.ElOffset) > c.ElMax - c.ElOffset)
        fileProblem("min_elevation lies above el_max: no elevation is allowed");
    if (c.AzMax - c.AzMin > 540) fileProblem("az_max - az_min exceeds 540 degrees");
    if (c.Model == 2 && c.Device.empty()) fileProblem("the network model needs device = host:port");
    return out;
}

std::string WithRotatorValues(std::string_view text,
                              const std::vector<std::pair<std::string, std::string>>& values) {
    // done marks each key once it is replaced, so only its first line changes; later lines with
    // the same key are copied unchanged.
    std::vector<bool> done(values.size(), false);
    std::string out;
    std::size_t start = 0;
    // Uses start < size, so a trailing line feed adds no empty line and an empty text gives no
    // lines. Each line's feed is restored below, except on an unterminated last line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::string_view content = StripComment(line);
        const std::size_t eq = content.find('=');
        std::string kept(line);
        if (eq != std::string_view::npos) {
            const std::string_view key = Trim(content.substr(0, eq));
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (key != values[i].first || done[i]) continue;
                // "key = value  # comment": the value replaced, the rest kept.
                const std::string_view value = Trim(content.substr(eq + 1));
                // value is a view into line (through content), so its offset in line locates it.
                // An empty value is placed at content.size(), before any comment. "dead_band = 0.5
                // # deg" with "1" becomes "dead_band = 1  # deg".
                const std::size_t from = value.empty() ? content.size()
                                                       : static_cast<std::size_t>(value.data() - line.data());
                kept = std::string(line.substr(0, from)) + values[i].second +
                       std::string(line.substr(from + value.size()));
                done[i] = true;
                break;
            }
        }
        out += kept + (last ? "" : "\n");
    }
    // Keys without a line are appended on lines of their own, so a last line without a line feed
    // is given one first.
    if (!out.empty() && out.back() != '\n') out += '\n';
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!done[i]) out += values[i].first + " = " + values[i].second + "\n";
    return out;
}

Direction ModelError(const PointingModel& m, double az, double el) {
    constexpr double deg = M_PI / 180.0;
    // Elevation is held within 88 degrees either way so that tan and sec stay finite. Each term is
    // degrees times a unitless factor.
    const double e = std::clamp(el, -88.0, 88.0) * deg, a = az * deg;
    const double tanE = std::tan(e), secE = 1.0 / std::cos(e);
    return Direction{m.IA + m.CA * secE + m.NPAE * tanE - m.AN * std::sin(a) * tanE - m.AW * std::cos(a) * tanE,
                     m.IE - m.AN * std::cos(a) + m.AW * std::sin(a) + m.TF * std::cos(e)};
}

Direction RotatorReadingFor(const RotatorConfig& c, Direction command) {
    Direction at = command;
    if (c.Pointing) {
        // The reading R whose beam R + e(R) is the command: rounds of
        // R = command - e(R) (the error changes little over its own size).
        for (int round = 0; round < 4; ++round) {
            // Starts from the command itself. With IA alone the error is constant, and the first
            // round already gives command - IA.
            const Direction e = ModelError(*c.Pointing, at.AzimuthDeg, at.ElevationDeg);
            at = Direction{command.AzimuthDeg - e.AzimuthDeg, command.ElevationDeg - e.ElevationDeg};
        }
    }
    // The offsets are added after the model, so the model works in offset-free degrees.
    return Direction{at.AzimuthDeg + c.AzOffset, at.ElevationDeg + c.ElOffset};
}

Direction DirectionOfReading(const RotatorConfig& c, double az, double el) {
    // The exact inverse relation of RotatorReadingFor: one evaluation at the offset-free reading
    // gives the beam, whereas RotatorReadingFor only approaches its reading by rounds.
    Direction at{az - c.AzOffset, el - c.ElOffset};
    if (c.Pointing) {
        const Direction e = ModelError(*c.Pointing, at.AzimuthDeg, at.ElevationDeg);
        at = Direction{at.AzimuthDeg + e.AzimuthDeg, at.ElevationDeg + e.ElevationDeg};
    }
    return at;
}

std::optional<Problem> RewriteRotatorConfig(const std::string& path,
                                            const std::vector<std::pair<std::string, std::string>>& values) {
    const SmallFile file = ReadSmallFile(path, path, RotatorConfigLimit);
    if (!file.Problems.empty()) return file.Problems.front();
    const std::string changed = WithRotatorValues(file.Text, values);
    // The whole changed text is parsed, so a problem on any line, including one already in the old
    // file, refuses the rewrite.
    const RotatorConfigReading after = ParseRotatorConfig(changed, path);
    if (!after.Problems.empty())
        return Refusal("the corrected " + path + " would not be read (" + Describe(after.Problems.front()) + ")");
    // The backup is written before the new text, so the old settings survive a failed write; a
    // failed backup stops before path is touched.
    if (auto problem = WriteFileReplacing(path + "~", file.Text))
        return Refusal("no backup " + path + "~ (" + Describe(*problem) + ")");
    return WriteFileReplacing(path, changed);
}

OffsetsCorrected CorrectRotatorOffsets(const std::string& path, double azErrorDeg, double elErrorDeg) {
    OffsetsCorrected out;
    const RotatorConfigReading old = ReadRotatorConfig(path);
    if (!old.Problems.empty()) {
        out.Failure = old.Problems.front();
        return out;
    }
    out.OldAz = old.Config.AzOffset;
    out.OldEl = old.Config.ElOffset;
    // The error is the true direction less the reported one, and the report is the reading less
    // the offset, so lowering the offset by the error makes the report match. An offset of 0.25
    // with an error of 0.80 gives -0.55.
    out.NewAz = out.OldAz - azErrorDeg;
    out.NewEl = out.OldEl - elErrorDeg;
    char az[32], el[32], text[200];
    std::snprintf(az, sizeof az, "%.4f", out.NewAz);
    std::snprintf(el, sizeof el, "%.4f", out.NewEl);
    // Text is filled whether or not this write succeeds, and Failure tells which; only the early
    // return above leaves Text empty.
    out.Failure = RewriteRotatorConfig(path, {{"az_offset", az}, {"el_offset", el}});
    std::snprintf(text, sizeof text, "az_offset %.4f -> %s, el_offset %.4f -> %s", out.OldAz, az, out.OldEl, el);
    out.Text = text;
    return out;
}

double StallSeconds(const RotatorConfig& c) {
    // A setting of 0 gives 10 s plus the time for 5 degrees of slewing: at 3 deg/s, 11.67 s. A
    // negative value (off) passes through unchanged. A parsed slew_speed is at least 0.01, so the
    // division stays finite.
    return c.StallTimeout != 0.0 ? c.StallTimeout : 10.0 + 5.0 / c.SlewSpeed;
}

RotatorConfigReading ReadRotatorConfig(const std::string& path) {
    const SmallFile file = ReadSmallFile(path, path, RotatorConfigLimit);
    // A read failure gives the default settings together with its problems.
    if (!file.Problems.empty()) return {{}, file.Problems};
    return ParseRotatorConfig(file.Text, path);
}

}  // namespace kelvo
