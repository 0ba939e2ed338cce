/*
 * Reads the site file and the horizon profile into an ObservationState and turns each doubtful
 * line into a Problem carrying the file, the line number and a message. Both readers pull lines
 * through a LineReader over a RegularFile, scan them with the number scanners and gather their
 * findings in a ProblemList, which lists the first twelve and only counts the rest. ReadSiteFile
 * ends by selecting the Sun whether or not the file could be read. The zone helpers compare the
 * configured zone code with this computer's current UTC offset, so a caller can warn when the two
 * disagree.
 */
#include "SiteFiles.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Text.h"

namespace kelvo {

namespace {

// Text read from a file, fit to be shown in a message: one line, UTF-8, no
// control characters.
std::string Shown(std::string_view text) {
    // The text is first passed through NameAsUtf8. Any byte below 0x20 and DEL then becomes '?',
    // so a stray tab or CR cannot break the one-line message. The result is wrapped in double
    // quotes.
    std::string out = NameAsUtf8(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "\"" + out + "\"";
}

// A number as a message shows it.
std::string Formatted(double v) {
    char buffer[64];
    // %.10g keeps up to ten significant digits and drops trailing zeros, so 176.285 prints as
    // "176.285" and 1e12 as "1e+12".
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// What a number line held, when it is not simply a number; empty otherwise.
std::string NumberTrouble(const NumberField& f, std::string_view line, const std::string& unit,
                          bool integer = false) {
    // The checks run from worst to mildest and the first match wins. An empty line is reported as
    // no number, and the 0 it yields is the value the callers store.
    if (!f.Found) return Shown(line) + " is no number: read as 0" + unit;
    if (f.OutOfRange)
        return Shown(line) + " is beyond the number range: read as " + Formatted(f.Value) + unit;
    // Whole is false when text follows the number. For example, "12.5x" under integer reads as
    // 12.5 but is reported as "no whole number".
    if (!f.Whole)
        return Shown(line) + (integer ? " is no whole number" : " is more than a number") +
               ": read as " + Formatted(f.Value) + unit;
    return {};
}

// The line without white space at either end, in lower case.
std::string Word(std::string_view line) {
    std::string w(Trim(line));
    // The cast to unsigned char keeps tolower defined for bytes above 127. The result lets "Auto"
    // or " OF-DATE " match the lower-case words that callers compare against.
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
}

// The word of a hemisphere letter: "WE" and a positive value give "west".
std::string HemisphereText(const char* hemispheres, double value) {
    // The first letter belongs to positive values and the second to negative ones. With "NS" and
    // -5, index 1 picks 'S' and gives "south". Any letter other than W, E or N falls to "south".
    switch (hemispheres[value < 0 ? 1 : 0]) {
        case 'W': return "west";
        case 'E': return "east";
        case 'N': return "north";
        default: return "south";
    }
}

// Problems after this many in one file are counted, not listed.
constexpr int kProblemsListedPerFile = 12;

// Gathers the problems of one file and caps how many are listed. Add stops recording at
// kProblemsListedPerFile and only counts after that. Done moves the list out, so it hands the
// problems over once.
class ProblemList {
public:
    explicit ProblemList(std::string file) : file_(std::move(file)) {}
    void Add(int line, std::string text) {
        if (listed_ == kProblemsListedPerFile) {
            ++hidden_;
            return;
        }
        ++listed_;
        // Each problem is tagged with the file name given at construction, so callers pass only
        // the line number.
        out_.push_back({file_, line, std::move(text)});
    }
    // The problems, with the count of those not listed.
    std::vector<Problem> Done() {
        if (hidden_ > 0)
            out_.push_back({file_, 0,
                            std::to_string(hidden_) + " more problems in this file not listed"});
        return std::move(out_);
    }

private:
    std::vector<Problem> out_;
    std::string file_;
    int listed_ = 0;
    int hidden_ = 0;
};

}  // namespace

std::vector<Problem> ReadHorizonProfile(const std::string& path, ObservationState& state) {
    ProblemList report(path);
    RegularFile file(path);
    // An unreadable file is reported here but the loop below still runs. The checks after the loop
    // test file, so this one problem stands for the whole file.
    if (!file)
        report.Add(0, "cannot be read (" + file.Why() + "): a flat horizon at 0 degrees is used");
    LineReader reader(&file);
    int entries = 0;
    for (float& entry : state.Horizon) {
        char line[TextBufferSize] = "";
        // Once a line is missing, lies past the end marker or follows a cut, every remaining
        // azimuth becomes 0 and entries stops counting.
        if (!reader.ReadLine(line) || reader.PastEnd()) {
            entry = 0.0f;
            continue;
        }
        const int number = ++entries;  // line number, azimuth number - 1
        const NumberField f = ScanReal(line);
        std::string trouble = NumberTrouble(f, line, " degrees");
        double v = f.Value;
        // Out-of-range values are clamped to the nearer limit, so "120" becomes 90 and "-inf"
        // becomes -90. The range message replaces any number message, because the value used is
        // now the limit.
        if (v > 90.0 || v < -90.0) {
            v = v > 0 ? 90.0 : -90.0;
            trouble = Shown(line) + " is beyond +-90 degrees: " + Formatted(v) + " is used";
        }
        // The cut notice goes first because it also explains why later azimuths fall to 0. Any
        // number trouble of the cut text is kept after it.
        if (reader.Cut())
            trouble = "longer than 39 characters, cut to " + Shown(line) +
                      "; no later line is read" + (trouble.empty() ? "" : "; " + trouble);
        if (!trouble.empty())
            report.Add(number, "(azimuth " + std::to_string(number - 1) + ") " + trouble);
        // The value is stored as float, so a value like 12.3456789012 keeps only about seven
        // digits.
        entry = static_cast<float>(v);
    }
    if (file && reader.Failed()) report.Add(0, "a read error ended the file early");
    // When the file stops early, the message reports the count. For example, a file of 100 lines
    // gives "only 100 of 360 entries: azimuths 100 to 359 are taken as 0 degrees".
    if (file && entries < 360)
        report.Add(0, "only " + std::to_string(entries) + " of 360 entries: azimuths " +
                          std::to_string(entries) + " to 359 are taken as 0 degrees");
    return report.Done();
}

Problem PlainLongitudeNote(const std::string& path, double longitudeWest) {
    const std::string way = longitudeWest > 0.0 ? "west" : "east";
    const std::string other = longitudeWest > 0.0 ? " E" : " W";
    return {path, 3,
            "(longitude) " + Formatted(longitudeWest) + " read as " +
                Formatted(std::fabs(longitudeWest)) + " degrees " + way +
                ": a plain longitude in this file is positive west (write " +
                Formatted(std::fabs(longitudeWest)) + other + " for the other way); said once"};
}

std::vector<Problem> ReadSiteFile(const std::string& path, ObservationState& state,
                                  bool* plainLongitude) {
    ProblemList report(path);
    bool longitudePlain = false;
    // The flag is cleared before anything can fail, so an unreadable file or a lettered longitude
    // leaves it false.
    if (plainLongitude) *plainLongitude = false;
    RegularFile file(path);
    if (file) {
        LineReader reader(&file);
        // The name is read straight into state.SiteName. A cut name stops all later lines, just as
        // a cut number line does.
        if (!reader.ReadLine(state.SiteName) || reader.PastEnd())
            report.Add(1, "(site name) missing");
        else if (reader.Cut())
            report.Add(1, "(site name) longer than 39 characters, cut to " +
                              Shown(state.SiteName) + "; no later line is read");
        char line[TextBufferSize];
        int number = 1;
        bool systemZone = false;
        // hemispheres: the letters of the positive and the negative direction
        // (a longitude is positive west), or none.
        auto field = [&](const char* what, const std::string& unit, bool integer,
                         const char* hemispheres = nullptr) {
            ++number;
            const std::string label = std::string("(") + what + ") ";
            if (!reader.ReadLine(line) || reader.PastEnd()) {
                report.Add(number, label + "missing: 0" + unit + " is used");
                return 0.0;
            }
            // The zone line may name this computer's own zone.
            if (integer && !reader.Cut() && Word(line) == "auto") {
                systemZone = true;
                return 0.0;
            }
            // A coordinate written with its hemisphere, or in degrees, minutes
            // and seconds, is read whole, with its meaning, and said; one that
            // is neither a number nor such a coordinate is refused.
            if (hemispheres && !reader.Cut()) {
                const SiteAngle a = ScanSiteAngle(line, hemispheres[0], hemispheres[1]);
                const NumberField plain = ScanReal(line);
                // An accepted lettered or degrees-minutes-seconds coordinate is still reported as
                // a problem, so the reading is shown to the user. Because it returns here,
                // longitudePlain stays false.
                if (a.Problem.empty() && (a.Lettered || a.Sexagesimal)) {
                    const double v = a.Degrees;
                    std::string note = label + Shown(line) + " read as " + Formatted(std::fabs(v)) +
                                       " degrees " + HemisphereText(hemispheres, v);
                    if (hemispheres[0] == 'W')
                        note += " (" + Formatted(v) + " in the file's west-positive convention)";
                    report.Add(number, note);
                    return v;
                }
                // A line with a scanner problem is refused outright unless it is a whole plain
                // number or blank. Those two cases fall through to the plain-number path below,
                // where a blank line is reported as no number.
                if (!a.Problem.empty() && !(plain.Found && plain.Whole) && !Trim(line).empty()) {
                    report.Add(number, label + Shown(line) + " is refused: " + a.Problem + "; 0" + unit + " is used");
                    return 0.0;
                }
            }
            const NumberField f = integer ? ScanInteger(line) : ScanReal(line);
            std::string trouble = NumberTrouble(f, line, unit, integer);
            if (reader.Cut())
                trouble = "longer than 39 characters, cut to " + Shown(line) +
                          "; no later line is read" + (trouble.empty() ? "" : "; " + trouble);
            if (!trouble.empty()) report.Add(number, label + trouble);
            // Only the longitude field has 'W' first. A plain longitude counts only when it
            // scanned without any trouble.
            if (hemispheres && hemispheres[0] == 'W') longitudePlain = trouble.empty();
            return f.Value;
        };
        state.SiteHeight = field("height", " m", false);
        state.SiteLongitude = field("longitude", " degrees", false, "WE");
        // The value read is kept even beyond +-180 or +-90. These checks only report it.
        if (std::fabs(state.SiteLongitude) > 180.0)
            report.Add(3, "(longitude) " + Formatted(state.SiteLongitude) +
                              " degrees is beyond +-180 (positive west)");
        state.SiteLatitude = field("latitude", " degrees", false, "NS");
        if (std::fabs(state.SiteLatitude) > 90.0)
            report.Add(4, "(latitude) " + Formatted(state.SiteLatitude) +
                              " degrees is beyond +-90: no such place on Earth");
        // When the zone line is "auto", this stores 0, which the check below accepts.
        state.TimeZoneCode = static_cast<std::int32_t>(field("zone code", "", true));
        state.SystemZone = systemZone;
        if (state.TimeZoneCode != 0 && state.TimeZoneCode != -1 && state.TimeZoneCode != -2)
            report.Add(5, "(zone code) " + std::to_string(state.TimeZoneCode) +
                              " is none of 0 (UT), -1 (MEZ), -2 (MESZ), auto: the time-zone "
                              "button shows \"unknown\"");
        // An optional sixth line: "of-date" starts with places of date.
        state.OfDate = false;
        // A missing sixth line is not a problem. A blank one is ignored, and "of-date" that was
        // cut is reported rather than accepted.
        if (reader.ReadLine(line) && !reader.PastEnd()) {
            const std::string word = Word(line);
            if (word == "of-date" && !reader.Cut())
                state.OfDate = true;
            else if (!word.empty())
                report.Add(6, Shown(line) +
                                  " is not \"of-date\": ignored, catalogue places are used");
        }
        // The read-error check comes after all six lines, so it covers a failure on any of them.
        if (reader.Failed()) report.Add(0, "a read error ended the file early");
        // A longitude of 0 is the same east or west, so it is never flagged as plain.
        if (plainLongitude) *plainLongitude = longitudePlain && state.SiteLongitude != 0.0;
    } else {
        report.Add(0, "cannot be read (" + file.Why() +
                          "): no site name, height, longitude and latitude 0, zone UT");
    }
    // This selection runs even when the file could not be read. PlanetNumber 0 matches the Sun's
    // entry in MenuSources.
    state.Kind = SourceKind::Planet;
    // The default place: RA 3.07675 rad = 176.285 deg (11h45m08s), Dec
    // 0.0280569 rad = +1.608 deg, where the Sun stands in mid-September about
    // nine days before the equinox. The manual dialog offers it after start;
    // Restore makes it a fixed source named Sun.
    state.SourceRa = 3.07675;
    state.SourceDec = 0.0280569;
    state.PlanetNumber = 0;
    SetText(state.SourceName, "Sun");
    state.RedrawPending = true;
    return report.Done();
}

long LocalUtcOffsetSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is POSIX and tm_gmtoff is a glibc/BSD field. It gives seconds east of UT
    // including summer time. A failed conversion returns 0, the same as UT.
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_gmtoff;
}

namespace {

std::string Offset(long seconds) {
    char buffer[32];
    const long m = std::labs(seconds) / 60;
    // The offset is shown in whole minutes. For example, 3600 s gives "UT+1", 19800 s gives m =
    // 330 and "UT+5:30", and -12600 s gives "UT-3:30".
    if (m % 60 == 0)
        std::snprintf(buffer, sizeof buffer, "UT%c%ld", seconds < 0 ? '-' : '+', m / 60);
    else
        std::snprintf(buffer, sizeof buffer, "UT%c%ld:%02ld", seconds < 0 ? '-' : '+', m / 60,
                      m % 60);
    // Zero is shown as plain "UT" rather than "UT+0".
    return seconds == 0 ? std::string("UT") : std::string(buffer);
}

}  // namespace

std::optional<Problem> ZoneMismatch(const std::string& path, std::int32_t code,
                                    long localOffset) {
    // Callers skip the check for the system zone ("auto").
    const long configured = -static_cast<long>(code) * 3600L;
    if (configured == localOffset) return std::nullopt;
    return Problem{path, 5,
                       "(zone code) " + std::to_string(code) + " means " + Offset(configured) +
                           ", but this computer's clock runs on " + Offset(localOffset) +
                           ": every position is off by the difference"};
}

}  // namespace kelvo
