// A JSON object's fields as the logs and spectra files read them: a finite
// number, or a text; none (empty) for a field missing or of another kind.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>

namespace kelvo {

inline std::optional<double> NumberAt(const nlohmann::json& j, const char* key) {
    const auto i = j.find(key);
    if (i == j.end() || !i->is_number()) return std::nullopt;
    const double v = i->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

inline std::string TextAt(const nlohmann::json& j, const char* key) {
    const auto i = j.find(key);
    return i != j.end() && i->is_string() ? i->get<std::string>() : std::string();
}

}  // namespace kelvo
