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
#include "ProductPlots.h"
#include "Products.h"
#include "RotatorConfig.h"

namespace kelvo::cli {

namespace {

// Formats one number through a 64-byte buffer; longer text is cut short by snprintf.
std::string Number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Both key and key_err are always written, as null when there is no estimate, so every scan's
// object carries the same keys.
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
    // The Z suffix marks the time as UT.
    j["ut"] = IsoText(f.Ut) + "Z";
    j["az_deg"] = f.AzDeg;
    j["el_deg"] = f.ElDeg;
    j["points"] = f.Points;
    Put(j, "az_error_deg", f.AzError);
    Put(j, "el_error_deg", f.ElError);
    Put(j, "az_error_sky_deg", f.AzErrorSky);
    Put(j, "along_error_deg", f.AlongError);
    // The path angle is written only alongside an error along the path.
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

// The value uses the caller's format, but the error always uses %.3g.
std::string PlusMinus(const Estimate& e, const char* format) {
    return Number(format, e.Value) + " +- " + Number("%.3g", e.Err);
}

void PrintFit(const PointingFit& f, const std::optional<CalibratorScale>& calibrator) {
    std::fputs(PointingFitText(f).c_str(), stdout);
    if (calibrator)
        std::printf("  calibrator %.1f Jy (%s): %.4g K/Jy, aperture efficiency %.3f\n", calibrator->FluxJy,
                    calibrator->Scale.c_str(), calibrator->KPerJy, calibrator->ApertureEfficiency);
}

// The fits of every scan of the logs, with what could not be fitted.
struct Fitted {
    // Fits and Scales are parallel: Scales[i] belongs to Fits[i].
    std::vector<PointingFit> Fits;
    std::vector<std::optional<CalibratorScale>> Scales;
    // One object per log that could not be read or scan that could not be fitted; Failures holds
    // the same messages for standard error.
    Json Failed = Json::array();
    std::vector<std::string> Failures;
};

// Each log is read with ReadScans. An unreadable log is recorded once, with a null observation,
// and skipped. Each of its scans is fitted with FitScan using --tsys, and a scan that fails is
// recorded with its observation.
Fitted FitLogs(const std::vector<std::string>& logs, const Options& o, const Station& station) {
    Fitted out;
    auto& [fits, scales, failed, failures] = out;
    for (const std::string& path : logs) {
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
            // A calibrator scale is sought only for fits in kelvins. The scan's own frequency is
            // used, or the receiver's frequency from station.toml when the scan has none.
            if (fit->Unit == "K")
                scale = CalibratorScaleFor(fit->Source, scan.FrequencyMhz.value_or(station.Receiver.FrequencyMhz),
                                           fit->Ut, fit->Peak.Value, station.Receiver.DishDiameterM);
            // Both are pushed together so the two vectors keep the same indices.
            fits.push_back(*fit);
            scales.push_back(scale);
        }
    }
    return out;
}

std::string RotatorFile(const Options& o, const Station& station) {
    // --rotator overrides the station folder's rotator.cfg.
    return o.rotator ? *o.rotator : station.Where.StationFile("rotator.cfg");
}

}  // namespace

// Failures go to standard error first. The mean, the plot and any --apply follow, then the report
// as JSON or text. Failures, a failed plot or a refused --apply set status 1, but the report is
// still written.
int FitPointing(const Options& o, const Station& station) {
    Fitted fitted = FitLogs(o.pointing, o, station);
    auto& [fits, scales, failed, failures] = fitted;
    for (const std::string& f : failures) std::fprintf(stderr, "kelvo-ephem: cannot fit: %s\n", f.c_str());
    const std::optional<MeanPointing> mean = MeanOf(fits);
    int status = failures.empty() ? 0 : 1;
    if (o.plotOut) {
        if (const std::optional<Problem> p = PlotScans(*o.plotOut, fits)) {
            std::fprintf(stderr, "kelvo-ephem: --plot: %s\n", Describe(*p).c_str());
            status = 1;
        }
    }
    // --apply: the offsets less the mean error, only when every scan fitted.
    std::optional<std::string> applied;
    Json appliedJson = nullptr;
    if (o.apply) {
        const std::string file = RotatorFile(o, station);
        std::string refusal;
        // A failed scan is checked first, so it is the reason given even when no mean exists
        // either.
        if (!failures.empty())
            refusal = "nothing written: not every scan could be fitted";
        else if (!mean)
            refusal = "nothing written: no cross or raster scan (a drift measures the error along its path only)";
        if (refusal.empty()) {
            // mean is present here, because refusal stays empty only when it is.
            const OffsetsCorrected done = CorrectRotatorOffsets(file, mean->AzError.Value, mean->ElError.Value);
            if (done.Failure) {
                refusal = "nothing written: " + Describe(*done.Failure);
            } else {
                applied = file + ": " + done.Text + " (the old file kept as " + file + "~)";
                appliedJson = {{"file", file},
                               {"az_offset_old", done.OldAz},
                               {"az_offset", done.NewAz},
                               {"el_offset_old", done.OldEl},
                               {"el_offset", done.NewEl},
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
        // scales[i] is the calibrator of fits[i], as FitLogs pushed them together.
        for (std::size_t i = 0; i < fits.size(); ++i) list.push_back(FitJson(fits[i], scales[i]));
        j["scans"] = list;
        if (mean)
            j["mean"] = {{"scans", mean->Scans},
                         {"az_error_deg", mean->AzError.Value}, {"az_error_deg_err", mean->AzError.Err},
                         {"el_error_deg", mean->ElError.Value}, {"el_error_deg_err", mean->ElError.Err},
                         {"hpbw_deg", mean->Hpbw.Value}, {"hpbw_deg_err", mean->Hpbw.Err}};
        else
            j["mean"] = nullptr;
        // Scans that failed appear in the JSON as well as on standard error.
        j["failed"] = failed;
        j["applied"] = appliedJson;
        WriteJson(j);
    } else {
        for (std::size_t i = 0; i < fits.size(); ++i) PrintFit(fits[i], scales[i]);
        // In text the mean is printed only for two or more fits, since with one it repeats that
        // scan; JSON includes it whenever it exists.
        if (mean && fits.size() > 1)
            std::printf("mean of %d scans: az error %s, el error %s, HPBW %s deg\n", mean->Scans,
                        PlusMinus(mean->AzError, "%+.4f").c_str(), PlusMinus(mean->ElError, "%+.4f").c_str(),
                        PlusMinus(mean->Hpbw, "%.4f").c_str());
        if (applied) std::printf("wrote %s\n", applied->c_str());
    }
    const int finished = Finish();
    // An earlier failure outranks Finish's status, but Finish still runs to flush the output. For
    // example, status 1 with a good flush gives 1, and status 0 with a write error also gives 1.
    return status ? status : finished;
}

// The model is fitted on top of the terms already in rotator.cfg. When the file cannot be read or
// has no pointing terms, the base is a default-constructed PointingModel.
int FitModel(const Options& o, const Station& station) {
    Fitted fitted = FitLogs(o.pointingModel, o, station);
    for (const std::string& f : fitted.Failures) std::fprintf(stderr, "kelvo-ephem: cannot fit: %s\n", f.c_str());
    // The terms in force when the scans were made: the new ones add to them.
    const std::string file = RotatorFile(o, station);
    const SmallFile text = ReadSmallFile(file, file, RotatorConfigLimit);
    PointingModel base;
    if (text.Problems.empty()) {
        const RotatorConfigReading r = ParseRotatorConfig(text.Text, file);
        if (r.Config.Pointing) base = *r.Config.Pointing;
    }
    std::string why;
    const std::optional<PointingModelFit> model = FitPointingModel(fitted.Fits, base, why);
    // A failed model fit ends the run with status 1 before anything is printed to standard output.
    if (!model) {
        std::fprintf(stderr, "kelvo-ephem: cannot fit: %s\n", why.c_str());
        return 1;
    }
    const PointingModel& m = model->Model;
    const PointingModel& e = model->Err;
    // The seven terms, in this order, set both the printed table and the order of the values in
    // the pointing_model line.
    const std::pair<const char*, std::pair<double, double>> terms[] = {
        {"IA", {m.IA, e.IA}}, {"IE", {m.IE, e.IE}}, {"CA", {m.CA, e.CA}},       {"AN", {m.AN, e.AN}},
        {"AW", {m.AW, e.AW}}, {"NPAE", {m.NPAE, e.NPAE}}, {"TF", {m.TF, e.TF}}};
    std::string line;
    // Only the values are joined, space-separated and formatted with %.4f, with no names; their
    // order alone tells them apart.
    for (const auto& [name, v] : terms) line += (line.empty() ? "" : " ") + Number("%.4f", v.first);
    int status = fitted.Failures.empty() ? 0 : 1;
    Json applied = nullptr;
    if (o.apply) {
        std::string refusal;
        // Nothing is rewritten when any scan failed. Otherwise a problem reported by
        // RewriteRotatorConfig becomes the refusal.
        if (!fitted.Failures.empty()) refusal = "nothing written: not every scan could be fitted";
        else if (const auto problem = RewriteRotatorConfig(file, {{"pointing_model", line}}))
            refusal = "nothing written: " + Describe(*problem);
        if (!refusal.empty()) {
            std::fprintf(stderr, "kelvo-ephem: --apply: %s\n", refusal.c_str());
            status = 1;
        } else {
            // applied stays null unless the rewrite succeeded; the text output tests this with
            // is_null.
            applied = {{"file", file}, {"pointing_model", line}, {"backup", file + "~"}};
        }
    }
    if (o.json) {
        Json j;
        Json t;
        for (const auto& [name, v] : terms) {
            // Keys follow the pattern IA_deg and IA_deg_err.
            t[std::string(name) + "_deg"] = v.first;
            t[std::string(name) + "_deg_err"] = v.second;
        }
        j["terms"] = t;
        j["scans"] = model->Scans;
        j["rms_before_deg"] = model->RmsBefore;
        j["rms_after_deg"] = model->RmsAfter;
        j["pointing_model"] = line;
        j["failed"] = fitted.Failed;
        j["applied"] = applied;
        WriteJson(j);
    } else {
        std::printf("pointing model from %d scans (degrees):\n", model->Scans);
        for (const auto& [name, v] : terms) std::printf("  %-5s %+.4f +- %.4f\n", name, v.first, v.second);
        std::printf("rms on the sky %.4f before, %.4f after\n", model->RmsBefore, model->RmsAfter);
        std::printf("pointing_model = %s\n", line.c_str());
        if (!applied.is_null()) std::printf("wrote %s (the old file kept as %s~)\n", file.c_str(), file.c_str());
    }
    const int finished = Finish();
    // As in FitPointing, an earlier failure's status wins over Finish's.
    return status ? status : finished;
}

}  // namespace kelvo::cli
