// The plots of kelvo-ephem's products (--plot OUT.png|OUT.svg, 1600 x 1000):
// a reduced profile in kelvins against LSR velocity with its fitted
// components and the residual below, and the scans of --pointing with
// their fits. Drawn through chart/ without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "Pointing.h"
#include "Reduce.h"

namespace kelvo::cli {

inline constexpr int PlotWidth = 1600, PlotHeight = 1000;

std::optional<Problem> PlotProfile(const std::string& path, const Reduction& r);
std::optional<Problem> PlotScans(const std::string& path, const std::vector<PointingFit>& fits);

}  // namespace kelvo::cli
