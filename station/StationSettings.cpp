/*
 * Parses station.toml into receiver defaults, server access, known interference frequencies and an
 * optional [receiver] device. Each key is read through a TomlTable that records unknown keys and
 * unusable values as problems against the file. A field is set only when its reader returns a
 * value, so anything absent or refused keeps its default. ReadReceiverKeys and Overridden let
 * other files read the same device keys and lay them over a ReceiverDevice.
 */
#include "StationSettings.h"

#include <set>

#include "ReceiverKeys.h"

namespace kelvo {

namespace {

// These are the top-level keys, each read below. receiver names the [receiver] table.
const std::set<std::string> kKeys = {
    "frequency_mhz",        "dish_diameter_m", "aperture_efficiency", "system_temperature_k",
    "bandwidth_hz",         "integration_s",   "sun_avoid_hpbw",      "rest_frequency_mhz",
    "vlsr_kms",             "listen",          "token",               "receiver",
    "rfi_mhz",              "calibration_max_age_days", "allowed_hosts"};
// These are the keys of a [receiver] table, also exposed through ReceiverKeys. vlsr_kms is not
// among them, so it is reported as unknown in this file's table.
const std::set<std::string> kDeviceKeys = {"device",  "sample_rate_hz", "frequency_mhz",
                                           "gain_db", "ppm",            "channels",
                                           "window",  "pfb",            "integration_s"};

}  // namespace

StationSettingsReading ParseStationSettings(std::string_view text, const std::string& fileName) {
    StationSettingsReading out;
    std::optional<toml::table> parsed = ParseTomlText(text, fileName, out.Problems);
    // When the text is not valid TOML, the result holds only the parse problems and every value
    // stays at its default.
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
    // At most 1000 frequencies are accepted, each between 1 MHz and 1e6 MHz.
    if (auto v = r.Numbers("rfi_mhz", 1.0, 1e6, 1000)) out.Value.InterferenceMhz = *v;
    if (auto v = r.Number("calibration_max_age_days", 0.001, 3650.0)) out.Value.CalibrationMaxAgeDays = *v;
    ServerAccess& server = out.Value.Server;
    if (auto v = r.Text("listen", 100)) server.Listen = *v;
    if (auto v = r.Text("token", 200)) {
        // A token shorter than ShortestToken is not stored, so Token keeps its default and the
        // problem says the server runs read-only.
        if (v->size() >= ShortestToken)
            server.Token = *v;
        else
            r.Problem("token", "holds at least " + std::to_string(ShortestToken) + " characters (it has " +
                                   std::to_string(v->size()) + "): the server runs read-only");
    }
    if (const toml::node* n = root.get("allowed_hosts")) {
        const toml::array* names = n->as_array();
        // The size check comes before the loop. A value that is not an array leaves good false, so
        // the loop never dereferences a null names.
        bool good = names && names->size() <= 100;
        for (std::size_t i = 0; good && i < names->size(); ++i) {
            const std::optional<std::string> name = (*names)[i].value<std::string>();
            // A name must be 1 to 253 characters, the longest host name DNS allows, and contain no
            // space, slash, backslash, quote, angle bracket or @.
            good = name && !name->empty() && name->size() <= 253 &&
                   name->find_first_of(" /\\\"'<>@") == std::string::npos;
            if (good) server.AllowedHosts.push_back(*name);
        }
        if (!good) {
            // One bad entry refuses the whole list, so names accepted before it are dropped too.
            server.AllowedHosts.clear();
            r.Problem("allowed_hosts", "takes a list of host names, as [\"station.example.org\"]");
        }
    }
    if (const toml::node* n = root.get("receiver")) {
        if (!n->is_table()) {
            r.Problem("receiver", "takes a table: [receiver]");
            // A non-table receiver value leaves Device empty and ReceiverAtStart false.
            return out;
        }
        TomlTable d(*n->as_table(), "[receiver]", out.Problems, fileName);
        std::set<std::string> keys = kDeviceKeys;
        // open_at_start is added to a copy, so kDeviceKeys and ReceiverKeys() stay without it.
        keys.insert("open_at_start");
        d.UnknownKeys(keys);
        // Any [receiver] table, even an empty one, makes Device present with its defaults.
        out.Value.Device = Overridden(ReceiverDevice{}, ReadReceiverKeys(d, false));
        out.Value.ReceiverAtStart = d.Flag("open_at_start").value_or(false);
    }
    return out;
}

ReceiverOverride ReadReceiverKeys(TomlTable& d, bool withVelocity) {
    ReceiverOverride o;
    o.Device = d.Text("device", 500);
    o.SampleRateHz = d.Number("sample_rate_hz", 1e3, 1e9);
    o.FrequencyMhz = d.Number("frequency_mhz", 1.0, 1e6);
    o.GainDb = d.Number("gain_db", -20.0, 100.0);
    o.Ppm = d.Number("ppm", -1000.0, 1000.0);
    // The channel count must be a whole number from 16 to 1 << 22 (4194304).
    o.Channels = d.Whole("channels", 16, 1 << 22);
    if (auto v = d.Text("window", 40)) {
        // Names are compared exactly, so "Hann" is refused and Window stays unset.
        if (*v == "hann" || *v == "blackman-harris" || *v == "rectangular")
            o.Window = *v;
        else
            d.Problem("window", "takes hann, blackman-harris or rectangular");
    }
    o.Pfb = d.Flag("pfb");
    o.IntegrationS = d.Number("integration_s", 0.01, 3600.0);
    // vlsr_kms is read only when the caller asks. ParseStationSettings passes false.
    if (withVelocity) o.VlsrKms = d.Number("vlsr_kms", -3000.0, 3000.0);
    return o;
}

const std::set<std::string>& ReceiverKeys() { return kDeviceKeys; }

// d is taken by value and returned with each set field replacing its counterpart. VlsrKms is not
// copied here.
ReceiverDevice Overridden(ReceiverDevice d, const ReceiverOverride& o) {
    if (o.Device) d.Device = *o.Device;
    if (o.SampleRateHz) d.SampleRateHz = *o.SampleRateHz;
    if (o.FrequencyMhz) d.FrequencyMhz = *o.FrequencyMhz;
    if (o.GainDb) d.GainDb = *o.GainDb;
    if (o.Ppm) d.Ppm = *o.Ppm;
    if (o.Channels) d.Channels = *o.Channels;
    if (o.Window) d.Window = *o.Window;
    if (o.Pfb) d.Pfb = *o.Pfb;
    if (o.IntegrationS) d.IntegrationS = *o.IntegrationS;
    return d;
}

StationSettingsReading ReadStationSettings(const std::string& path) {
    const SmallFile file = ReadSmallFile(path, path, 1 << 16);
    // A missing file yields all defaults with no problem. The size limit of 1 << 16 is 65536
    // bytes.
    if (file.Missing) return {};
    // Reading problems are returned with default values and the text is not parsed.
    if (!file.Problems.empty()) {
        StationSettingsReading out;
        out.Problems = file.Problems;
        return out;
    }
    return ParseStationSettings(file.Text, path);
}

}  // namespace kelvo
