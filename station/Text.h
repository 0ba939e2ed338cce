// Text fields and the number conversions of the site files, the manual
// coordinates dialog and the table read-back. The conversions do not depend
// on the process locale (a decimal point is always '.').
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ObservationState.h"

namespace kelvo {

// Copies at most 39 characters of text (TextCharacters, counted as
// CharacterCount counts them) into a text field, never part of a character.
void SetText(char (&buffer)[TextBufferSize], std::string_view text);

// Whether the byte c begins a character: all but UTF-8's continuation bytes
// 0x80..0xBF.
constexpr bool BeginsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The characters of text: the bytes that begin one (all but UTF-8's
// continuation bytes 0x80..0xBF), so that UTF-8 counts its characters and
// ASCII its bytes.
std::size_t CharacterCount(std::string_view text);

// Like strtod on a decimal number: leading white space skipped, the longest
// prefix of the form [sign] digits [. digits] [e [sign] digits] converted, the
// rest ignored. No such prefix, or a value beyond the double range, gives 0.
double ParseReal(std::string_view text);

// Like atol: leading white space, an optional sign and a run of digits ("1.5"
// gives 1); no digits give 0; clamped to the 32-bit range.
long ParseInteger(std::string_view text);

// How a text field reads as a number, for reporting what a file held.
struct NumberField {
    double Value = 0.0;       // what ParseReal (ScanReal) or ParseInteger (ScanInteger) gives
    bool Found = false;       // the text begins, after white space, with a number
    bool OutOfRange = false;  // that number lies beyond the range: read as 0 (real) or clamped
    bool Whole = false;       // nothing but white space follows the number
};
NumberField ScanReal(std::string_view text);
NumberField ScanInteger(std::string_view text);

// A coordinate as typed into the manual dialog or given to kelvo-ephem, in
// degrees. A plain decimal number is degrees. Otherwise a right ascension is
// hours: "5h34m31.9s", "5h 34.5m", "5.575h", "05:34:31.9" or "05 34 31.9"; a
// declination "+22:00:52", "+22 00 52", "-5:23:28", "22d00m52s" or
// "22°00'52"". Problem says why the
// text cannot be taken (unreadable, empty, a number beyond the double range,
// minutes or seconds of 60 or more, 24 hours or more, a declination beyond
// +-90 deg); Degrees is then not to be used.
struct TypedAngle {
    double Degrees = 0.0;
    std::string Problem;  // empty: the text is a usable value
};
TypedAngle TypedRightAscension(std::string_view text);

// A right ascension in degrees as a value from 0 up to 360: one outside
// taken only when whole turns bring it there exactly (-10 is 350, 360 is 0;
// not 1e300, not -1e-320, whose turns are lost in rounding); none for
// anything else.
std::optional<double> RightAscensionDegrees(double degrees);
TypedAngle TypedDeclination(std::string_view text);

// A latitude or a longitude as a site file or --site writes it, in
// degrees: a decimal number ("-25.887"), with a hemisphere letter (any
// case) before or after it ("25.887 S", "S 25.887", "27.685E"), or
// degrees, minutes and seconds apart by blanks, colons or their marks
// (degree sign or d, ' or m, " or s), signed or with a letter
// ("25°53'13\" S", "25 53 13 S", "-25:53:13", "25d53m13s"). Signed as the
// letter says (positive for `positive`, for example 'N' of 'N' and 'S') or
// as the sign says. Problem says why the text is none of these (a letter
// of the other coordinate, both a sign and a letter, minutes or seconds of
// 60 or more, anything else); Degrees is then not to be used.
struct SiteAngle {
    double Degrees = 0.0;
    bool Lettered = false;     // a hemisphere letter gave its sign
    bool Sexagesimal = false;  // minutes (and seconds) were given
    std::string Problem;       // empty: the text is a usable value
};
SiteAngle ScanSiteAngle(std::string_view text, char positive, char negative);

// Whether a and b are the same text but for the case of ASCII letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// text without white space (space, tab, CR, LF, VT, FF) at either end.
std::string_view Trim(std::string_view text);

// A line of a settings file up to its comment: the text before the first '#'.
std::string_view StripComment(std::string_view line);

// Latin-1 text to UTF-8.
std::string Latin1ToUtf8(std::string_view text);

// UTF-8 text as Latin-1 where it can be: characters beyond Latin-1 (and
// bytes that are no UTF-8) become '?'.
std::string Utf8ToLatin1(std::string_view text);

// A name from a file as UTF-8: taken as UTF-8 when it is valid UTF-8 (a
// character cut short at the end by the 39-character limit is dropped), else
// as Latin-1.
std::string NameAsUtf8(std::string_view name);

// value as it is to be printed with precision decimals: rounded there,
// brought into [0, period) when a period is given (an azimuth or a
// longitude of 359.9996 printed to three places is 000.000, never 360.000),
// and never a negative zero (-0.0004 is +0.000). precision: 0 to 9.
double Printed(double value, int precision, double period = 0.0);

// Appends v as printf's "%.<precision>f" writes it, zeros after the sign up
// to width ("%0<width>.<precision>f"), a plus sign before positive values
// when plus. printf rounds the exact binary value: so does the integer
// scaled by 10^precision wherever the scaled value lies clear of a half (its
// own rounding error is far smaller than the margin); the few that do not
// go through to_chars, which rounds exactly as printf does.
// precision: 0 to 9.
void AppendFixed(std::string& out, double v, int precision, int width = 0, bool plus = false);

}  // namespace kelvo
