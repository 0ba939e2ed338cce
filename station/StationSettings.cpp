#include "StationSettings.h"

#include <set>

#include "TomlTable.h"

namespace kelvo {

namespace {

const std::set<std::string> kKeys = {
    "frequency_mhz",        "dish_diameter_m", "aperture_efficiency", "system_temperature_k",
    "bandwidth_hz",         "integration_s",   "sun_avoid_hpbw",      "rest_frequency_mhz",
    "vlsr_kms",             "listen",          "token"};

}  // namespace

StationSettingsReading ParseStationSettings(std::string_view text, const std::string& fileName) {
    StationSettingsReading out;
    std::optional<toml::table> parsed = ParseTomlText(text, fileName, out.Problems);
    if (!parsed) return out;
    const toml::table& root = *parsed;
    TomlTable r(root, "", out.Problems, fileName);
    r.UnknownKeys(kKeys);
    ReceiverSettings& s = out.Value.Receiver;
    if (auto v = r.Number("frequency_mhz", 1.0, 1e6)) s.FrequencyMhz = *v;
    if (auto v = r.Number("dish_diameter_m", 0.1, 1000.0)) s.DishDiameterM = *v;
    if (auto v = r.Number("aperture_efficiency", 0.01, 1.0)) s.ApertureEfficiency = *v;
    if (auto v = r.Number("system_temperature_k", 1.0, 1e5)) s.SystemTemperatureK = *v;
    if (auto v = r.Number("bandwidth_hz", 1.0, 1e10)) s.BandwidthHz = *v;
    if (auto v = r.Number("integration_s", 0.001, 1e7)) s.IntegrationS = *v;
    if (auto v = r.Number("sun_avoid_hpbw", 0.0, 1000.0)) s.SunAvoidHpbw = *v;
    if (auto v = r.Number("rest_frequency_mhz", 1.0, 1e6)) s.RestFrequencyMhz = *v;
    if (auto v = r.Number("vlsr_kms", -3000.0, 3000.0)) s.VlsrKms = *v;
    ServerAccess& server = out.Value.Server;
    if (auto v = r.Text("listen", 100)) server.Listen = *v;
    if (auto v = r.Text("token", 200)) server.Token = *v;
    return out;
}

StationSettingsReading ReadStationSettings(const std::string& path) {
    const SmallFile file = ReadSmallFile(path, path, 1 << 16);
    if (file.Missing) return {};
    if (!file.Problems.empty()) {
        StationSettingsReading out;
        out.Problems = file.Problems;
        return out;
    }
    return ParseStationSettings(file.Text, path);
}

}  // namespace kelvo
