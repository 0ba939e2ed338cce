/*
 * Writes the rotator's following output either as plain text or as one JSON object per line. The
 * plain form sends events to standard error and fixed-column lines to standard output. The
 * anonymous helpers turn an optional direction into a number: null in JSON, and "-" in the plain
 * lines when it is absent or not finite. Each line written to standard output is flushed at once,
 * so a program reading the pipe gets every event and command as it happens.
 */
#include "FollowOutput.h"

#include <cmath>
#include <cstdio>

#include "Instants.h"
#include "Output.h"
#include "Text.h"

namespace kelvo::cli {

namespace {

// A number as the plain lines show it, "-" when there is none.
std::string Fixed(std::optional<double> v) {
    // Non-finite values such as NaN or infinity also print as "-", so the columns never show "nan"
    // or "inf".
    if (!v || !std::isfinite(*v)) return "-";
    char buffer[32];
    // Three decimals are kept, so 12.3456 prints as "12.346".
    std::snprintf(buffer, sizeof buffer, "%.3f", *v);
    return buffer;
}

// An absent value becomes JSON null rather than being left out, so every line carries the same
// keys.
Json Number(std::optional<double> v) { return v ? Json(*v) : Json(nullptr); }
std::optional<double> Az(const std::optional<Direction>& d) {
    return d ? std::optional(d->AzimuthDeg) : std::nullopt;
}
std::optional<double> El(const std::optional<Direction>& d) {
    return d ? std::optional(d->ElevationDeg) : std::nullopt;
}

}  // namespace

void WriteEvent(const std::string& time, const std::string& kind, const std::string& text,
                const FollowPlan* plan, bool jsonLines) {
    if (!jsonLines) {
        std::fprintf(stderr, "kelvo-ephem: rotator: %s\n", text.c_str());
        return;
    }
    Json o;
    o["time"] = time;
    o["event"] = kind;
    o["text"] = text;
    if (plan) {
        // The plan's times come from IsoText with a "Z" appended, marking them UT like the line's
        // own time.
        o["pass_start"] = IsoText(plan->StartUt) + "Z";
        o["pass_end"] = IsoText(plan->EndUt) + "Z";
        o["sets"] = plan->Sets;
        o["azimuth_low_deg"] = plan->AzLow;
        o["azimuth_high_deg"] = plan->AzHigh;
        Json unwinds = Json::array();
        for (double u : plan->Unwinds) unwinds.push_back(IsoText(u) + "Z");
        o["unwinds"] = unwinds;
    }
    // The flush follows each JSON event, so a program driving the rotator sees the plan or stall
    // straight away instead of when the buffer fills.
    WriteJson(o);
    std::fflush(stdout);
}

void WriteFollowLine(const FollowLine& l, bool jsonLines) {
    if (jsonLines) {
        Json o;
        o["time"] = l.Time;
        o["action"] = l.Action;
        o["target_az_deg"] = Number(Az(l.Target));
        o["target_el_deg"] = Number(El(l.Target));
        o["command_az_deg"] = Number(Az(l.Command));
        o["command_el_deg"] = Number(El(l.Command));
        o["rotator_az_deg"] = Number(Az(l.Rotator));
        o["rotator_el_deg"] = Number(El(l.Rotator));
        WriteJson(o);
    } else {
        // (An order has no target.)
        char target[48] = "target -";
        // The column stays "target -" unless a target is present. Azimuth is zero-padded to seven
        // characters (5.2 prints as 005.200) and elevation always carries its sign, so the columns
        // line up.
        if (l.Target)
            std::snprintf(target, sizeof target, "target a=%07.3f e=%+07.3f",
                          Printed(l.Target->AzimuthDeg, 3, 360.0), Printed(l.Target->ElevationDeg, 3));
        // The action is left-aligned in four columns, which fits "move", "park" and "hold"
        // exactly.
        std::printf("%s  %-4s  %s  command a=%s e=%s  rotator a=%s e=%s\n", l.Time.c_str(),
                    l.Action, target, Fixed(Az(l.Command)).c_str(), Fixed(El(l.Command)).c_str(),
                    Fixed(Az(l.Rotator)).c_str(), Fixed(El(l.Rotator)).c_str());
    }
    std::fflush(stdout);
}

}  // namespace kelvo::cli
