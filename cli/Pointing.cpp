// kelvo-ephem --pointing LOG...: the beam's pointing error and width from
// the scans of sessions' logs, one result per scan and their weighted mean;
// --apply writes the corrected offsets into rotator.cfg.
#include <cmath>
#include <cstdio>

#include "Files.h"
#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "Pointing.h"
#include "Products.h"
#include "RotatorConfig.h"

namespace kelvo::cli {

namespace {

std::string Number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void Put(Json& j, const std::string& key, const std::optional<Estimate>& e) {
    j[key] = e ? Json(e->Value) : Json(nullptr);
    j[key + "_err"] = e ? Json(e->Err) : Json(nullptr);
}

Json FitJson(const PointingFit& f, const std::optional<CalibratorScale>& calibrator) {
    Json j;
    j["file"] = f.File;
    j["observation"] = f.Observation;
    j["source"] = f.Source;
    j["pattern"] = ScanKindName(f.Kind);
    j["ut"] = IsoText(f.Ut) + "Z";
    j["az_deg"] = f.AzDeg;
    j["el_deg"] = f.ElDeg;
    j["points"] = f.Points;
    Put(j, "az_error_deg", f.AzError);
    Put(j, "el_error_deg", f.ElError);
    Put(j, "az_error_sky_deg", f.AzErrorSky);
    Put(j, "along_error_deg", f.AlongError);
    if (f.AlongError) j["path_angle_deg"] = f.PathAngleDeg;
    Put(j, "hpbw_deg", f.Hpbw);
    Put(j, "hpbw_az_deg", f.HpbwAz);
    Put(j, "hpbw_el_deg", f.HpbwEl);
    Put(j, "peak", f.Peak);
    Put(j, "baseline", f.Baseline);
    j["rms"] = f.Rms;
    j["unit"] = f.Unit;
    if (calibrator)
        j["calibrator"] = {{"flux_jy", calibrator->FluxJy}, {"scale", calibrator->Scale},
                           {"k_per_jy", calibrator->KPerJy},
                           {"aperture_efficiency", calibrator->ApertureEfficiency}};
    else
        j["calibrator"] = nullptr;
    return j;
}

std::string PlusMinus(const Estimate& e, const char* format) {
    return Number(format, e.Value) + " +- " + Number("%.3g", e.Err);
}

void PrintFit(const PointingFit& f, const std::optional<CalibratorScale>& calibrator) {
    std::printf("%s: %s of %s at %sZ, az %.2f el %.2f, %d points\n", f.Observation.c_str(),
                ScanKindName(f.Kind), f.Source.c_str(), IsoText(f.Ut).substr(0, 19).c_str(), f.AzDeg,
                f.ElDeg, f.Points);
    if (f.AzError) {
        std::printf("  az error   %s deg (on the sky %s)\n", PlusMinus(*f.AzError, "%+.4f").c_str(),
                    Number("%+.4f", f.AzErrorSky->Value).c_str());
        std::printf("  el error   %s deg\n", PlusMinus(*f.ElError, "%+.4f").c_str());
        std::printf("  HPBW       %s deg (az %.4f, el %.4f)\n", PlusMinus(f.Hpbw, "%.4f").c_str(),
                    f.HpbwAz->Value, f.HpbwEl->Value);
    } else {
        std::printf("  error along the path %s deg (the path %.1f deg from the azimuth axis); "
                    "across it not measured\n",
                    PlusMinus(*f.AlongError, "%+.4f").c_str(), f.PathAngleDeg);
        std::printf("  HPBW       %s deg along the path\n", PlusMinus(f.Hpbw, "%.4f").c_str());
    }
    std::printf("  peak       %s %s over a baseline of %s; residual rms %.4g\n",
                PlusMinus(f.Peak, "%.5g").c_str(), f.Unit.c_str(), PlusMinus(f.Baseline, "%.5g").c_str(),
                f.Rms);
    if (calibrator)
        std::printf("  calibrator %.1f Jy (%s): %.4g K/Jy, aperture efficiency %.3f\n", calibrator->FluxJy,
                    calibrator->Scale.c_str(), calibrator->KPerJy, calibrator->ApertureEfficiency);
}

}  // namespace

int FitPointing(const Options& o, const Station& station) {
    std::vector<PointingFit> fits;
    std::vector<std::optional<CalibratorScale>> scales;
    Json failed = Json::array();
    std::vector<std::string> failures;
    for (const std::string& path : o.pointing) {
        std::string why;
        const std::optional<std::vector<Scan>> scans = ReadScans(path, why);
        if (!scans) {
            failures.push_back(why);
            failed.push_back({{"file", path}, {"observation", nullptr}, {"why", why}});
            continue;
        }
        for (const Scan& scan : *scans) {
            std::optional<PointingFit> fit = FitScan(scan, o.tsys, why);
            if (!fit) {
                failures.push_back(why);
                failed.push_back({{"file", path}, {"observation", scan.Observation}, {"why", why}});
                continue;
            }
            std::optional<CalibratorScale> scale;
            if (fit->Unit == "K")
                scale = CalibratorScaleFor(fit->Source, scan.FrequencyMhz.value_or(station.Receiver.FrequencyMhz),
                                           fit->Ut, fit->Peak.Value, station.Receiver.DishDiameterM);
            fits.push_back(*fit);
            scales.push_back(scale);
        }
    }
    for (const std::string& f : failures) std::fprintf(stderr, "kelvo-ephem: cannot fit: %s\n", f.c_str());
    const std::optional<MeanPointing> mean = MeanOf(fits);
    // --apply: the offsets less the mean error, only when every scan fitted.
    std::optional<std::string> applied;
    Json appliedJson = nullptr;
    int status = failures.empty() ? 0 : 1;
    if (o.apply) {
        const std::string file = o.rotator ? *o.rotator : station.Where.StationFile("rotator.cfg");
        std::string refusal;
        if (!failures.empty())
            refusal = "nothing written: not every scan could be fitted";
        else if (!mean)
            refusal = "nothing written: no cross or raster scan (a drift measures the error along its path only)";
        std::optional<RotatorConfigReading> before;
        const SmallFile text = refusal.empty() ? ReadSmallFile(file, file, RotatorConfigLimit) : SmallFile{};
        if (refusal.empty() && !text.Problems.empty()) refusal = "nothing written: " + Describe(text.Problems.front());
        if (refusal.empty()) {
            const RotatorConfigReading old = ParseRotatorConfig(text.Text, file);
            const double az = old.Config.AzOffset - mean->AzError.Value;
            const double el = old.Config.ElOffset - mean->ElError.Value;
            const std::string changed = WithRotatorValues(
                text.Text, {{"az_offset", Number("%.4f", az)}, {"el_offset", Number("%.4f", el)}});
            const RotatorConfigReading after = ParseRotatorConfig(changed, file);
            if (!after.Problems.empty()) {
                refusal = "nothing written: the corrected " + file + " would not be read (" +
                          Describe(after.Problems.front()) + ")";
            } else if (auto problem = WriteFileReplacing(file + "~", text.Text)) {
                refusal = "nothing written: no backup " + file + "~ (" + Describe(*problem) + ")";
            } else if (auto written = WriteFileReplacing(file, changed)) {
                refusal = "nothing written: " + Describe(*written);
            } else {
                applied = file + ": az_offset " + Number("%.4f", old.Config.AzOffset) + " -> " +
                          Number("%.4f", az) + ", el_offset " + Number("%.4f", old.Config.ElOffset) +
                          " -> " + Number("%.4f", el) + " (the old file kept as " + file + "~)";
                appliedJson = {{"file", file},
                               {"az_offset_old", old.Config.AzOffset},
                               {"az_offset", az},
                               {"el_offset_old", old.Config.ElOffset},
                               {"el_offset", el},
                               {"backup", file + "~"}};
            }
        }
        if (!refusal.empty()) {
            std::fprintf(stderr, "kelvo-ephem: --apply: %s\n", refusal.c_str());
            status = 1;
        }
    }
    if (o.json) {
        Json j;
        Json list = Json::array();
        for (std::size_t i = 0; i < fits.size(); ++i) list.push_back(FitJson(fits[i], scales[i]));
        j["scans"] = list;
        if (mean)
            j["mean"] = {{"scans", mean->Scans},
                         {"az_error_deg", mean->AzError.Value}, {"az_error_deg_err", mean->AzError.Err},
                         {"el_error_deg", mean->ElError.Value}, {"el_error_deg_err", mean->ElError.Err},
                         {"hpbw_deg", mean->Hpbw.Value}, {"hpbw_deg_err", mean->Hpbw.Err}};
        else
            j["mean"] = nullptr;
        j["failed"] = failed;
        j["applied"] = appliedJson;
        WriteJson(j);
    } else {
        for (std::size_t i = 0; i < fits.size(); ++i) PrintFit(fits[i], scales[i]);
        if (mean && fits.size() > 1)
            std::printf("mean of %d scans: az error %s, el error %s, HPBW %s deg\n", mean->Scans,
                        PlusMinus(mean->AzError, "%+.4f").c_str(), PlusMinus(mean->ElError, "%+.4f").c_str(),
                        PlusMinus(mean->Hpbw, "%.4f").c_str());
        if (applied) std::printf("wrote %s\n", applied->c_str());
    }
    const int finished = Finish();
    return status ? status : finished;
}

}  // namespace kelvo::cli
