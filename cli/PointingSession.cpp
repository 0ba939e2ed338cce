// kelvo-ephem --pointing-session SOURCE: a session file of cross scans for
// pointing, on standard output: each cross three half-power beam widths
// long with a point every third of one, spread over the source's time
// above the lowest elevation, so that the scans see it at different
// azimuths (a pointing model needs six or more).
#include <cmath>
#include <cstdio>

#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "RadioSky.h"
#include "Sources.h"
#include "Text.h"

namespace kelvo::cli {

namespace {

constexpr double kMinute = 1.0 / 1440.0;
const char* const kCalibrators[] = {"Cas A", "Cyg A", "Tau A", "Vir A"};

// The elevation (degrees) of the state's source at ut.
double ElevationAt(const ObservationState& s, double ut) {
    const ClockReading c = ClockReadingOf(ClockJulianDate(s, ut));
    return PlaceAtUt(RequestFor(s, InstantOf(c)), ut).ElevationDeg;
}

// The source's first spell at or above lowest within a day of ut (sampled
// every five minutes): its start and end, none when it stays below.
std::optional<std::pair<double, double>> SpellAbove(const ObservationState& s, double ut, double lowest) {
    std::optional<double> from;
    for (double t = ut; t <= ut + 1.0; t += 5.0 * kMinute) {
        const bool up = ElevationAt(s, t) >= lowest;
        if (up && !from) from = t;
        if (!up && from) return std::pair{*from, t};
    }
    if (from) return std::pair{*from, ut + 1.0};
    return std::nullopt;
}

// A name written as a TOML basic string.
std::string Toml(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

std::string Utc(double ut) { return IsoText(ut).substr(0, 19) + "Z"; }

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

int WritePointingSession(const Options& o, const Station& station, const ObservationState& state) {
    const double ut = o.at ? UtOf(state, *o.at, o.utc) : UtNow();
    const double lowest = o.minEl.value_or(20.0);
    const int count = o.count.value_or(6);
    const ReceiverSettings& receiver = station.Receiver;
    const double hpbw = DishResponseOf(receiver, 0.0).HpbwDeg;
    // The source: as named, or (auto) the Sun when it is up, else the
    // strongest calibrator up, else the one that rises first.
    ObservationState s = state;
    std::string name = *o.pointingSession;
    std::optional<std::pair<double, double>> spell;
    if (name == "auto") {
        struct Candidate {
            std::string Name;
            double Jy;
            std::pair<double, double> Spell;
        };
        std::optional<Candidate> best;
        for (const char* candidate : {"Sun", kCalibrators[0], kCalibrators[1], kCalibrators[2], kCalibrators[3]}) {
            const SourceEntry* entry = FindSource(candidate);
            if (!entry) continue;
            ObservationState c = state;
            SelectSource(c, *entry);
            const auto when = SpellAbove(c, ut, lowest);
            if (!when) continue;
            const bool sun = std::string(candidate) == "Sun";
            const FluxScale* scale = FluxScaleFor(candidate);
            const FluxDensity flux = scale ? FluxOf(*scale, receiver.FrequencyMhz, ut) : FluxDensity{};
            const double jy = sun ? 1e12 : flux.Jy.value_or(0.0);
            const bool upNow = when->first <= ut;
            auto better = [&](const Candidate& b) {
                const bool bUp = b.Spell.first <= ut;
                if (upNow != bUp) return upNow;
                return upNow ? jy > b.Jy : when->first < b.Spell.first;
            };
            if (!best || better(*best)) best = Candidate{candidate, jy, *when};
        }
        if (!best)
            return Fail("no pointing source (the Sun, Cas A, Cyg A, Tau A, Vir A) rises above " +
                        Number(lowest) + " deg within a day");
        name = best->Name;
        SelectSource(s, *FindSource(name));
        spell = best->Spell;
    } else {
        spell = SpellAbove(s, ut, lowest);
        if (!spell)
            return Fail(name + " does not rise above " + Number(lowest) + " deg within a day of " + Utc(ut) +
                        " (--min-el sets the lowest elevation)");
    }
    // A cross: two cuts of ten points, each dwelt on and reached (about
    // ten seconds a point); the windows at least twice as long.
    constexpr int points = 10;
    constexpr double dwellS = 5.0;
    const double scanDays = 2.0 * points * (dwellS + 5.0) / 86400.0;
    const double length = spell->second - spell->first;
    int scans = std::min(count, static_cast<int>(std::floor(length / (2.0 * scanDays))));
    if (scans < 1)
        return Fail(name + " stays above " + Number(lowest) + " deg too briefly for a cross scan");
    if (scans < count)
        Warn("only " + std::to_string(scans) + " crosses fit in " + name + "'s time above " + Number(lowest) +
             " deg");
    const double span = 3.0 * hpbw;
    std::printf("# A pointing session: %d crosses on %s spread over its time above %s deg, %s to %s.\n"
                "# Each cut %.3f deg long (3 half-power beam widths of %.3f deg at %.3f MHz) with a\n"
                "# point every %.3f deg. Run it with kelvo-ephem --session FILE, then fit its log\n"
                "# with kelvo-ephem --pointing LOG [--apply] or, from six scans, --pointing-model LOG.\n"
                "[defaults]\nmin_elevation = %s\nsun_avoidance = 0\n",
                scans, name.c_str(), Number(lowest).c_str(), Utc(spell->first).c_str(), Utc(spell->second).c_str(),
                span, hpbw, receiver.FrequencyMhz, span / (points - 1), Number(std::max(0.0, lowest - span)).c_str());
    for (int k = 0; k < scans; ++k) {
        const double from = spell->first + length * k / scans, to = spell->first + length * (k + 1) / scans;
        std::printf("\n[[observation]]\nname = \"pointing %d\"\nsource = %s\npattern = \"cross\"\n"
                    "span = %.4f\npoints = %d\ndwell = %g\nearliest = \"%s\"\nlatest = \"%s\"\n",
                    k + 1, Toml(name).c_str(), span, points, dwellS, Utc(std::max(from, ut)).c_str(), Utc(to).c_str());
    }
    return Finish();
}

}  // namespace kelvo::cli
