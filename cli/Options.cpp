#include "Options.h"

#include <cmath>
#include <utility>

#include "Text.h"

namespace kelvo::cli {

namespace {

const char* const kUsage =
    "Usage: kelvo-ephem [--source NAME | --ra RA --dec DEC [--name TEXT]]\n"
    "                   [--at TIME] [--utc] [--zone UT|MEZ|MESZ|CODE|auto] [--of-date]\n"
    "                   [--step 60|30|12|6] [--table] [--events] [--json]\n"
    "                   [--chart FILE.png|FILE.svg [--width W] [--height H] [--polar]]\n"
    "       kelvo-ephem [source, site and zone options] --from TIME --to TIME\n"
    "                   --every DURATION [--csv | --jsonl]\n"
    "       kelvo-ephem [source and site options] --track [--rotator FILE]\n"
    "                   [--dry-run] [--duration SECONDS] [--jsonl]\n"
    "       kelvo-ephem -h | --help | --version\n"
    "\n"
    "Prints what the kelvo window shows for the site of kelvo.cfg (with\n"
    "horizon.prn, PLANETS.NDX and PLANETS.DAT) in the working directory. An\n"
    "installed kelvo-ephem looks for a file missing there in\n"
    "$XDG_CONFIG_HOME/kelvo (by default ~/.config/kelvo: the site files) and in\n"
    "its share/kelvo folder (the terms files).\n"
    "\n"
    "  --source NAME  the source, by its menu caption or short name, any case:\n"
    "                 Sun, Mercury, Venus, Earth, Mars, Jupiter, Saturn, Uranus,\n"
    "                 Neptun(e), Pluto, Moon, \"Cass A\", \"Cygn A\", \"Tau A\",\n"
    "                 \"Virgo A\", \"Sagitt A\", Orion, or e.g.\n"
    "                 \"Cassiopeia A, SNR\"; also \"Cas A\", \"Cyg A\", \"Cygnus A\",\n"
    "                 Crab, M1, \"Vir A\", M87, \"Sgr A\", \"Sgr A*\", M42,\n"
    "                 \"3C 461\", \"3C 405\", \"3C 144\", \"3C 274\"; or a source of\n"
    "                 sources.cat. Default: Sun.\n"
    "  --ra RA        right ascension of a fixed source (J2000): degrees as a plain\n"
    "                 number (83.633), or hours: 5h34m31.9s, 5.575h, 05:34:31.9\n"
    "  --dec DEC      its declination, -90 to 90: degrees (22.0145) or\n"
    "                 +22:00:52, 22d00m52s; both are needed\n"
    "  --name TEXT    its name (at most 39 characters; default \"individual\")\n"
    "  --at TIME      the clock reading, local time of the clock (default: now).\n"
    "                 TIME: 2026-12-11 09:00:00, 2026-12-11T09:00:00 or without\n"
    "                 the seconds (2026-12-11T09:00); a trailing Z for UT\n"
    "  --utc          every TIME is UT (as if it ended in Z)\n"
    "  --zone Z       the clock's zone instead of the configuration's code:\n"
    "                 auto (this computer's zone, summer time included),\n"
    "                 UT, MEZ, MESZ, or the hours to add to the clock to get UT\n"
    "  --of-date      places of date (precession, nutation, aberration, light\n"
    "                 deflection through ERFA; TT from the leap-second table)\n"
    "                 instead of the catalogue places (also: a sixth line\n"
    "                 \"of-date\" in kelvo.cfg)\n"
    "  --step MIN     the table's time step in minutes (default 30)\n"
    "  --table        also print the table of the day, as the window lists it\n"
    "  --events       also print the rise, transit and set of the day (against\n"
    "                 the horizon profile unless kelvo.cfg hides it)\n"
    "  --from TIME    rows from TIME to the --to TIME at every DURATION: 30s,\n"
    "  --to TIME      10m, 1h, 1d (any range and step; streamed); one row per\n"
    "  --every DUR    instant: local time, UT, azimuth, elevation, RA, Dec\n"
    "  --csv          the rows as CSV with a header (decimal degrees)\n"
    "  --track        follow the source with the rotator of rotator.cfg (or of\n"
    "                 --rotator FILE) until Ctrl+C or --duration SECONDS; one\n"
    "                 line per command: time, target, commanded and reported\n"
    "                 az/el (JSON lines with --jsonl); the rotator is stopped\n"
    "                 at the end\n"
    "  --rotator FILE the rotator's settings (default: rotator.cfg)\n"
    "  --dry-run      with --track: compute and print, no rotator\n"
    "  --duration S   with --track: stop after S seconds\n"
    "  --jsonl        the rows as JSON lines, one object per row\n"
    "  --chart FILE   also draw the sky chart of the day into FILE (.png or .svg),\n"
    "                 no display needed; --width and --height in pixels (default\n"
    "                 1600 x 1000), --polar for the view of the sky dome\n"
    "  --json         one JSON object with full-precision numbers instead (its\n"
    "                 \"warnings\" list the problems found in the site files)\n"
    "  -h, --help     this text\n"
    "  --version      the program's version\n"
    "\n"
    "Examples:\n"
    "  kelvo-ephem --source \"Cygn A\" --at \"2009-05-10 21:13:07\" --zone MEZ --table\n"
    "  kelvo-ephem --source \"Cas A\" --events --at 2026-12-11T12:00\n"
    "  kelvo-ephem --source Moon --from 2026-12-11T00:00Z --to 2026-12-12T00:00Z \\\n"
    "              --every 10m --csv\n"
    "\n"
    "Problems in kelvo.cfg or horizon.prn (and, when the computer's clock is\n"
    "read, a zone code that differs from the computer's zone) are warnings on\n"
    "standard error; the values then are those the reading rules give.\n"
    "\n"
    "Exit status: 0 on success; 1 when the output could not be written; 2 for a\n"
    "bad option; 3 when the source's place cannot be computed because the\n"
    "planetary terms files are missing or damaged. Each failure writes one line\n"
    "on standard error and nothing on standard output.\n";

// A whole argument as a decimal number, or nothing.
std::optional<double> PlainNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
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
    {"--polar", &Options::polar},
};

// The value of one option that takes one; its message when it is bad.
std::optional<std::string> TakeValue(const std::string& arg, const std::string& v, Options& o) {
    if (arg == "--source") {
        o.source = v;  // checked once the catalogue is read
    } else if (arg == "--ra" || arg == "--dec") {
        // Degrees as a plain number, or hours / degrees sexagesimally.
        const TypedAngle a = arg == "--ra" ? TypedRightAscension(v) : TypedDeclination(v);
        if (!a.Problem.empty()) return arg + " " + Quoted(v) + ": " + a.Problem;
        (arg == "--ra" ? o.ra : o.dec) = a.Degrees;
    } else if (arg == "--name") {
        if (v.size() > TextBufferSize - 1) return "--name takes at most 39 characters";
        o.name = v;
    } else if (arg == "--at" || arg == "--from" || arg == "--to") {
        auto& field = arg == "--at" ? o.at : arg == "--from" ? o.from : o.to;
        field = ParseInstant(v);
        if (!field)
            return arg + " takes a valid date and time (2026-12-11 09:00:00, " +
                   "2026-12-11T09:00, a trailing Z for UT), not " + Quoted(v);
    } else if (arg == "--rotator") {
        o.rotator = v;
    } else if (arg == "--duration") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n <= 0 || *n > 1e9)
            return "--duration takes a positive number of seconds, not " + Quoted(v);
        o.duration = *n;
    } else if (arg == "--every") {
        o.every = ParseDuration(v);
        if (!o.every)
            return "--every takes a positive duration with its unit (30s, 10m, 1h, 1d), not " +
                   Quoted(v);
    } else if (arg == "--zone") {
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
    } else if (arg == "--chart") {
        const std::string_view name = v;
        if (!(name.ends_with(".png") || name.ends_with(".svg") || name.ends_with(".PNG") ||
              name.ends_with(".SVG")))
            return "--chart takes a file name ending in .png or .svg, not " + Quoted(v);
        o.chart = v;
    } else if (arg == "--width" || arg == "--height") {
        const std::optional<double> n = PlainNumber(v);
        if (!n || *n != std::floor(*n) || *n < 100 || *n > 10000)
            return arg + " takes whole pixels from 100 to 10000, not " + Quoted(v);
        (arg == "--width" ? o.width : o.height) = static_cast<int>(*n);
    } else if (arg == "--step") {
        if (v == "60") o.step = 60;
        else if (v == "30") o.step = 30;
        else if (v == "12") o.step = 12;
        else if (v == "6") o.step = 6;
        else return "--step takes 60, 30, 12 or 6, not " + Quoted(v);
    }
    return std::nullopt;
}

constexpr std::string_view kValued[] = {
    "--source", "--ra",     "--dec",  "--name",  "--at",      "--zone",
    "--step",   "--chart",  "--width", "--height", "--from",  "--to",
    "--every",  "--rotator", "--duration",
};

// Options that go together, and options that exclude each other.
std::optional<std::string> Combination(const Options& o) {
    if (o.ra.has_value() != o.dec.has_value()) return "--ra and --dec go together";
    if (o.source && o.ra) return "--source and --ra/--dec exclude each other";
    if (o.name && !o.ra) return "--name goes with --ra and --dec";
    if (!o.chart && (o.polar || o.width != 1600 || o.height != 1000))
        return "--width, --height and --polar go with --chart";
    const bool range = o.Range();
    if (range && !(o.from && o.to && o.every)) return "--from, --to and --every go together";
    if ((o.rotator || o.dryRun || o.duration) && !o.follow)
        return "--rotator, --dry-run and --duration go with --track";
    if (o.follow && (range || o.at || o.table || o.events || o.chart || o.json || o.csv))
        return "--track follows the source now: leave out --at, --from, --table, --events, "
               "--chart, --json and --csv";
    if (o.csv && !range) return "--csv goes with --from, --to and --every";
    if (o.jsonl && !range && !o.follow) return "--jsonl goes with --from/--to/--every or --track";
    if (o.csv && o.jsonl) return "--csv and --jsonl exclude each other";
    if (range && (o.at || o.table || o.events || o.chart || o.json))
        return "--from/--to/--every print rows only: leave out --at, --table, --events, "
               "--chart and --json";
    return std::nullopt;
}

}  // namespace

const char* UsageText() { return kUsage; }

std::string Quoted(std::string_view text) {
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool known = false;
        for (const auto& [flag, field] : kFlags)
            if (arg == flag) {
                o.*field = true;
                known = true;
            }
        for (std::string_view valued : kValued)
            if (arg == valued) {
                if (i + 1 >= argc) return arg + " needs a value";
                if (auto error = TakeValue(arg, argv[++i], o)) return error;
                known = true;
            }
        if (!known) return "unknown option " + Quoted(arg) + " (see --help)";
    }
    return Combination(o);
}

}  // namespace kelvo::cli
