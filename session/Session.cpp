/*
 * Reads a session's TOML text into a Session and gathers every problem instead of stopping at the
 * first. ParseSession walks the root table, passing [defaults] to ReadDefaults and each
 * [[observation]] to ReadObservation. Both read through TableReader, a TomlTable that adds
 * date-times and checks each key against the observation's pattern. An observation joins the
 * session only when reading it added no problem, and the problems are finally sorted by line.
 * ReadSession reads a file of limited size and hands its text to ParseSession.
 */
#include "Session.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <set>

#include "Instants.h"
#include "Text.h"
#include "ReceiverKeys.h"

namespace kelvo {

const char* PatternName(PatternKind kind) {
    switch (kind) {
        case PatternKind::Track: return "track";
        case PatternKind::Drift: return "drift";
        case PatternKind::OnOff: return "onoff";
        case PatternKind::Cross: return "cross";
        case PatternKind::Raster: return "raster";
    }
    // Reached only for a value outside the enumerators; the empty name matches no pattern text.
    return "";
}

namespace {

// The keys of each table, and of each pattern.
const std::set<std::string> kDefaultsKeys = {"min_elevation", "sun_avoidance", "moon_avoidance",
                                             "record_start",  "record_stop",   "receiver_timeout",
                                             "settle",        "record_iq"};
const std::set<std::string> kObservationKeys = {
    "name",     "source",  "ra",      "dec",   "l",      "b",     "start", "end",
    "at_transit", "earliest", "latest", "duration", "pattern", "repeat", "min_elevation",
    "sun_avoidance", "lead", "trail", "off_az", "off_el", "off_ra", "cycle", "span",
    "points",   "dwell",   "n",       "m",     "step",   "frame", "receiver", "record_iq"};
struct PatternKeys {
    PatternKind Kind;
    std::set<std::string> Keys;
};
// ReadObservation matches the "pattern" text against each kind's PatternName here, and CheckKeys
// checks the observation's keys against the chosen kind's set.
const PatternKeys kPatternKeys[] = {
    {PatternKind::Track, {"duration"}},
    {PatternKind::Drift, {"lead", "trail"}},
    {PatternKind::OnOff, {"duration", "off_az", "off_el", "off_ra", "cycle"}},
    {PatternKind::Cross, {"span", "points", "dwell"}},
    {PatternKind::Raster, {"n", "m", "step", "frame", "dwell"}},
};
// The union of the sets above: a key found here but not in the chosen pattern's set belongs to
// another pattern, such as duration under drift.
const std::set<std::string> kAnyPatternKeys = {"duration", "lead", "trail", "off_az", "off_el",
                                               "off_ra",   "cycle", "span", "points", "dwell",
                                               "n",        "m",    "step",  "frame"};

// The session's tables: a TOML table with dates and times, and its keys
// checked against the pattern's.
class TableReader : public TomlTable {
public:
    using TomlTable::TomlTable;

    // A date and time: a TOML date-time (with or without its offset) or a
    // text as kelvo-ephem --at takes it.
    std::optional<SessionTime> Time(const std::string& key) {
        // An absent key gives no value and no problem, so callers test Has where a key is
        // required.
        const toml::node* n = table_.get(key);
        if (!n) return std::nullopt;
        if (const toml::value<toml::date_time>* dt = n->as_date_time()) {
            const toml::date_time& t = dt->get();
            SessionTime out;
            auto u16 = [](auto v) { return static_cast<std::uint16_t>(v); };
            // TOML's nanoseconds are cut to milliseconds: 123456789 ns gives 123.
            out.Clock = {u16(t.date.year), u16(t.date.month), u16(t.date.day), u16(t.time.hour),
                         u16(t.time.minute), u16(t.time.second),
                         u16(t.time.nanosecond / 1000000)};
            // The offset comes in minutes, so +05:30 is 330 minutes, or 5.5 hours; a local
            // date-time without an offset leaves OffsetHours empty, which means the station's
            // clock.
            if (t.offset) out.OffsetHours = t.offset->minutes / 60.0;
            return out;
        }
        if (n->is_string())
            if (const std::optional<TypedInstant> t = ParseInstant(*n->value<std::string>())) {
                SessionTime out{t->Clock, std::nullopt};
                // A text instant marked UTC gets offset 0; any other text instant is on the
                // station's clock.
                if (t->Utc) out.OffsetHours = 0.0;
                return out;
            }
        Problem(key, "takes a date and time (2026-12-12T18:00:00Z, or without Z on the "
                     "station's clock), not " + Written(*n));
        return std::nullopt;
    }

    // Unknown keys, and keys of another pattern.
    void CheckKeys(const std::set<std::string>& known, const std::set<std::string>* pattern,
                   PatternKind kind) {
        // Each problem carries its key's own line, so the final sort puts it where it stands in
        // the file.
        for (const auto& [k, node] : table_) {
            const std::string key(k.str());
            if (!known.count(key)) {
                Problem(LineOf(node), "unknown key \"" + Shown(key) + "\"");
            } else if (pattern && kAnyPatternKeys.count(key) && !pattern->count(key)) {
                // A fixed window gives track and onoff their time.
                Problem(LineOf(node), key + " is no key of the " + PatternName(kind) + " pattern");
            }
        }
    }

};

void ReadDefaults(const toml::table& t, SessionReading& out) {
    TableReader r(t, "[defaults]: ", out.Problems, out.Value.File);
    // With no pattern set, only unknown keys are reported and the kind goes unused.
    r.CheckKeys(kDefaultsKeys, nullptr, PatternKind::Track);
    SessionDefaults& d = out.Value.Defaults;
    if (auto v = r.Number("min_elevation", -5, 89)) d.MinElevation = *v;
    if (auto v = r.Number("sun_avoidance", 0, 90)) d.SunAvoidance = *v;
    if (auto v = r.Number("moon_avoidance", 0, 90)) d.MoonAvoidance = *v;
    if (auto v = r.Text("record_start", 4000)) d.RecordStart = *v;
    if (auto v = r.Text("record_stop", 4000)) d.RecordStop = *v;
    if (auto v = r.Seconds("receiver_timeout", 0.1, 3600)) d.ReceiverTimeoutS = *v;
    if (auto v = r.Seconds("settle", 0.0, 600)) d.SettleS = *v;
    if (auto v = r.Flag("record_iq")) d.RecordIq = *v;
}

void ReadObservation(const toml::table& t, int number, SessionReading& out) {
    Observation o;
    o.Line = static_cast<int>(t.source().begin.line);
    TableReader r(t, "observation " + std::to_string(number) + ": ", out.Problems,
                  out.Value.File);
    // Comparing the count of problems before and after decides whether this observation is kept,
    // so each check below reports and goes on rather than returning.
    const std::size_t before = out.Problems.size();

    // The pattern first: it says which keys belong.
    Pattern& p = o.Scan;
    if (const std::optional<std::string> name = r.Text("pattern", 40)) {
        bool known = false;
        // An unknown name leaves Kind at Track after its problem, so the key checks still have one
        // pattern to check against.
        for (const PatternKeys& k : kPatternKeys)
            if (*name == PatternName(k.Kind)) {
                p.Kind = k.Kind;
                known = true;
            }
        if (!known)
            r.Problem("pattern", "takes track, drift, onoff, cross or raster, not \"" +
                                     Shown(*name) + "\"");
    }
    const std::set<std::string>* patternKeys = nullptr;
    for (const PatternKeys& k : kPatternKeys)
        if (k.Kind == p.Kind) patternKeys = &k.Keys;
    r.CheckKeys(kObservationKeys, patternKeys, p.Kind);

    // The source: one of three ways.
    const bool named = r.Has("source"), equatorial = r.Has("ra") || r.Has("dec"),
               galactic = r.Has("l") || r.Has("b");
    // Adding the flags counts the ways given: none, or more than one, is a problem reported at the
    // header's line.
    if (named + equatorial + galactic != 1) {
        r.Problem(o.Line, "give the source one way: source, or ra and dec, or l and b");
    } else if (named) {
        if (auto v = r.Text("source", 200)) o.Source = {SessionSource::Kind::Named, *v, 0, 0};
    } else if (equatorial) {
        if (!r.Has("ra") || !r.Has("dec")) {
            r.Problem(o.Line, "ra and dec go together");
        } else {
            // Called only after Has found both keys, so n is never null. Text goes through the
            // angle parsers; anything else must be a number, 0 to 360 for ra and -90 to 90 for
            // dec.
            auto coordinate = [&](const std::string& key, bool ra) -> std::optional<double> {
                const toml::node* n = t.get(key);
                if (n->is_string()) {
                    const std::string text = *n->value<std::string>();
                    const TypedAngle a = ra ? TypedRightAscension(text) : TypedDeclination(text);
                    if (a.Problem.empty()) return a.Degrees;
                    r.Problem(key, a.Problem);
                    return std::nullopt;
                }
                return ra ? r.Number(key, 0, 360) : r.Number(key, -90, 90);
            };
            const auto ra = coordinate("ra", true), dec = coordinate("dec", false);
            if (ra && dec) o.Source = {SessionSource::Kind::Equatorial, "", *ra, *dec};
        }
    } else {
        if (!r.Has("l") || !r.Has("b")) {
            r.Problem(o.Line, "l and b go together");
        } else {
            const auto l = r.Number("l", 0, 360), b = r.Number("b", -90, 90);
            if (l && b) o.Source = {SessionSource::Kind::Galactic, "", *l, *b};
        }
    }
    o.Name = o.Source.Name;
    if (auto v = r.Text("name", 80)) o.Name = *v;
    // Without a name or a source name, one is made from the coordinates: ra 83.633 and dec 22.01
    // give "ra/dec 83.633 +22.010".
    if (o.Name.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %.3f %+.3f",
                      o.Source.What == SessionSource::Kind::Galactic ? "l/b" : "ra/dec",
                      o.Source.A, o.Source.B);
        o.Name = name;
    }
    // A place given by coordinates takes the observation's name as its source name.
    if (o.Source.What != SessionSource::Kind::Named) o.Source.Name = o.Name;

    // The window: one of three ways, or none.
    const bool fixed = r.Has("start") || r.Has("end");
    const std::optional<bool> transit = r.Flag("at_transit");
    const bool range = r.Has("earliest") || r.Has("latest");
    // at_transit = false counts as no way of giving the window, so it may stand beside start and
    // end.
    if (fixed + (transit.value_or(false)) + range > 1) {
        r.Problem(o.Line, "give the window one way: start and end, or at_transit, or "
                          "earliest and latest");
    } else if (fixed) {
        // Both times are read before the pairing check, so a bad value and a missing partner are
        // both reported.
        const auto start = r.Time("start"), end = r.Time("end");
        if (!r.Has("start") || !r.Has("end")) r.Problem(o.Line, "start and end go together");
        if (start && end) o.Window = {SessionWindow::Kind::Fixed, *start, *end};
    } else if (transit.value_or(false)) {
        o.Window.What = SessionWindow::Kind::Transit;
    } else if (range) {
        const auto earliest = r.Time("earliest"), latest = r.Time("latest");
        if (!r.Has("earliest") || !r.Has("latest"))
            r.Problem(o.Line, "earliest and latest go together");
        if (earliest && latest) o.Window = {SessionWindow::Kind::Range, *earliest, *latest};
    }

    // The pattern's keys.
    if (auto v = r.Seconds("duration", 1, 86400)) p.DurationS = *v;
    // Read as seconds and kept as minutes: lead runs from 60 s to 720 minutes.
    if (auto v = r.Seconds("lead", 60, 720 * 60, true)) p.LeadMin = *v / 60.0;
    if (auto v = r.Seconds("trail", 0, 720 * 60, true)) p.TrailMin = *v / 60.0;
    if (auto v = r.Number("off_az", -90, 90)) p.OffAz = *v;
    if (auto v = r.Number("off_el", -90, 90)) p.OffEl = *v;
    if (auto v = r.Number("off_ra", -180, 180)) p.OffRa = *v;
    if (auto v = r.Seconds("cycle", 1, 3600)) p.CycleS = *v;
    if (auto v = r.Number("span", 0.01, 90)) p.SpanDeg = *v;
    if (auto v = r.Whole("points", 2, 1001)) p.Points = *v;
    if (auto v = r.Seconds("dwell", 0.1, 3600)) p.DwellS = *v;
    if (auto v = r.Whole("n", 1, 101)) p.N = *v;
    if (auto v = r.Whole("m", 1, 101)) p.M = *v;
    if (auto v = r.Number("step", 0.001, 30)) p.StepDeg = *v;
    if (auto v = r.Text("frame", 20)) {
        if (*v == "azel" || *v == "radec")
            p.Equatorial = *v == "radec";
        else
            r.Problem("frame", "takes azel or radec, not \"" + Shown(*v) + "\"");
    }
    if (auto v = r.Whole("repeat", 1, 1000)) o.Repeat = *v;
    if (auto v = r.Number("min_elevation", -5, 89)) o.MinElevation = *v;
    if (auto v = r.Number("sun_avoidance", 0, 90)) o.SunAvoidance = *v;
    // Left empty when absent, so that the defaults' record_iq applies.
    o.RecordIq = r.Flag("record_iq");
    if (const toml::node* n = t.get("receiver")) {
        if (const toml::table* table = n->as_table()) {
            TomlTable d(*table, "observation " + std::to_string(number) + ": receiver: ",
                        out.Problems, out.Value.File);
            // The receiver table takes the station's receiver keys plus the three reduction keys
            // read below.
            std::set<std::string> keys = ReceiverKeys();
            keys.insert({"vlsr_kms", "fit", "baseline"});
            d.UnknownKeys(keys);
            o.Receiver = ReadReceiverKeys(d, true);
            if (auto v = d.Whole("fit", 0, 8)) o.FitLines = *v;
            if (auto v = d.Whole("baseline", -1, 5)) o.BaselineOrder = *v;
        } else {
            r.Problem("receiver", "takes a table: [observation.receiver] or receiver = { ... }");
        }
    }

    // What the pattern needs.
    const bool timed = p.Kind == PatternKind::Track || p.Kind == PatternKind::OnOff;
    // A fixed window gives the length, so track and onoff need a duration only with any other
    // window.
    if (timed && !r.Has("duration") && o.Window.What != SessionWindow::Kind::Fixed)
        r.Problem(o.Line, std::string("the ") + PatternName(p.Kind) +
                              " pattern needs a duration (or start and end)");
    // The offsets default to 0, so all three at zero means none was given.
    if (p.Kind == PatternKind::OnOff && p.OffAz == 0.0 && p.OffEl == 0.0 && p.OffRa == 0.0)
        r.Problem(o.Line, "the onoff pattern needs an off position: off_az, off_el or off_ra");
    if (p.Kind == PatternKind::OnOff && p.OffRa != 0.0 && (p.OffAz != 0.0 || p.OffEl != 0.0))
        r.Problem(o.Line, "off_ra goes alone, not with off_az or off_el");
    // Positions and time within bounds: a night's plan, not an endless one.
    const double perRepeat =
        p.Kind == PatternKind::Cross    ? 2.0 * p.Points
        : p.Kind == PatternKind::Raster ? static_cast<double>(p.N) * p.M
        : p.Kind == PatternKind::OnOff  ? std::ceil(p.DurationS / p.CycleS)
                                        : 1.0;
    // Positions per repeat: two cuts of Points for cross, N times M for raster, one per cycle
    // rounded up for onoff (3600 s at a 60 s cycle gives 60), one otherwise. Length: lead plus
    // trail for drift, a dwell per position for cross and raster, the duration otherwise; both are
    // multiplied by Repeat.
    const double lengthS =
        o.Repeat * (p.Kind == PatternKind::Drift ? (p.LeadMin + p.TrailMin) * 60.0
                    : p.Kind == PatternKind::Cross || p.Kind == PatternKind::Raster
                        ? perRepeat * p.DwellS
                        : p.DurationS);
    char text[160];
    // Only the first bound exceeded is reported. Example: a raster with n = m = 101 makes 10201
    // positions, over 10000; a track with duration 86400 and repeat 3 takes 3.0 days, over 2.
    if (perRepeat * o.Repeat > MaxPositions) {
        std::snprintf(text, sizeof text,
                      "the pattern makes %.0f positions; an observation takes at most %d",
                      perRepeat * o.Repeat, MaxPositions);
        r.Problem(o.Line, text);
    } else if (lengthS > MaxObservationDays * 86400.0) {
        std::snprintf(text, sizeof text,
                      "the pattern takes %.1f days; an observation takes at most %.0f",
                      lengthS / 86400.0, MaxObservationDays);
        r.Problem(o.Line, text);
    }
    // An observation with any problem is left out; its problems alone tell of it.
    if (out.Problems.size() == before) out.Value.Observations.push_back(std::move(o));
}

}  // namespace

SessionReading ParseSession(std::string_view text, const std::string& fileName) {
    SessionReading out;
    out.Value.File = fileName;
    std::optional<toml::table> parsed = ParseTomlText(text, fileName, out.Problems);
    // A TOML syntax error leaves only the problems ParseTomlText reported and an empty session.
    if (!parsed) return out;
    const toml::table& root = *parsed;
    // A file of other settings (station.toml, say) is said to be none, once,
    // rather than as a problem for each of its keys.
    if (!root.empty() && !root.contains("observation") && !root.contains("defaults")) {
        // An empty file does not stop here: it falls through to the no-observation problem below.
        out.Problems.push_back({fileName, 0,
                                "no session file: it has no [[observation]] table (sessions are "
                                "NAME.session.toml files of [defaults] and [[observation]] "
                                "tables)"});
        return out;
    }
    int observations = 0;
    for (const auto& [k, node] : root) {
        const std::string key(k.str());
        const int line = static_cast<int>(node.source().begin.line);
        if (key == "defaults") {
            if (const toml::table* t = node.as_table())
                ReadDefaults(*t, out);
            else
                out.Problems.push_back({fileName, line, "defaults must be a table: [defaults]"});
        } else if (key == "observation") {
            const toml::array* list = node.as_array();
            // A single [observation] table, or an array of anything but tables, is one problem;
            // this check means as_table below always finds a table.
            if (!list || !list->is_array_of_tables()) {
                out.Problems.push_back(
                    {fileName, line, "observation must be tables: [[observation]]"});
                continue;
            }
            for (const toml::node& item : *list) {
                // Observations beyond MaxObservations are not read: a single problem at the 501st
                // item's line ends the list.
                if (observations == MaxObservations) {
                    out.Problems.push_back(
                        {fileName, static_cast<int>(item.source().begin.line),
                         "more than " + std::to_string(MaxObservations) +
                             " observations: split the session"});
                    break;
                }
                // Numbered from 1 in the file's order; the number names the observation in its
                // problems.
                ReadObservation(*item.as_table(), ++observations, out);
            }
        } else {
            out.Problems.push_back({fileName, line, "unknown key \"" + Shown(key) +
                                                        "\" (the file takes [defaults] and "
                                                        "[[observation]] tables)"});
        }
    }
    // Added only when nothing else went wrong, since observations that all failed have already
    // reported their problems.
    if (observations == 0 && out.Problems.empty())
        out.Problems.push_back({fileName, 0, "no [[observation]]: nothing to observe"});
    // In the file's order (the reader gives its keys in their own).
    std::stable_sort(out.Problems.begin(), out.Problems.end(),
                     [](const Problem& a, const Problem& b) { return a.Line < b.Line; });
    return out;
}

SessionReading ReadSession(const std::string& path) {
    const std::string& name = path;
    // The path also names the file in its problems; reading stops at SessionFileLimit, 1 MiB.
    const SmallFile file = ReadSmallFile(path, name, SessionFileLimit);
    // A failed read returns its problems and an empty session without parsing anything.
    if (!file.Problems.empty()) {
        SessionReading out;
        out.Value.File = name;
        out.Problems = file.Problems;
        return out;
    }
    return ParseSession(file.Text, name);
}

}  // namespace kelvo
