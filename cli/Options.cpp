/*
 * Turns the command line into Options. Flags without a value set a bool member through a
 * pointer-to-member table. Valued options go through TakeValue, which checks form and range and
 * returns the message for a bad one. Parse handles --serve, --pointing, --pointing-model, --goto
 * and --csv with --reduce itself because they take their values differently. Parse stops at the
 * first problem; otherwise it returns Combination's verdict on the options taken together.
 */
#include "Options.h"

#include <cmath>
#include <utility>
#include <vector>

#include "RadioSky.h"
#include "RotatorConfig.h"
#include "Text.h"

namespace kelvo::cli {

namespace {

// A whole argument as a decimal number, or nothing.
std::optional<double> PlainNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    // A single leading sign is allowed; "+" alone has no digits and is refused below.
    if (text[i] == '+' || text[i] == '-') ++i;
    bool digits = false, point = false;
    // Only digits and one decimal point are accepted. "1e3", "0x10" and "1.2.3" are refused, while
    // ".5" and "5." pass because one digit is enough.
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // Only after the form is checked does ScanReal read the value.
    if (!digits) return std::nullopt;
    const NumberField f = ScanReal(text);
    if (f.OutOfRange) return std::nullopt;  // beyond the double range: not read as 0
    return f.Value;
}

// The options that take no value.
constexpr std::pair<std::string_view, bool Options::*> kFlags[] = {
    {"--help", &Options::help},       {"-h", &Options::help},
    {"--version", &Options::version}, {"--table", &Options::table},
    {"--json", &Options::json},       {"--utc", &Options::utc},
    {"--events", &Options::events},   {"--track", &Options::follow},
    {"--dry-run", &Options::dryRun},  {"--csv", &Options::csv},
    {"--jsonl", &Options::jsonl},     {"--of-date", &Options::ofDate},
    {"--polar", &Options::polar},     {"--stop", &Options::stop},
    {"--park", &Options::park},       {"--plan", &Options::plan},
    {"--radio", &Options::radio},     {"--almanac", &Options::almanac},
    {"--whats-up", &Options::whatsUp}, {"--sun-moon", &Options::sunMoon},
    {"--others", &Options::others},   {"--pfb", &Options::pfb},
    {"--each", &Options::each},       {"--apply", &Options::apply},
    {"--receiver", &Options::liveReceiver},
};

// The value of one option that takes one; its message when it is bad.
std::optional<std::string> TakeValue(const std::string& arg, const std::string& v, Options& o) {
    if (arg == "--source") {
        o.source = v;  // checked once the catalogue is read
    } else if (arg == "--ra" || arg == "--dec") {
        // Degrees as a plain number, or hours / degrees sexagesimally.
        const TypedAngle a = arg == "--ra" ? TypedRightAscension(v) : TypedDeclination(v);
        // The --ra and --dec values are read into degrees by TypedRightAscension and
        // TypedDeclination; their own problem text is passed on.
        if (!a.Problem.empty()) return arg + " " + Quoted(v) + ": " + a.Problem;
        (arg == "--ra" ? o.ra : o.dec) = a.Degrees;
    } else if (arg == "--name") {
        // The length is counted in characters by CharacterCount, not in bytes.
        if (CharacterCount(v) > TextCharacters) return "--name takes at most 39 characters";
        o.name = v;
    } else if (arg == "--at" || arg == "--from" || arg == "--to") {
        auto& field = arg == "--at" ? o.at : arg == "--from" ? o.from : o.to;
        // Relative forms such as "+24h" are measured from UtNow at the time of parsing.
        field = ParseWhen(v, UtNow());
        if (!field)
            return arg + " takes a date and time (2026-12-11T09:00, Z for UT), a date, now or " +
                   "an offset (+24h, -30m), not " + Quoted(v);
    } else if (arg == "--rotator") {
        o.rotator = v;
    } else if (arg == "--session") {
        o.session = v;
    } else if (arg == "--spectrum") {
        if (v.empty()) return std::string("--spectrum takes FILE.sigmf-meta or soapy:ARGS");
        o.spectrum = v;
    } else if (arg == "--channels") {
        const std::optional<double> n = PlainNumber(v);
        // "1024.0" passes because it equals its floor; "1024.5" does not.
        if (!n || *n != std::floor(*n) || *n < 16 || *n > 4194304)
            return "--channels takes a whole number from 16 to 4194304, not " + Quoted(v);
        o.channels = static_cast<int>(*n);
    } else if (arg == "--integration") {
        const std::optional<double> n = PlainNumber(v);
        // Zero and negative values are refused; the upper limit is one day.
        if (!n || !(*n > 0) || *n > 86400)
            return "--integration takes a positive number of seconds (at most 86400), not " +
                   Quoted(v);
        o.integration = *n;
    } else if (arg == "--window") {
        if (v != "hann" && v != "blackman-harris" && v != "rectangular")
            return "--window takes hann, blackman-harris or rectangular, not " + Quoted(v);
        o.window = v;
    } else if (arg == "--reduce" || arg == "--off" || arg == "--hot" || arg == "--cold" || arg == "--fsw") {
        if (v.empty()) return arg + " takes a recording (FILE.sigmf-meta) or a session's spectra (FILE.jsonl)";
        (arg == "--reduce" ? o.reduce : arg == "--off" ? o.off : arg == "--hot" ? o.hot : arg == "--cold" ? o.cold : o.fsw) = v;
    } else if (arg == "--hot-k" || arg == "--cold-k" || arg == "--tsys") {
        const std::optional<double> n = PlainNumber(v);
        // Zero kelvins is allowed.
        if (!n || !(*n >= 0) || *n > 1e5)
            return arg + " takes kelvins from 0 to 100000, not " + Quoted(v);
        (arg == "--hot-k" ? o.hotK : arg == "--cold-k" ? o.coldK : o.tsys) = *n;
    } else if (arg == "--baseline") {
        const std::optional<double> n = PlainNumber(v);
        // "none" is stored as -1; any other value must be a whole order from 0 to 5.
        if (v == "none") o.baseline = -1;
        else if (n && *n == std::floor(*n) && *n >= 0 && *n <= 5) o.baseline = static_cast<int>(*n);
        else return "--baseline takes an order from 0 to 5 or none, not " + Quoted(v);
    } else if (arg == "--exclude" || arg == "--moment") {
        // The colon is searched from index 1, so in "-20:40" it is found at index 3, giving -20
        // and 40. A value like ":40" finds no colon and is refused.
        const std::size_t colon = v.find(':', 1);
        const std::optional<double> a = colon == std::string::npos ? std::nullopt : PlainNumber(v.substr(0, colon));
        const std::optional<double> b = colon == std::string::npos ? std::nullopt : PlainNumber(v.substr(colon + 1));
        // Once 100 exclude ranges are stored, further --exclude and --moment values are both
        // refused.
        if (!a || !b || std::fabs(*a) > 1e5 || std::fabs(*b) > 1e5 || o.exclude.size() >= 100)
            return arg + " takes a velocity range in km/s, V1:V2 (e.g. -20:40), not " + Quoted(v);
        // --moment keeps the last range given, while each --exclude adds another range.
        if (arg == "--moment") o.moment = std::make_pair(*a, *b);
        else o.exclude.emplace_back(*a, *b);
    } else if (arg == "--fit") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n != std::floor(*n) || *n < 1 || *n > 8)
            return "--fit takes a number of Gaussian components from 1 to 8, not " + Quoted(v);
        o.fit = static_cast<int>(*n);
    } else if (arg == "--pointing-session") {
        if (v.empty() || v.size() > 200) return std::string("--pointing-session takes a source's name or auto");
        o.pointingSession = v;
    } else if (arg == "--count") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n != std::floor(*n) || *n < 1 || *n > 100)
            return "--count takes a number of scans from 1 to 100, not " + Quoted(v);
        o.count = static_cast<int>(*n);
    } else if (arg == "--convention") {
        if (v != "radio" && v != "optical" && v != "relativistic")
            return "--convention takes radio, optical or relativistic, not " + Quoted(v);
        o.convention = v;
    } else if (arg == "--fits" || arg == "--sdfits") {
        if (v.empty()) return arg + " needs a file name";
        (arg == "--fits" ? o.fitsOut : o.sdfitsOut) = v;
    } else if (arg == "--plot") {
        // The suffix is compared case-insensitively. The name must be longer than the suffix, so
        // ".png" alone is refused.
        const auto ends = [&](const char* tail) {
            const std::string t = tail;
            if (v.size() <= t.size()) return false;
            std::string end = v.substr(v.size() - t.size());
            for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return end == t;
        };
        if (!ends(".png") && !ends(".svg"))
            return "--plot writes a PNG or an SVG: a file name ending .png or .svg, not " + Quoted(v);
        o.plotOut = v;
    } else if (arg == "--log") {
        if (v.empty()) return std::string("--log needs a file name");
        o.log = v;
    } else if (arg == "--speed") {
        const std::optional<double> n = PlainNumber(v);
        // Fractional speeds are accepted; only the range is checked.
        if (!n || *n < 1 || *n > 1e6)
            return "--speed takes a number from 1 to 1000000, not " + Quoted(v);
        o.speed = *n;
    } else if (arg == "--l" || arg == "--b") {
        const std::optional<double> n = PlainNumber(v);
        // Both ends are inclusive: 360 and -90 are accepted.
        if (!n || (arg == "--l" ? (*n < 0 || *n > 360) : (*n < -90 || *n > 90)))
            return arg + (arg == "--l" ? " takes galactic longitude in degrees, 0 to 360, not "
                                       : " takes galactic latitude in degrees, -90 to 90, not ") +
                   Quoted(v);
        (arg == "--l" ? o.l : o.b) = *n;
    } else if (arg == "--frequency" || arg == "--sky-frequency") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n < 1 || *n > 1e6)
            return arg + " takes MHz from 1 to 1000000, not " + Quoted(v);
        (arg == "--frequency" ? o.frequency : o.skyFrequency) = *n;
    } else if (arg == "--line") {
        // An unknown line name or a bad frequency leaves rest empty, which is reported below.
        o.rest = RestFrequencyOf(v);
        if (!o.rest)
            return "--line takes HI, OH1612, OH1665, OH1667, OH1720 or a rest frequency in MHz, "
                   "not " + Quoted(v);
    } else if (arg == "--vlsr") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || std::fabs(*n) > 3000)
            return "--vlsr takes km/s from -3000 to 3000, not " + Quoted(v);
        o.vlsr = *n;
    } else if (arg == "--duration") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n <= 0 || *n > 1e9)
            return "--duration takes a positive number of seconds, not " + Quoted(v);
        o.duration = *n;
    } else if (arg == "--every") {
        // ParseDuration returns nothing for a duration without its unit or under 1 ms.
        o.every = ParseDuration(v);
        if (!o.every)
            return "--every takes a positive duration with its unit (30s, 10m, 1h, 1d) in whole "
                   "milliseconds, at least 1 ms, not " +
                   Quoted(v);
    } else if (arg == "--zone") {
        // The number is parsed before the named zones are tried. Later, any value with a point,
        // such as "2.0", is refused even though it is a plain number.
        const std::optional<double> hours = PlainNumber(v);  // whole hours only
        if (v == "auto") o.systemZone = true;
        else if (v == "UT" || v == "ut") o.zone = 0;
        else if (v == "MEZ" || v == "mez") o.zone = -1;
        else if (v == "MESZ" || v == "mesz") o.zone = -2;
        else if (hours && v.find('.') == std::string::npos && std::fabs(*hours) <= 24)
            o.zone = static_cast<int>(*hours);
        else
            return "--zone takes UT, MEZ, MESZ, auto or whole hours from -24 to 24, not " +
                   Quoted(v);
    } else if (arg == "--site") {
        // LAT,LON[,HEIGHT]: degrees north, degrees east, metres; the
        // coordinates with their letters or in degrees, minutes and seconds
        // too ("25 53 13 S,27 41 06 E").
        std::vector<std::optional<double>> fields;
        std::string_view rest = v;
        std::string why;
        // The value is split on commas, stopping after four fields. The four-field case then fails
        // the count check below, so "25 53 13 S,27 41 06 E,1200" gives three fields.
        for (std::size_t comma = 0; comma != std::string_view::npos && fields.size() < 4;) {
            comma = rest.find(',');
            const std::string_view field = Trim(rest.substr(0, comma));
            if (fields.size() < 2) {
                // The first field is latitude, read with N or S; the second is longitude, read
                // with E or W.
                const SiteAngle a = ScanSiteAngle(field, fields.empty() ? 'N' : 'E', fields.empty() ? 'S' : 'W');
                if (a.Problem.empty()) fields.push_back(a.Degrees);
                else {
                    fields.push_back(std::nullopt);
                    // Only the first bad coordinate's reason is added to the message.
                    if (why.empty()) why = " (" + Quoted(std::string(field)) + ": " + a.Problem + ")";
                }
            } else {
                // Fields after the first two, meaning the height, must be plain numbers.
                fields.push_back(PlainNumber(field));
            }
            // At the last field all of rest is dropped, which ends the loop through comma being
            // npos.
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
        // Exactly two or three fields are accepted, and all must have been read; a missing height
        // stays 0.
        bool good = fields.size() == 2 || fields.size() == 3;
        for (const auto& f : fields) good = good && f.has_value();
        double v3[3] = {0, 0, 0};
        for (std::size_t i = 0; good && i < fields.size(); ++i) v3[i] = *fields[i];
        if (!good || std::fabs(v3[0]) > 90 || std::fabs(v3[1]) > 180 || v3[2] < -1000 ||
            v3[2] > 10000)
            return "--site takes LAT,LON,HEIGHT: degrees north (-90..90), degrees east "
                   "(-180..180), metres (-1000..10000), not " + Quoted(v) + why;
        o.site = Options::SiteGiven{v3[0], v3[1], v3[2]};
    } else if (arg == "--chart") {
        const std::string_view name = v;
        // Only all-lowercase or all-uppercase suffixes are accepted, unlike --plot, so ".Png" is
        // refused.
        if (!(name.ends_with(".png") || name.ends_with(".svg") || name.ends_with(".PNG") ||
              name.ends_with(".SVG")))
            return "--chart takes a file name ending in .png or .svg, not " + Quoted(v);
        o.chart = v;
    } else if (arg == "--view") {
        o.view = ChartViewNamed(v);
        if (!o.view) return std::string("--view takes ") + ChartViewNames + ", not " + Quoted(v);
    } else if (arg == "--width" || arg == "--height") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n != std::floor(*n) || *n < 100 || *n > 10000)
            return arg + " takes whole pixels from 100 to 10000, not " + Quoted(v);
        (arg == "--width" ? o.width : o.height) = static_cast<int>(*n);
    } else if (arg == "--min-el") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n < -90.0 || *n > 90.0)
            return "--min-el takes an elevation in degrees from -90 to 90, not " + Quoted(v);
        o.minEl = *n;
    } else if (arg == "--days") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n != std::floor(*n) || *n < 1 || *n > 366)
            return "--days takes a whole number of days from 1 to 366, not " + Quoted(v);
        o.days = static_cast<int>(*n);
    } else if (arg == "--step") {
        // The value is compared as text, so "60.0" is refused.
        if (v == "60") o.step = 60;
        else if (v == "30") o.step = 30;
        else if (v == "12") o.step = 12;
        else if (v == "6") o.step = 6;
        else return "--step takes 60, 30, 12 or 6, not " + Quoted(v);
    }
    return std::nullopt;
}

// Each option here takes the next argument as its value; Parse checks one is there before calling
// TakeValue.
constexpr std::string_view kValued[] = {
    "--source", "--ra",     "--dec",  "--name",  "--at",      "--zone",
    "--step",   "--chart",  "--width", "--height", "--from",  "--to",
    "--every",  "--rotator", "--duration", "--site",  "--session", "--log",
    "--speed",  "--l",      "--b",     "--frequency", "--line", "--vlsr", "--sky-frequency",
    "--min-el", "--days", "--view", "--spectrum", "--channels", "--integration", "--window",
    "--reduce", "--off", "--hot", "--cold", "--hot-k", "--cold-k", "--tsys", "--baseline",
    "--exclude", "--fit", "--convention", "--fits", "--sdfits", "--plot", "--fsw", "--moment",
    "--pointing-session", "--count",
};

}  // namespace

std::string Quoted(std::string_view text) {
    // At most 40 bytes are shown, followed by "..." when the text is longer. Control characters
    // and DEL appear as '?', so "ab\ncd" shows as "ab?cd" in quotes.
    constexpr std::size_t kShown = 40;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    if (text.size() > kShown) out += "...";
    return "\"" + out + "\"";
}

std::optional<std::string> Parse(int argc, char** argv, Options& o) {
    // With --reduce, --csv names the file of the reduced spectrum.
    bool reducing = false;
    // A first pass looks for --reduce anywhere, so a --csv given before it still takes a file
    // name.
    for (int i = 1; i < argc; ++i) reducing = reducing || std::string_view(argv[i]) == "--reduce";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (reducing && arg == "--csv") {
            // The file name must exist and must not be empty.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return std::string("--csv needs a file name with --reduce");
            o.csvOut = argv[++i];
            continue;
        }
        bool known = false;
        // Each matching flag sets its bool member. "--track" sets follow and "--receiver" sets
        // liveReceiver; "-h" and "--help" set the same member.
        for (const auto& [flag, field] : kFlags)
            if (arg == flag) {
                o.*field = true;
                known = true;
            }
        if (arg == "--serve") {
            // An address of its own may follow.
            o.serve = "";
            // The next argument is taken as the address unless it begins with "--"; otherwise
            // serve stays an empty string.
            if (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") o.serve = argv[++i];
            continue;
        }
        if (arg == "--pointing" || arg == "--pointing-model") {
            // Logs follow, up to the next option.
            std::vector<std::string>& logs = arg == "--pointing" ? o.pointing : o.pointingModel;
            // Logs are collected up to the next argument beginning with "--". An empty argument
            // among them is refused.
            while (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") {
                if (argv[i + 1][0] == '\0') return arg + " takes session logs (FILE.jsonl)";
                logs.push_back(argv[++i]);
            }
            if (logs.empty()) return arg + " needs a session's log (FILE.jsonl)";
            continue;
        }
        if (arg == "--goto") {
            // Two values: azimuth and elevation, degrees.
            if (i + 2 >= argc) return std::string("--goto needs an azimuth and an elevation");
            // Both values must be plain numbers within the range that GoToRangeProblem accepts;
            // the two arguments are then skipped.
            const auto az = PlainNumber(argv[i + 1]), el = PlainNumber(argv[i + 2]);
            if (!az || !el || GoToRangeProblem(*az, *el))
                return std::string("--goto takes ") + GoToTakes + ", not " +
                       Quoted(argv[i + 1]) + " " + Quoted(argv[i + 2]);
            o.goTo = Direction{*az, *el};
            i += 2;
            continue;
        }
        for (std::string_view valued : kValued)
            if (arg == valued) {
                // A valued option at the end of the command line has no value, so it is refused
                // here.
                if (i + 1 >= argc) return arg + " needs a value";
                if (auto error = TakeValue(arg, argv[++i], o)) return error;
                known = true;
            }
        // An argument matched by neither table, nor handled above, is refused.
        if (!known) return "unknown option " + Quoted(arg) + " (see --help)";
    }
    // The options are checked together only after every argument has been read alone.
    return Combination(o);
}

}  // namespace kelvo::cli
