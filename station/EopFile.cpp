#include "EopFile.h"

#include <cmath>
#include <optional>

#include "Text.h"

namespace kelvo {

namespace {

// Problems after this many in one file are counted, not listed.
constexpr int kProblemsListed = 12;

// The number in bytes first..last (1-based, inclusive) of a line, when the
// field holds a number and nothing else.
std::optional<double> Column(std::string_view line, std::size_t first, std::size_t last) {
    if (line.size() < last) return std::nullopt;
    const NumberField f = ScanReal(line.substr(first - 1, last - first + 1));
    if (!f.Found || !f.Whole || f.OutOfRange) return std::nullopt;
    return f.Value;
}

// The blank-separated fields of a line.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<double> Number(std::string_view word) {
    const NumberField f = ScanReal(word);
    if (!f.Found || !f.Whole || f.OutOfRange) return std::nullopt;
    return f.Value;
}

// A finals row: MJD, x, y, UT1 - UTC; nothing when its columns are blank.
std::optional<EarthOrientationTable::Row> FinalsRow(std::string_view line) {
    const auto mjd = Column(line, 8, 15), x = Column(line, 19, 27), y = Column(line, 38, 46),
               dut = Column(line, 59, 68);
    if (!mjd || !x || !y || !dut) return std::nullopt;
    return EarthOrientationTable::Row{*mjd, *dut, *x, *y};
}

// A C04 row: year month day [hour] MJD x y UT1-UTC ...
std::optional<EarthOrientationTable::Row> C04Row(std::string_view line) {
    const std::vector<std::string_view> w = Words(line);
    if (w.size() < 7) return std::nullopt;
    std::vector<double> v;
    for (std::size_t i = 0; i < w.size() && i < 8; ++i) {
        const auto n = Number(w[i]);
        if (!n) return std::nullopt;
        v.push_back(*n);
    }
    // The 20 C04 series has an hour column before the MJD.
    const std::size_t m = v.size() >= 8 && v[3] <= 24.0 && v[4] > 30000.0 ? 4 : 3;
    if (v.size() < m + 4) return std::nullopt;
    return EarthOrientationTable::Row{v[m], v[m + 3], v[m + 1], v[m + 2]};
}

}  // namespace

EopReading ParseEarthOrientation(std::string_view text, const std::string& fileName) {
    EopReading out;
    std::vector<EarthOrientationTable::Row> rows;
    int listed = 0, hidden = 0, number = 0;
    auto problem = [&](int line, const std::string& what) {
        if (listed == kProblemsListed) {
            ++hidden;
            return;
        }
        ++listed;
        out.Problems.push_back({fileName, line, what});
    };
    // The format: finals when the first row is one (its MJD in bytes 8-15,
    // x in 19-27 ...); else C04 rows. Lines before the first row are a header.
    bool finals = false, decided = false, ended = false;
    while (!text.empty() && !ended) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!decided) {
            finals = FinalsRow(line).has_value();
            decided = finals || C04Row(line).has_value();
            if (!decided) continue;
        }
        std::optional<EarthOrientationTable::Row> row = finals ? FinalsRow(line) : C04Row(line);
        if (!row) {
            if (finals) {
                ended = true;  // the predictions end: no UT1 - UTC on the rest
            } else if (!Trim(line).empty()) {
                problem(number, "not a row of MJD, x, y, UT1-UTC: skipped");
            }
            continue;
        }
        const EarthOrientationTable::Row& r = *row;
        if (std::fabs(r.XpArcsec) > 2.0 || std::fabs(r.YpArcsec) > 2.0 ||
            std::fabs(r.Ut1MinusUtc) > 1.0 || !(r.Mjd > 30000.0 && r.Mjd < 100000.0)) {
            problem(number, "values beyond any measured (|x|, |y| up to 2\", |UT1-UTC| up to "
                            "1 s): skipped");
            continue;
        }
        if (!rows.empty() && !(r.Mjd > rows.back().Mjd)) {
            problem(number, "MJD not after the row before: skipped");
            continue;
        }
        rows.push_back(r);
    }
    if (hidden > 0)
        out.Problems.push_back(
            {fileName, 0, std::to_string(hidden) + " more problems in this file not listed"});
    if (rows.size() < 2) {
        out.Problems.push_back({fileName, 0, "no Earth orientation rows read: UT1 is taken as "
                                             "UTC, without polar motion"});
        return out;
    }
    const std::size_t slash = fileName.find_last_of('/');
    out.Table = std::make_shared<const EarthOrientationTable>(
        std::move(rows), slash == std::string::npos ? fileName : fileName.substr(slash + 1));
    return out;
}

EopReading ReadEarthOrientation(const std::string& path) {
    const SmallFile file = ReadSmallFile(path, path, EopFileLimit);
    if (!file.Problems.empty()) return {nullptr, file.Problems};
    return ParseEarthOrientation(file.Text, path);
}

}  // namespace kelvo
