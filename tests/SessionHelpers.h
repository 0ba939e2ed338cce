// What the session tests share: the sample site, a plan of a session text at
// a fixed instant, a file's text, and the dead-band check of a log record.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "Session.h"
#include "SessionPlan.h"

namespace kelvo::testing {

inline constexpr double kPlanStart = 2461386.8333333335;  // 2026-12-12 08:00 UT

// The sample site: 15 E, 50 N, 250 m, MEZ; a flat horizon.
inline ObservationState SampleStation() {
    ObservationState s;
    s.SiteLongitude = -15.0;
    s.SiteLatitude = 50.0;
    s.SiteHeight = 250.0;
    s.TimeZoneCode = -1;
    s.Terms.Directory = KELVO_DATA_DIR;
    s.Terms.Report = [](const std::vector<std::string_view>&) {};
    return s;
}

// The plan of a session text (read without problems) from start, with the
// rotator's settings and where it stands when given.
inline SessionPlan PlanText(const std::string& toml, double start = kPlanStart,
                            std::optional<RotatorConfig> rotator = std::nullopt,
                            std::optional<Direction> rotatorAt = std::nullopt) {
    static const ObservationState station = SampleStation();
    const SessionReading r = ParseSession(toml, "s.toml");
    EXPECT_TRUE(r.Problems.empty()) << Describe(r.Problems.front());
    PlanContext c;
    c.Station = &station;
    c.Rotator = rotator;
    c.RotatorAt = rotatorAt;
    c.StartUt = start;
    return PlanSession(r.Value, c);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A log record said on its target has the rotator within band degrees of
// it, by the record's own numbers.
inline void ExpectWithinDeadBand(const nlohmann::json& r, double band) {
    EXPECT_LE(std::fabs(std::remainder(
                  r["rotator_az_deg"].get<double>() - r["target_az_deg"].get<double>(), 360.0)),
              band)
        << r.dump();
    EXPECT_LE(std::fabs(r["rotator_el_deg"].get<double>() - r["target_el_deg"].get<double>()), band)
        << r.dump();
}

}  // namespace kelvo::testing
