#include "Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <cmath>
#include <cstdio>
#include <array>
#include <optional>

namespace kelvo {

std::size_t CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), BeginsCharacter));
}

void SetText(char (&buffer)[TextBufferSize], std::string_view text) {
    std::size_t n = 0, characters = 0;
    for (; n < text.size() && n < TextBufferSize - 1; ++n)
        if (BeginsCharacter(text[n]) && ++characters > TextCharacters) break;
    // Never the first bytes of a UTF-8 character cut by the buffer's end
    // (at most three continuation bytes follow its first).
    const std::size_t cut = n;
    for (int k = 0; k < 3 && n > 0 && n < text.size() && !BeginsCharacter(text[n]); ++k) --n;
    if (n < text.size() && !BeginsCharacter(text[n])) n = cut;  // no UTF-8: bytes as they are
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpace(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && IsSpace(t[i])) ++i;
    return i;
}

// The power of ten of a decimal number "digits[.digits][e[sign]digits]":
// 0 for 1..9.99, 2 for 100, -3 for 0.001; 0 for zero.
long DecimalMagnitude(std::string_view t) {
    std::size_t i = 0;
    long integerDigits = 0, leadingZeros = 0;
    bool nonzero = false;
    for (; i < t.size() && IsDigit(t[i]); ++i) {
        if (t[i] != '0') nonzero = true;
        if (nonzero) ++integerDigits;
    }
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && IsDigit(t[i]); ++i) {
            if (nonzero) continue;
            if (t[i] == '0')
                ++leadingZeros;
            else
                nonzero = true;
        }
    }
    if (!nonzero) return 0;
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool minus = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        for (; i < t.size() && IsDigit(t[i]); ++i)
            exponent = std::min(exponent * 10 + (t[i] - '0'), 100000L);
        if (minus) exponent = -exponent;
    }
    return (integerDigits > 0 ? integerDigits - 1 : -(leadingZeros + 1)) + exponent;
}

// Bytes of the well-formed UTF-8 character at the start of t, 0 if none.
std::size_t Utf8Length(std::string_view t) {
    if (t.empty()) return 0;
    const auto c = static_cast<unsigned char>(t[0]);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, low = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) n = 3, high = 0x9F;  // no surrogates
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, high = 0x8F;
    if (n == 0 || t.size() < n) return 0;
    const auto c1 = static_cast<unsigned char>(t[1]);
    if (c1 < low || c1 > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<unsigned char>(t[k]) & 0xC0) != 0x80) return 0;
    return n;
}

// Whether t is the first bytes of a UTF-8 character of more bytes than t has.
bool CutUtf8(std::string_view t) {
    const auto c = static_cast<unsigned char>(t[0]);
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || t.size() >= n) return false;
    for (std::size_t k = 1; k < t.size(); ++k)
        if ((static_cast<unsigned char>(t[k]) & 0xC0) != 0x80) return false;
    return true;
}

}  // namespace

NumberField ScanReal(std::string_view text) {
    NumberField f;
    std::size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t begin = i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    f.Found = true;
    f.Whole = i + SkipSpace(text.substr(i)) == text.size();
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data() + begin, text.data() + i, value, std::chars_format::general);
    (void)end;
    if (error != std::errc() || !std::isfinite(value)) {
        // Read as 0: beyond the double range, or so small that it underflows
        // (only the first is worth a report).
        f.OutOfRange = DecimalMagnitude(text.substr(begin, i - begin)) > 0;
        return f;
    }
    f.Value = negative ? -value : value;
    return f;
}

double ParseReal(std::string_view text) { return ScanReal(text).Value; }

NumberField ScanInteger(std::string_view text) {
    NumberField f;
    std::size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    constexpr long long kLimit = std::numeric_limits<std::int32_t>::max();
    while (i < text.size() && IsDigit(text[i])) {
        value = std::min(value * 10 + (text[i] - '0'), kLimit + 1);
        f.Found = true;
        ++i;
    }
    if (negative) value = -value;
    f.OutOfRange = value > kLimit || value < -kLimit - 1;
    f.Whole = f.Found && i + SkipSpace(text.substr(i)) == text.size();
    f.Value = static_cast<double>(std::clamp<long long>(value, -kLimit - 1, kLimit));
    return f;
}

long ParseInteger(std::string_view text) { return static_cast<long>(ScanInteger(text).Value); }

namespace {

// Reads the fields of a sexagesimal angle: up to three unsigned numbers, each
// followed by one of its unit marks (or by the separator ':'), white space
// between them allowed. Returns the value in the first field's unit, or
// nothing when the text is not of that form or a later field is 60 or more.
using UnitMarks = std::array<std::array<std::string_view, 3>, 3>;  // per field, "" unused

std::optional<double> Sexagesimal(std::string_view t, const UnitMarks& units) {
    double value = 0.0, scale = 1.0;
    int field = 0;
    std::size_t i = 0;
    bool colons = false;
    while (true) {
        i += SkipSpace(t.substr(i));
        if (i == t.size()) break;
        if (field == 3) return std::nullopt;
        // An unsigned decimal number.
        std::size_t j = i;
        while (j < t.size() && (IsDigit(t[j]) || t[j] == '.')) ++j;
        if (j == i) return std::nullopt;
        double number = 0.0;
        const auto [end, error] = std::from_chars(t.data() + i, t.data() + j, number);
        if (error != std::errc() || end != t.data() + j || !std::isfinite(number))
            return std::nullopt;
        if (field > 0 && number >= 60.0) return std::nullopt;
        value += number * scale;
        scale /= 60.0;
        i = j + SkipSpace(t.substr(j));
        // Its unit mark: ':' between fields, or the field's own letters.
        if (i < t.size() && t[i] == ':') {
            colons = true;
            ++i;
            if (field == 2) return std::nullopt;
        } else if (i < t.size()) {
            bool matched = false;
            for (std::string_view mark : units[static_cast<std::size_t>(field)]) {
                if (!mark.empty() && t.substr(i).starts_with(mark)) {
                    i += mark.size();
                    matched = true;
                    break;
                }
            }
            if (!matched || colons) return std::nullopt;
        } else if (!colons && field == 0) {
            return std::nullopt;  // a bare number is degrees, read elsewhere
        }
        ++field;
    }
    if (field == 0) return std::nullopt;
    return value;
}

// "20 39 01.1", "+42 19 43": two or three unsigned numbers (the first may
// carry a sign) apart by white space, written with ':' between them instead;
// nothing for any other text.
std::optional<std::string> SpacedFields(std::string_view t) {
    std::string joined;
    int fields = 0;
    std::size_t i = SkipSpace(t);
    while (i < t.size()) {
        std::size_t j = i;
        if (fields == 0 && (t[j] == '+' || t[j] == '-')) ++j;
        const std::size_t digits = j;
        while (j < t.size() && (IsDigit(t[j]) || t[j] == '.')) ++j;
        if (j == digits || (j < t.size() && !IsSpace(t[j]))) return std::nullopt;
        joined += (fields++ == 0 ? "" : ":") + std::string(t.substr(i, j - i));
        i = j + SkipSpace(t.substr(j));
    }
    if (fields < 2 || fields > 3) return std::nullopt;
    return joined;
}

// Splits off a leading sign.
bool Negative(std::string_view& t) {
    t = t.substr(SkipSpace(t));
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        const bool negative = t[0] == '-';
        t.remove_prefix(1);
        return negative;
    }
    return false;
}

}  // namespace

std::optional<double> RightAscensionDegrees(double degrees) {
    if (!(std::fabs(degrees) < 720.0)) return std::nullopt;
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    if (r == 0.0) r = 0.0;  // no negative zero
    if (!(r < 360.0)) return std::nullopt;
    // The turns taken off must give the value back exactly.
    const double turns = std::round((degrees - r) / 360.0);
    if (r + turns * 360.0 != degrees) return std::nullopt;
    return r;
}

TypedAngle TypedRightAscension(std::string_view text) {
    const NumberField f = ScanReal(text);
    if (f.Found && f.Whole) {
        if (f.OutOfRange) return {0.0, "this number is beyond any range"};
        // A plain number: degrees.
        if (const std::optional<double> ra = RightAscensionDegrees(f.Value)) return {*ra, {}};
        return {0.0, "a right ascension lies from 0 up to 360 degrees (24 hours)"};
    }
    static constexpr UnitMarks kHours = {{{"h", "", ""}, {"m", "'", ""}, {"s", "\"", ""}}};
    const std::optional<std::string> spaced = SpacedFields(text);
    std::string_view t = spaced ? std::string_view(*spaced) : text;
    if (Negative(t)) return {0.0, "a right ascension in hours has no sign"};
    if (const auto hours = Sexagesimal(t, kHours)) {
        if (*hours >= 24.0) return {0.0, "a right ascension lies below 24 hours"};
        return {*hours * 15.0, {}};
    }
    return {0.0, "not a right ascension: degrees (83.633), hours (5h34m31.9s, 5.575h) or "
                 "hh:mm:ss (05:34:31.9, 05 34 31.9)"};
}

TypedAngle TypedDeclination(std::string_view text) {
    const NumberField f = ScanReal(text);
    TypedAngle a;
    if (f.Found && f.Whole) {
        if (f.OutOfRange) return {0.0, "this number is beyond any range"};
        a.Degrees = f.Value;
    } else {
        // Degrees as the degree sign (Latin-1 or UTF-8) or d; minutes and
        // seconds as m, ' and s, ".
        static constexpr UnitMarks kDegrees = {
            {{"\xC2\xB0", "\xB0", "d"}, {"m", "'", ""}, {"s", "\"", ""}}};
        const std::optional<std::string> spaced = SpacedFields(text);
        std::string_view t = spaced ? std::string_view(*spaced) : text;
        const bool negative = Negative(t);
        const auto degrees = Sexagesimal(t, kDegrees);
        if (!degrees)
            return {0.0, "not a declination: degrees (22.0145) or +dd:mm:ss (+22:00:52, "
                         "+22 00 52)"};
        a.Degrees = negative ? -*degrees : *degrees;
    }
    if (std::fabs(a.Degrees) > 90.0) a.Problem = "a declination lies between -90 and +90 degrees";
    return a;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

SiteAngle ScanSiteAngle(std::string_view text, char positive, char negative) {
    static constexpr UnitMarks kDegrees = {{{"\xC2\xB0", "\xB0", "d"}, {"m", "'", ""}, {"s", "\"", ""}}};
    const bool latitude = positive == 'N';
    // The value of a text without a letter: a decimal number or the fields.
    auto angleOf = [&](std::string_view t, bool& sexagesimal) -> std::optional<double> {
        const NumberField f = ScanReal(t);
        if (f.Found && f.Whole) {
            if (f.OutOfRange) return std::nullopt;
            return f.Value;
        }
        const std::optional<std::string> spaced = SpacedFields(t);
        std::string_view v = spaced ? std::string_view(*spaced) : t;
        const bool minus = Negative(v);
        const std::optional<double> fields = Sexagesimal(v, kDegrees);
        if (!fields) return std::nullopt;
        sexagesimal = v.find_first_of(":'m") != std::string_view::npos;
        return minus ? -*fields : *fields;
    };
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    const std::string_view t = Trim(text);
    SiteAngle out;
    if (t.empty()) {
        out.Problem = "empty";
        return out;
    }
    // A letter at either end; a small s right after a digit is the seconds'
    // mark, not south.
    for (const bool atEnd : {true, false}) {
        const char c = atEnd ? t.back() : t.front();
        const char u = upper(c);
        if (u != positive && u != negative) continue;
        if (atEnd && c == 's' && t.size() > 1 && IsDigit(t[t.size() - 2])) continue;
        std::string_view rest = Trim(atEnd ? t.substr(0, t.size() - 1) : t.substr(1));
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
            out.Problem = "a sign and a letter: give one of them";
            return out;
        }
        // (A decimal number's exponent never stands beside a letter.)
        if (rest.find_first_of("eE") != std::string_view::npos) break;
        bool sexagesimal = false;
        // A degree sign alone after a decimal number: "25.887°S".
        std::string_view number = rest;
        for (std::string_view degree : {std::string_view("\xC2\xB0"), std::string_view("\xB0")})
            if (number.ends_with(degree)) number = Trim(number.substr(0, number.size() - degree.size()));
        std::optional<double> v = angleOf(number, sexagesimal);
        if (!v && number != rest) v = angleOf(rest, sexagesimal);
        if (!v) break;
        out.Degrees = u == positive ? *v : -*v;
        out.Lettered = true;
        out.Sexagesimal = sexagesimal;
        return out;
    }
    if (const std::optional<double> v = angleOf(t, out.Sexagesimal)) {
        out.Degrees = *v;
        return out;
    }
    const char other[] = {latitude ? 'E' : 'N', latitude ? 'W' : 'S'};
    for (const char c : {upper(t.back()), upper(t.front())})
        if (c == other[0] || c == other[1]) {
            out.Problem = std::string(1, c) + (latitude ? " is a longitude's letter (a latitude takes N or S)"
                                                        : " is a latitude's letter (a longitude takes E or W)");
            return out;
        }
    out.Problem = std::string("not a ") + (latitude ? "latitude" : "longitude") + ": degrees (" +
                  (latitude ? "-25.887, 25.887 S" : "27.685 E, 27.685 W") +
                  ") or degrees, minutes and seconds (" +
                  (latitude ? "25 53 13 S, 25\xC2\xB0" "53'13\" S, -25:53:13" : "27 41 06 E, 27\xC2\xB0" "41'06\" E") +
                  "), minutes and seconds below 60";
    return out;
}

std::string_view Trim(std::string_view t) {
    while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
    return t;
}

std::string_view StripComment(std::string_view line) {
    return line.substr(0, line.find('#'));
}

std::string Utf8ToLatin1(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (text[i + 1] & 0x3F));
            ++i;
        } else {
            out += '?';
            while (i + 1 < text.size() && (text[i + 1] & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string NameAsUtf8(std::string_view name) {
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t n = Utf8Length(name.substr(i));
        if (n == 0) {
            // No character here. A character cut short by the end of the
            // text (the 39-character limit) is dropped; else this is no UTF-8.
            if (CutUtf8(name.substr(i))) return std::string(name.substr(0, i));
            return Latin1ToUtf8(name);
        }
        i += n;
    }
    return std::string(name);
}

double Printed(double value, int precision, double period) {
    if (!std::isfinite(value)) return value;
    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double scale = kScale[std::clamp(precision, 0, 9)];
    // The value itself is kept (its printer rounds it as printf does) but
    // where it would print as a whole turn or as a negative zero.
    double v = value;
    if (period > 0.0) {
        v = std::fmod(v, period);
        if (v < 0.0) v += period;
        if (std::nearbyint(v * scale) >= std::nearbyint(period * scale)) v = 0.0;
    }
    if (std::nearbyint(v * scale) == 0.0) v = 0.0;
    return v;
}

void AppendFixed(std::string& out, double v, int precision, int width, bool plus) {
    static constexpr double kScale[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (!std::isfinite(v)) {
        char format[16], text[16];
        std::snprintf(format, sizeof format, "%%%s0%d.%df", plus ? "+" : "", width, precision);
        std::snprintf(text, sizeof text, format, v);
        out += text;
        return;
    }
    char digits[352];  // the longest double with its digits before the point
    char* end = nullptr;
    const bool scalable = precision >= 0 && precision <= 9;
    const double scaled = scalable ? std::fabs(v) * kScale[precision] : 0.0;
    const double whole = std::floor(scaled);
    if (scalable && scaled < 1e12 && std::fabs(scaled - whole - 0.5) > 1e-3) {
        auto n = static_cast<unsigned long long>(whole) + (scaled - whole > 0.5 ? 1 : 0);
        // The digits backwards: the fraction's, the point, the whole part's.
        char* p = digits + sizeof digits;
        end = p;
        for (int i = 0; i < precision; ++i, n /= 10) *--p = static_cast<char>('0' + n % 10);
        if (precision > 0) *--p = '.';
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        const std::size_t count = static_cast<std::size_t>(end - p);
        std::memmove(digits, p, count);
        end = digits + count;
    } else {
        end = std::to_chars(digits, digits + sizeof digits, std::fabs(v), std::chars_format::fixed,
                            precision).ptr;
    }
    const int count = static_cast<int>(end - digits);
    const bool negative = std::signbit(v);
    if (negative) out += '-';
    else if (plus) out += '+';
    const int signs = negative || plus ? 1 : 0;
    if (width > count + signs) out.append(static_cast<std::size_t>(width - count - signs), '0');
    out.append(digits, static_cast<std::size_t>(count));
}

}  // namespace kelvo
