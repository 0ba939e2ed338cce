#include "FollowPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <tuple>

#include "Constants.h"
#include "RotatorCommands.h"
#include "Sweep.h"

namespace kelvo {

namespace {

constexpr double kStep = 1.0 / 1440.0;  // one minute, in days
constexpr int kLookAhead = 1440;        // steps: a day
constexpr double kDeg = DegToRad;

double Wrap(double az) { return az - 360.0 * std::floor(az / 360.0); }

struct Sample {
    double Ut, Az, El;  // the source
};

// One way of following the pass: per sample, over the top or not, and the
// rotator's azimuth (unwrapped, before a branch is chosen) and elevation.
struct Candidate {
    std::vector<bool> Flipped;
    std::vector<double> Az, El;
    double Travel = 0.0;   // degrees the rotator turns, both axes
    int Unwinds = 0;
    std::vector<double> Position;  // the rotator's azimuth per sample, branch chosen
    std::vector<int> Branch;       // which branch (counts the unwinds before it)
    bool Feasible = true;
    std::optional<double> Plane;  // through the zenith in this plane (ZenithPointing)
    double FlipUt = 0.0;          // and over the top after this instant
};

// "18:02" of a Julian Date of UT.
std::string Clock(double ut) {
    const double day = ut - 0.5 - std::floor(ut - 0.5);
    const long minutes = std::lround(day * 1440.0) % 1440;
    char text[8];
    std::snprintf(text, sizeof text, "%02ld:%02ld", minutes / 60, minutes % 60);
    return text;
}

// Chooses the branches: whole turns added to the unwrapped azimuths so that
// each lies within [low, high], changing as seldom as possible; each change
// where the azimuth moves least within the samples where both branches hold.
void ChooseBranches(Candidate& c, double low, double high, std::optional<double> presentAz) {
    const std::size_t n = c.Az.size();
    c.Position.assign(n, 0.0);
    c.Branch.assign(n, 0);
    auto fits = [&](std::size_t i, double turns) {
        const double p = c.Az[i] + 360.0 * turns;
        return p >= low && p <= high;
    };
    // The turns that hold sample i, and how far on each holds.
    auto options = [&](std::size_t i) {
        std::vector<std::pair<double, std::size_t>> out;  // turns, last sample held
        const double first = std::ceil((low - c.Az[i]) / 360.0);
        for (double k = first; c.Az[i] + 360.0 * k <= high; k += 1.0) {
            std::size_t j = i;
            while (j + 1 < n && fits(j + 1, k)) ++j;
            out.push_back({k, j});
        }
        return out;
    };
    std::size_t start = 0;
    int branch = 0;
    std::optional<double> reference = presentAz;
    while (start < n) {
        const auto choices = options(start);
        if (choices.empty()) {  // beyond the limits on every branch: cannot follow
            c.Feasible = false;
            return;
        }
        // The branch that holds longest; of equals, the one nearest the rotator.
        auto best = choices.front();
        for (const auto& k : choices) {
            const double here = c.Az[start] + 360.0 * k.first;
            const double there = c.Az[start] + 360.0 * best.first;
            const bool nearer =
                reference && std::fabs(here - *reference) < std::fabs(there - *reference);
            if (k.second > best.second || (k.second == best.second && nearer)) best = k;
        }
        std::size_t end = best.second;
        if (end + 1 < n) {
            // The next branch holds from somewhere before end + 1 on: change
            // where the azimuth moves least.
            const auto next = options(end + 1);
            if (next.empty()) {
                c.Feasible = false;
                return;
            }
            auto onward = next.front();
            for (const auto& k : next)
                if (k.second > onward.second) onward = k;
            std::size_t from = end + 1;
            while (from > start + 1 && fits(from - 1, onward.first)) --from;
            std::size_t change = end + 1;
            double slowest = std::numeric_limits<double>::infinity();
            for (std::size_t s = std::max(from, start + 1); s <= end + 1; ++s) {
                const double moved = std::fabs(c.Az[s] - c.Az[s - 1]);
                if (moved < slowest) {
                    slowest = moved;
                    change = s;
                }
            }
            end = change - 1;
        }
        for (std::size_t i = start; i <= end; ++i) {
            c.Position[i] = c.Az[i] + 360.0 * best.first;
            c.Branch[i] = branch;
        }
        reference = c.Position[end];
        start = end + 1;
        if (start < n) {
            ++branch;
            ++c.Unwinds;
        }
    }
}

// The rotator's pointing for the source at (az, el): exact, on the normal
// side or over the top; for a pass through the zenith in a plane, the
// plane's pointing wherever the source lies on the side of the zenith the
// rotator faces (ahead of it before the culmination, behind it after).
Direction Pointing(Direction source, bool over, std::optional<double> plane, double tolerance) {
    const double az = source.AzimuthDeg, el = source.ElevationDeg;
    if (plane) {
        const bool facing = std::fabs(std::remainder(az - *plane, 360.0)) <= 90.0;
        if (facing != over) return ZenithPointing(source, *plane, tolerance);
    }
    if (over) return {Wrap(az + 180.0), 180.0 - el};
    return source;
}

}  // namespace

const FollowPlan::Stretch* FollowPlan::At(double ut) const {
    if (!(ut >= StartUt && ut <= EndUt)) return nullptr;
    for (const Stretch& s : Stretches)
        if (s.Holds(ut, &s == &Stretches.back())) return &s;
    return nullptr;
}

std::optional<FollowPlan> PlanPass(const RotatorConfig& config, const HorizonProfile* profile,
                                   const SourcePath& path, double ut,
                                   std::optional<double> presentAz, double untilUt) {
    // The true pointing directions the limits allow (the offsets taken off).
    const double azLow = config.AzMin - config.AzOffset, azHigh = config.AzMax - config.AzOffset;
    const double elLow = config.ElMin - config.ElOffset, elHigh = config.ElMax - config.ElOffset;
    auto up = [&](const std::optional<Direction>& d) {
        if (!d || !std::isfinite(d->AzimuthDeg) || !std::isfinite(d->ElevationDeg)) return false;
        const double lowest = LowestElevation(config, profile, d->AzimuthDeg);
        return d->ElevationDeg >= lowest && lowest <= elHigh;
    };
    std::vector<Sample> samples;
    FollowPlan plan;
    for (int i = 0; i <= kLookAhead; ++i) {
        double t = ut + i * kStep;
        if (t > untilUt) {
            if (samples.empty() || samples.back().Ut >= untilUt) {
                plan.Until = !samples.empty();
                break;
            }
            t = untilUt;  // the last sample at the end itself
        }
        const std::optional<Direction> at = path(t);
        if (!up(at)) {
            if (samples.empty()) return std::nullopt;
            // Where it goes down, to a second.
            double a = samples.back().Ut, b = t;
            while (b - a > 1.0 / 86400.0) {
                const double m = 0.5 * (a + b);
                (up(path(m)) ? a : b) = m;
            }
            plan.Sets = true;
            plan.EndUt = a;
            break;
        }
        samples.push_back({t, Wrap(at->AzimuthDeg), at->ElevationDeg});
        if (t >= untilUt) {
            plan.Until = true;
            break;
        }
    }
    if (samples.empty()) return std::nullopt;
    if (!plan.Sets) plan.EndUt = samples.back().Ut;
    plan.StartUt = ut;

    // The ways to follow: on the normal side throughout; and for a rotator
    // that turns over the zenith, over the top throughout (the azimuth
    // opposite, which keeps a pass across the azimuth's stop clear of it),
    // and for a pass that comes within the tolerance of the zenith, through
    // it in one vertical plane (no half turn in azimuth at the culmination).
    const std::size_t n = samples.size();
    const double tolerance = std::max(0.5 * config.DeadBand, 0.05);
    std::size_t culmination = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (samples[i].El > samples[culmination].El) culmination = i;
    struct Way {
        bool Over;
        std::optional<double> Plane;  // none: exact pointing
        double FlipUt = 0;            // through the zenith: over the top after this instant
    };
    std::vector<Way> ways{{false, std::nullopt}};
    if (elHigh > 90.0) {
        ways.push_back({true, std::nullopt});
        if (samples[culmination].El >= 90.0 - tolerance) {
            // The plane of the path through the zenith: the way the source
            // comes from, between a few minutes before and after.
            const std::size_t a = culmination >= 5 ? culmination - 5 : 0;
            const std::size_t b = std::min(n - 1, culmination + 5);
            auto east = [](const Sample& s) {
                return std::cos(s.El * kDeg) * std::sin(s.Az * kDeg);
            };
            auto north = [](const Sample& s) {
                return std::cos(s.El * kDeg) * std::cos(s.Az * kDeg);
            };
            const double de = east(samples[a]) - east(samples[b]);
            const double dn = north(samples[a]) - north(samples[b]);
            if (a < b && std::hypot(de, dn) > 0.0) {
                const double plane = Wrap(std::atan2(de, dn) / kDeg);
                // Over the top from where the source passes to the far side
                // of the zenith, to a tenth of a second.
                auto facing = [&](double t) {
                    const std::optional<Direction> d = path(t);
                    return d && std::fabs(std::remainder(d->AzimuthDeg - plane, 360.0)) <= 90.0;
                };
                double from = samples[culmination > 0 ? culmination - 1 : 0].Ut;
                double to = samples[std::min(n - 1, culmination + 1)].Ut;
                double flip = samples[culmination].Ut;
                if (facing(from) && !facing(to)) {
                    while (to - from > 0.1 / 86400.0) {
                        const double m = 0.5 * (from + to);
                        (facing(m) ? from : to) = m;
                    }
                    flip = from;
                }
                ways.push_back({false, plane, flip});
            }
        }
    }
    std::optional<Candidate> chosen;
    for (const Way& way : ways) {
        Candidate c;
        c.Plane = way.Plane;
        c.FlipUt = way.FlipUt;
        for (std::size_t i = 0; i < n; ++i) {
            // Through the zenith: on the normal side up to the culmination,
            // over the top after it.
            const bool over = way.Plane ? samples[i].Ut > way.FlipUt : way.Over;
            const Direction p =
                Pointing({samples[i].Az, samples[i].El}, over, way.Plane, tolerance);
            const double az = p.AzimuthDeg;
            double el = p.ElevationDeg;
            if (el < elLow || el > elHigh) {
                if (over || way.Plane) {
                    c.Feasible = false;
                    break;
                }
                el = std::clamp(el, elLow, elHigh);  // as the commands have it
            }
            c.Flipped.push_back(over);
            c.Az.push_back(i == 0 ? az
                                  : c.Az.back() + std::remainder(az - Wrap(c.Az.back()), 360.0));
            c.El.push_back(el);
            if (i > 0)
                c.Travel += std::fabs(c.Az[i] - c.Az[i - 1]) + std::fabs(c.El[i] - c.El[i - 1]);
        }
        if (!c.Feasible) continue;
        ChooseBranches(c, azLow, azHigh, presentAz);
        if (!c.Feasible) continue;
        if (!chosen || c.Unwinds < chosen->Unwinds ||
            (c.Unwinds == chosen->Unwinds && c.Travel < chosen->Travel - 1.0))
            chosen = std::move(c);
    }
    if (!chosen) return std::nullopt;  // beyond the azimuth limits: nothing to follow

    // Stretches of one branch and side; the positions, for PlannedPointing.
    const Candidate& c = *chosen;
    plan.Tolerance = tolerance;
    plan.AzLow = *std::min_element(c.Position.begin(), c.Position.end());
    plan.AzHigh = *std::max_element(c.Position.begin(), c.Position.end());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && c.Branch[i] == c.Branch[i - 1] && c.Flipped[i] == c.Flipped[i - 1]) continue;
        // A change of side through the zenith at its instant; of branch at
        // the sample.
        const double at = i > 0 && c.Flipped[i] != c.Flipped[i - 1] && c.Plane
                              ? c.FlipUt
                              : samples[i].Ut;
        if (i > 0) {
            plan.Stretches.back().ToUt = at;
            if (c.Branch[i] != c.Branch[i - 1]) plan.Unwinds.push_back(samples[i].Ut);
        }
        plan.Stretches.push_back({at, plan.EndUt, c.Branch[i], c.Flipped[i], c.Plane});
    }
    for (std::size_t i = 0; i < n; ++i) plan.Track.push_back({samples[i].Ut, c.Position[i]});

    char range[64];
    std::snprintf(range, sizeof range, "azimuth %.1f..%.1f deg", plan.AzLow, plan.AzHigh);
    plan.Text = plan.Sets    ? "pass " + Clock(plan.StartUt) + "-" + Clock(plan.EndUt) + " UT, " + range
                : plan.Until ? "from " + Clock(plan.StartUt) + " until " + Clock(plan.EndUt) +
                                   " UT, " + range
                             : "up from " + Clock(plan.StartUt) + " UT all the day ahead, " + range;
    bool over = false;
    for (bool f : c.Flipped) over = over || f;
    if (c.Plane) {
        char through[96];
        std::snprintf(through, sizeof through,
                      ", through the zenith at azimuth %.1f deg (within %.2f deg)", *c.Plane,
                      tolerance);
        plan.Text += through;
    } else if (over) {
        plan.Text += ", over the top";
    }
    if (plan.Unwinds.empty()) {
        plan.Text += ", no unwind";
    } else {
        plan.Text += plan.Unwinds.size() == 1 ? ", one unwind at" : ", unwinds at";
        for (double u : plan.Unwinds) plan.Text += " " + Clock(u);
        plan.Text += " UT";
    }
    return plan;
}

std::optional<Direction> PlannedPointing(const FollowPlan& plan, double ut, Direction source) {
    const FollowPlan::Stretch* s = plan.At(ut);
    if (!s || plan.Track.empty() || !std::isfinite(source.AzimuthDeg) ||
        !std::isfinite(source.ElevationDeg))
        return std::nullopt;
    // The planned azimuth about ut, within the stretch (no step across an
    // unwind): the branch's turn for the source's azimuth now.
    const bool last = s == &plan.Stretches.back();
    std::optional<FollowPlan::TrackPoint> before, after;
    for (const FollowPlan::TrackPoint& t : plan.Track) {
        if (!s->Holds(t.Ut, last)) continue;
        if (t.Ut <= ut) before = t;
        if (t.Ut >= ut && !after) after = t;
    }
    double expected = before ? before->AzimuthDeg : after->AzimuthDeg;
    if (before && after && after->Ut > before->Ut)
        expected += (after->AzimuthDeg - before->AzimuthDeg) * (ut - before->Ut) /
                    (after->Ut - before->Ut);
    const Direction p = Pointing({Wrap(source.AzimuthDeg), source.ElevationDeg}, s->Flipped,
                                 s->Plane, plan.Tolerance);
    const double base = p.AzimuthDeg;
    return Direction{base + 360.0 * std::round((expected - base) / 360.0), p.ElevationDeg};
}

Direction ZenithPointing(Direction source, double plane, double tolerance) {
    const double azimuth = source.AzimuthDeg, elevation = source.ElevationDeg;
    // The source's azimuth or its opposite, whichever lies nearer the plane.
    double offset = std::remainder(azimuth - plane, 360.0);
    if (offset > 90.0) offset -= 180.0;
    if (offset < -90.0) offset += 180.0;
    // How far the azimuth may stay from it with the pointing within the
    // tolerance: |sin(a - A)| cos e <= sin(tolerance).
    const double room = std::sin(tolerance * kDeg) / std::cos(elevation * kDeg);
    const double allowed = room >= 1.0 ? 90.0 : std::asin(room) / kDeg;
    const double az = plane + offset - std::clamp(offset, -allowed, allowed);
    const double along = std::cos(elevation * kDeg) * std::cos((azimuth - az) * kDeg);
    return {Wrap(az), std::atan2(std::sin(elevation * kDeg), along) / kDeg};
}

SourcePath PathOf(const PlaceRequest& request) {
    auto sweep = std::make_shared<Sweep>(request, kStep);  // the terms read here, once
    return [sweep](double ut) { return DirectionOf(sweep->At(ut)); };
}

}  // namespace kelvo
