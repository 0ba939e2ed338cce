#include "StationSettings.h"

#include <set>

#include "TomlTable.h"

namespace kelvo {

namespace {

const std::set<std::string> kKeys = {
    "frequency_mhz",        "dish_diameter_m", "aperture_efficiency", "system_temperature_k",
    "bandwidth_hz",         "integration_s",   "sun_avoid_hpbw",      "rest_frequency_mhz",
    "vlsr_kms",             "listen",          "token",               "receiver"};
const std::set<std::string> kDeviceKeys = {"device",  "sample_rate_hz", "frequency_mhz",
                                           "gain_db", "ppm",            "channels",
                                           "window",  "pfb",            "integration_s"};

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
    if (const toml::node* n = root.get("receiver")) {
        if (!n->is_table()) {
            r.Problem("receiver", "takes a table: [receiver]");
            return out;
        }
        TomlTable d(*n->as_table(), "[receiver]", out.Problems, fileName);
        d.UnknownKeys(kDeviceKeys);
        ReceiverDevice device;
        if (auto v = d.Text("device", 500)) device.Device = *v;
        if (auto v = d.Number("sample_rate_hz", 1e3, 1e9)) device.SampleRateHz = *v;
        if (auto v = d.Number("frequency_mhz", 1.0, 1e6)) device.FrequencyMhz = *v;
        if (auto v = d.Number("gain_db", -20.0, 100.0)) device.GainDb = *v;
        if (auto v = d.Number("ppm", -1000.0, 1000.0)) device.Ppm = *v;
        if (auto v = d.Whole("channels", 16, 1 << 22)) device.Channels = *v;
        if (auto v = d.Text("window", 40)) {
            if (*v == "hann" || *v == "blackman-harris" || *v == "rectangular")
                device.Window = *v;
            else
                d.Problem("window", "takes hann, blackman-harris or rectangular");
        }
        if (auto v = d.Flag("pfb")) device.Pfb = *v;
        if (auto v = d.Number("integration_s", 0.01, 3600.0)) device.IntegrationS = *v;
        out.Value.Device = device;
    }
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
