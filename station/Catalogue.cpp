/*
 * Parses the station's source catalogue text into entries and problems: each line is checked,
 * split into name, coordinates, optional epoch and a note whose key=value items may form a flux
 * model. A bad line is reported with its line number and skipped. ReadCatalogue bounds the file's
 * size and hands its text to ParseCatalogue. FindInCatalogue and SelectCatalogueEntry look up an
 * entry and make it the observed fixed source.
 */
#include "Catalogue.h"

#include <algorithm>

#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>

#include "EphemerisConstants.h"
#include "Galactic.h"
#include "RegularFile.h"
#include "Sources.h"
#include "Text.h"

namespace kelvo {

namespace {

// A line's fields: name, RA, Dec, epoch, and the note (the rest, commas
// and all). Empty when the line is a comment or blank.
std::vector<std::string_view> Fields(std::string_view line) {
    // At most four commas split the line, so the fifth field keeps its own commas: "A, 10, 20,
    // J2000, note, more" gives five fields, the last "note, more".
    std::vector<std::string_view> fields;
    while (fields.size() < 4) {
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) break;
        fields.push_back(Trim(line.substr(0, comma)));
        line.remove_prefix(comma + 1);
    }
    fields.push_back(Trim(line));
    return fields;
}

// The reason a line cannot be taken, or empty; fills entry.
std::string ReadLine(std::string_view line, CatalogueEntry& entry) {
    // Tab is the only control character allowed; the check runs before any splitting.
    for (char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return "a control character in the line";
    const std::vector<std::string_view> f = Fields(line);
    if (f.size() < 3) return "needs name, right ascension and declination, separated by commas";
    if (f[0].empty()) return "no name";
    if (NameAsUtf8(f[0]) != f[0]) return "the name is not UTF-8";
    if (CharacterCount(f[0]) > TextCharacters) return "the name is longer than 39 characters";
    const TypedAngle ra = TypedRightAscension(f[1]);
    if (!ra.Problem.empty()) return "right ascension \"" + std::string(f[1]) + "\": " + ra.Problem;
    const TypedAngle dec = TypedDeclination(f[2]);
    if (!dec.Problem.empty()) return "declination \"" + std::string(f[2]) + "\": " + dec.Problem;
    entry.Name = std::string(f[0]);
    entry.RaDeg = ra.Degrees;
    entry.DecDeg = dec.Degrees;
    const std::string_view epoch = f.size() > 3 ? f[3] : std::string_view();
    // An empty or J2000 epoch keeps the coordinates as read.
    if (epoch.empty() || EqualIgnoringCase(epoch, "J2000")) {
        // as given
    } else if (EqualIgnoringCase(epoch, "B1950")) {
        double r = 0.0, d = 0.0;
        // The conversion works in radians, so degrees go in and come back out.
        B1950ToJ2000(ra.Degrees * DegToRad, dec.Degrees * DegToRad, r, d);
        entry.RaDeg = r * RadToDeg;
        entry.DecDeg = d * RadToDeg;
    } else {
        return "epoch \"" + std::string(epoch) + "\": J2000 or B1950";
    }
    // The note, less the flux fields: flux=JY@MHZ, index=ALPHA, scale=NAME,
    // size=ARCMIN.
    std::string_view rest = f.size() > 4 ? f[4] : std::string_view();
    OwnFlux flux;
    bool given = false;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = Trim(rest.substr(0, comma));
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        const std::size_t eq = item.find('=');
        // An item without '=' gets an empty key, so it falls through to the note.
        const std::string_view key = Trim(item.substr(0, eq == std::string_view::npos ? 0 : eq));
        const std::string value(eq == std::string_view::npos ? std::string_view()
                                                             : Trim(item.substr(eq + 1)));
        // The whole text must parse as a number within low..high; a NaN fails the range test.
        auto number = [&](std::string_view text, double low, double high) -> std::optional<double> {
            const std::string t(text);
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            if (t.empty() || end != t.c_str() + t.size() || !(v >= low && v <= high))
                return std::nullopt;
            return v;
        };
        if (key == "flux") {
            // "flux=12.5@1420" gives 12.5 Jy at 1420 MHz; without '@' the frequency is absent and
            // the item is rejected.
            const std::size_t at = value.find('@');
            const auto jy = number(std::string_view(value).substr(0, at), 1e-6, 1e8);
            const auto mhz = at == std::string::npos
                                 ? std::nullopt
                                 : number(std::string_view(value).substr(at + 1), 1.0, 1e6);
            if (!jy || !mhz)
                return "flux \"" + value + "\": JY@MHZ, a flux density in Jy at a frequency in MHz";
            flux.Jy = *jy;
            flux.AtMhz = *mhz;
        } else if (key == "index") {
            const auto a = number(value, -10.0, 10.0);
            if (!a) return "index \"" + value + "\": a spectral index from -10 to 10";
            flux.Index = *a;
        } else if (key == "scale") {
            if (!FluxScaleFor(value)) return "scale \"" + value + "\": no such flux scale";
            flux.Scale = value;
        } else if (key == "size") {
            const auto a = number(value, 0.0, 6000.0);
            if (!a) return "size \"" + value + "\": the size in arcminutes, 0 to 6000";
            flux.SizeArcmin = *a;
        } else {
            // Unknown keys and plain words are kept in the note, comma-joined, and do not count as
            // flux fields.
            entry.Note += (entry.Note.empty() ? "" : ", ") + std::string(item);
            continue;
        }
        given = true;
    }
    // A flux model exists only when at least one flux key was given. A repeated key overwrites the
    // earlier value, and keys not given keep what OwnFlux starts with.
    if (given) entry.Flux = flux;
    return {};
}

}  // namespace

Catalogue ParseCatalogue(std::string_view text, const std::string& path) {
    Catalogue c;
    int number = 0;
    // Maps each lower-cased name to the first line that used it.
    std::unordered_map<std::string, int> seen;  // names (lower case) and their lines
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Every line counts, blank and skipped ones included, so the numbers in problems are file
        // line numbers.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length check comes before comment stripping, so an overlong comment line is reported
        // too.
        if (line.size() > CatalogueLineLimit) {
            c.Problems.push_back({path, number, "longer than 1000 characters: skipped"});
            continue;
        }
        line = Trim(StripComment(line));
        if (line.empty()) continue;
        CatalogueEntry entry;
        const std::string why = ReadLine(line, entry);
        if (!why.empty()) {
            c.Problems.push_back({path, number, NameAsUtf8(why) + ": skipped"});
            continue;
        }
        // A name already taken is kept but never found by name: said.
        std::string key;
        // Only ASCII letters are lowered, so names differing in non-ASCII case are distinct keys.
        for (const char ch : entry.Name)
            key += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        // A name taken by the object menu is not added to seen, so each repeat of it gets this
        // message rather than the duplicate one.
        if (FindSource(entry.Name))
            c.Problems.push_back({path, number, "\"" + entry.Name +
                                                    "\" is a name of the object menu, whose "
                                                    "source that name selects: this entry only "
                                                    "from the catalogue's list"});
        else if (const auto [at, fresh] = seen.emplace(key, number); !fresh)
            c.Problems.push_back({path, number, "\"" + entry.Name + "\" is line " +
                                                    std::to_string(at->second) +
                                                    "'s name already: this entry only from "
                                                    "the catalogue's list"});
        // Entries with a clashing name are still kept. FindInCatalogue returns the first match, so
        // a later one is reachable only from the list.
        c.Entries.push_back(std::move(entry));
    }
    return c;
}

Catalogue ReadCatalogue(const std::string& path) {
    // The file is optional: nothing at the path is no problem.
    RegularFile file(path);
    // A missing file yields an empty catalogue with no problems.
    if (file.Missing()) return {};
    Catalogue c;
    if (!file) {
        c.Problems.push_back({path, 0, "cannot be read (" + file.Why() + ")"});
        return c;
    }
    // At most CatalogueSizeLimit bytes, up to the last whole line in them.
    const bool whole = static_cast<std::size_t>(file.Size()) <= CatalogueSizeLimit;
    // The buffer is the file's size or the limit, whichever is smaller.
    std::string text(whole ? static_cast<std::size_t>(file.Size()) : CatalogueSizeLimit, '\0');
    // An empty file skips the read and parses to no entries.
    if (!text.empty() && !file.ReadAt(text.data(), text.size(), 0)) {
        c.Problems.push_back({path, 0, "cannot be read (a read error)"});
        return c;
    }
    // A truncated read drops its partial last line; with no newline at all in the bytes read,
    // nothing is kept.
    if (!whole) text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    c = ParseCatalogue(text, path);
    if (!whole) {
        // Counted after truncation, this is the number of whole lines parsed.
        const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
        c.Problems.push_back({path, 0, "larger than 4 MiB: its first " + std::to_string(lines) +
                                           " lines are read, the rest is not"});
    }
    return c;
}

const CatalogueEntry* FindInCatalogue(const Catalogue& catalogue, std::string_view text) {
    // Searches in file order and trims the query, so the first entry with the name wins.
    for (const CatalogueEntry& e : catalogue.Entries)
        if (EqualIgnoringCase(Trim(text), e.Name)) return &e;
    return nullptr;
}

void SelectCatalogueEntry(ObservationState& s, const CatalogueEntry& e) {
    // Catalogue degrees become the state's radians.
    s.Kind = SourceKind::Fixstar;
    s.SourceRa = e.RaDeg * DegToRad;
    s.SourceDec = e.DecDeg * DegToRad;
    // The source button shows Latin-1: UTF-8 turned into it where it can be.
    SetText(s.SourceName, Utf8ToLatin1(e.Name));
    s.RedrawPending = true;
}

}  // namespace kelvo
