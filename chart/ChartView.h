// The large sky chart's views and the names the command line and the server
// take for them; no drawing here (the command line's options read them).
#pragma once

#include <optional>
#include <string_view>

namespace kelvo {

// Rectangular: azimuth 0..360 left to right (south in the middle);
// RectangularNorth: 180..540 (north in the middle, for sources round the
// pole); Polar: the sky dome; ElevationTime: elevation against clock time.
enum class ChartView { Rectangular, Polar, ElevationTime, RectangularNorth };

// "rectangular", "north", "polar", "elevation"; none for another name.
inline std::optional<ChartView> ChartViewNamed(std::string_view name) {
    if (name == "rectangular") return ChartView::Rectangular;
    if (name == "north") return ChartView::RectangularNorth;
    if (name == "polar") return ChartView::Polar;
    if (name == "elevation") return ChartView::ElevationTime;
    return std::nullopt;
}
inline constexpr const char* ChartViewNames = "rectangular, north, polar or elevation";

}  // namespace kelvo
