// Reading one TOML table of a station file (toml++): typed values within
// their ranges, each problem with its line and key, and the value as written
// in the message. For the readers of the station layer alone.
#pragma once

#include <toml++/toml.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "Instants.h"
#include "Text.h"

namespace kelvo {

// The most parts a dotted key (or a table's header) may have: toml++'s
// own limit on nesting covers nested values, and a key of many thousand
// parts would recurse as deep.
inline constexpr int MostKeyParts = 64;

// What in text would be refused before toml++ sees it, with its line: a
// character beyond ASCII outside its strings and comments (where TOML has
// none), or one right after a line-ending backslash of a multi-line string
// (toml++'s classification of those characters as white space reaches an
// "unreachable" point for some of them, U+00A1..U+0499 among them); a
// dotted key or a header of more than MostKeyParts parts.
struct TomlTextFault {
    int Line;
    std::string Text;
};
inline std::optional<TomlTextFault> RefusedTomlText(std::string_view text) {
    int line = 1;
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte order mark leads
    const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    const TomlTextFault stray{0, "a character beyond ASCII outside a string or a comment"};
    int dots = 0;  // of the key (or value) under way, outside its strings
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (high(c)) return TomlTextFault{line, stray.Text};
        if (c == '.' && ++dots >= MostKeyParts)
            return TomlTextFault{line, "a key of more than " + std::to_string(MostKeyParts) +
                                           " dotted parts"};
        if (c == '=' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\n')
            dots = 0;
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            const bool multi = at(i + 1) == c && at(i + 2) == c;
            i += multi ? 3 : 1;
            while (i < text.size()) {
                const char d = text[i];
                if (d == '\n') {
                    ++line;
                    if (!multi) break;
                }
                if (d == c && (!multi || (at(i + 1) == c && at(i + 2) == c))) {
                    i += multi ? 3 : 1;
                    break;
                }
                if (d == '\\' && c == '"') {
                    // A line-ending backslash: the white space after it is
                    // skipped, as far as the next character.
                    std::size_t k = i + 1;
                    while (at(k) == ' ' || at(k) == '\t') ++k;
                    if (multi && (at(k) == '\n' || at(k) == '\r')) {
                        while (at(k) == ' ' || at(k) == '\t' || at(k) == '\n' || at(k) == '\r')
                            if (text[k++] == '\n') ++line;
                        if (high(at(k))) return TomlTextFault{line, stray.Text};
                        i = k;
                        continue;
                    }
                    i += 2;
                    continue;
                }
                ++i;
            }
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

// The table of a TOML text, or none with the problem (its line) added.
inline std::optional<toml::table> ParseTomlText(std::string_view text, const std::string& fileName,
                                                std::vector<Problem>& problems) {
    if (const std::optional<TomlTextFault> fault = RefusedTomlText(text)) {
        problems.push_back({fileName, fault->Line, fault->Text});
        return std::nullopt;
    }
    try {
        return toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        problems.push_back({fileName, static_cast<int>(e.source().begin.line),
                            std::string(e.description())});
        return std::nullopt;
    }
}

// At most 40 characters of what was written, for a message.
inline std::string Shown(std::string_view text) {
    std::string s(text.substr(0, 40));
    return text.size() > 40 ? s + "..." : s;
}

// Reads the values of one table, each problem with its line and key (what:
// the table's name before each message, "[defaults]: ").
class TomlTable {
public:
    TomlTable(const toml::table& table, std::string what, std::vector<Problem>& problems,
              const std::string& file)
        : table_(table), what_(std::move(what)), problems_(problems), file_(file) {}

    int LineOf(const toml::node& node) const { return static_cast<int>(node.source().begin.line); }
    int Line() const { return static_cast<int>(table_.source().begin.line); }

    void Problem(int line, const std::string& text) {
        problems_.push_back({file_, line, what_ + text});
    }
    void Problem(const std::string& key, const std::string& text) {
        const toml::node* n = table_.get(key);
        Problem(n ? LineOf(*n) : Line(), key + " " + text);
    }
    bool Has(const std::string& key) const { return table_.contains(key); }

    // A number within low..high (an integer or a float).
    std::optional<double> Number(const std::string& key, double low, double high) {
        const toml::node* n = table_.get(key);
        if (!n) return std::nullopt;
        std::optional<double> v;
        if (n->is_integer()) v = static_cast<double>(*n->value<std::int64_t>());
        if (n->is_floating_point()) v = *n->value<double>();
        if (!v || !std::isfinite(*v) || *v < low || *v > high) {
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g", low, high);
            Problem(key, std::string("takes a number from ") + range + ", not " + Written(*n));
            return std::nullopt;
        }
        return v;
    }
    // A whole number within low..high.
    std::optional<int> Whole(const std::string& key, int low, int high) {
        const toml::node* n = table_.get(key);
        if (!n) return std::nullopt;
        const std::optional<std::int64_t> v = n->is_integer() ? n->value<std::int64_t>()
                                                               : std::nullopt;
        if (!v || *v < low || *v > high) {
            Problem(key, "takes a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not " + Written(*n));
            return std::nullopt;
        }
        return static_cast<int>(*v);
    }
    std::optional<std::string> Text(const std::string& key, std::size_t longest) {
        const toml::node* n = table_.get(key);
        if (!n) return std::nullopt;
        if (!n->is_string()) {
            Problem(key, "takes a text in quotes, not " + Written(*n));
            return std::nullopt;
        }
        std::string s = *n->value<std::string>();
        if (s.size() > longest) {
            Problem(key, "takes at most " + std::to_string(longest) + " bytes");
            return std::nullopt;
        }
        return s;
    }
    std::optional<bool> Flag(const std::string& key) {
        const toml::node* n = table_.get(key);
        if (!n) return std::nullopt;
        if (!n->is_boolean()) {
            Problem(key, "takes true or false, not " + Written(*n));
            return std::nullopt;
        }
        return *n->value<bool>();
    }
    // Seconds: a number, or a duration with its unit ("10m"); in minutes
    // when minutes is set (a plain number of minutes).
    std::optional<double> Seconds(const std::string& key, double lowS, double highS,
                                  bool minutes = false) {
        const toml::node* n = table_.get(key);
        if (!n) return std::nullopt;
        std::optional<double> s;
        if (n->is_integer()) s = static_cast<double>(*n->value<std::int64_t>());
        if (n->is_floating_point()) s = *n->value<double>();
        if (s && minutes) *s *= 60.0;
        if (n->is_string())
            if (const std::optional<long long> ms = ParseDuration(*n->value<std::string>()))
                s = *ms / 1000.0;
        if (!s || !std::isfinite(*s) || *s < lowS || *s > highS) {
            Problem(key, std::string("takes ") + (minutes ? "minutes" : "seconds") +
                             " (a number, or a duration such as \"10m\") from " +
                             Duration(lowS) + " to " + Duration(highS) + ", not " + Written(*n));
            return std::nullopt;
        }
        return s;
    }
    // A list of at most longest numbers, each within low..high.
    std::optional<std::vector<double>> Numbers(const std::string& key, double low, double high,
                                               std::size_t longest) {
        const toml::node* n = table_.get(key);
        if (!n) return std::nullopt;
        const toml::array* a = n->as_array();
        std::vector<double> out;
        bool good = a && a->size() <= longest;
        if (good)
            for (const toml::node& e : *a) {
                std::optional<double> v;
                if (e.is_integer()) v = static_cast<double>(*e.value<std::int64_t>());
                if (e.is_floating_point()) v = *e.value<double>();
                if (!v || !std::isfinite(*v) || *v < low || *v > high) good = false;
                else out.push_back(*v);
            }
        if (!good) {
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g", low, high);
            Problem(key, "takes a list of at most " + std::to_string(longest) +
                             " numbers from " + range + " ([1420.0, 1421.5]), not " + Written(*n));
            return std::nullopt;
        }
        return out;
    }
    // Every key not in known is a problem.
    template <class Keys>
    void UnknownKeys(const Keys& known) {
        for (const auto& [k, node] : table_) {
            const std::string key(k.str());
            if (!known.count(key)) Problem(LineOf(node), "unknown key \"" + Shown(key) + "\"");
        }
    }

    static std::string Written(const toml::node& n) {
        if (n.is_string()) return "\"" + Shown(*n.value<std::string>()) + "\"";
        if (n.is_integer()) return std::to_string(*n.value<std::int64_t>());
        if (n.is_floating_point()) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", *n.value<double>());
            return text;
        }
        if (n.is_boolean()) return *n.value<bool>() ? "true" : "false";
        if (n.is_table()) return "a table";
        if (n.is_array()) return "an array";
        return "a date or time";
    }
    static std::string Duration(double s) {
        char text[32];
        if (s >= 3600 && std::fmod(s, 3600) == 0)
            std::snprintf(text, sizeof text, "%gh", s / 3600);
        else if (s >= 60 && std::fmod(s, 60) == 0)
            std::snprintf(text, sizeof text, "%gm", s / 60);
        else
            std::snprintf(text, sizeof text, "%gs", s);
        return text;
    }

protected:
    const toml::table& table_;
    std::string what_;
    std::vector<kelvo::Problem>& problems_;
    const std::string& file_;
};

}  // namespace kelvo
