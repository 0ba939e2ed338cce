// Drawing without a display: Qt's offscreen platform and a QGuiApplication
// for the time of one drawing (the fonts need it), Qt's messages silenced.
#pragma once

#include <functional>
#include <optional>

#include "Files.h"

namespace kelvo::cli {

std::optional<Problem> Offscreen(const std::function<std::optional<Problem>()>& draw);

}  // namespace kelvo::cli
