/*
 * Turns a reduction into what an observer keeps. ReductionJson lays out a Reduction and an
 * optional calibrator scale as JSON. CalibratorScaleFor and CalibratorScaleOf derive a
 * calibrator's gain and aperture efficiency from the flux table. ReduceRecordedFile takes a
 * recorded spectra file through reading, the kept calibration's checks, Reduce and the four
 * writers, in that order. The first failure on that path ends it, returning Written false with
 * "not reduced: " and the reason; success returns Written true and a one-line summary for the log.
 */
#include "Products.h"

#include <cmath>
#include <cstdio>

#include "Files.h"
#include "Instants.h"
#include "RadioSky.h"

namespace kelvo {

namespace {

// Each fitted component becomes one object of values with their 1-sigma errors; a fit with no
// components gives an empty array.
nlohmann::json LinesJson(const LineFit& fit) {
    nlohmann::json out = nlohmann::json::array();
    for (const LineComponent& c : fit.Lines)
        out.push_back({{"peak_k", c.PeakK},
                       {"peak_k_err", c.PeakErrK},
                       {"velocity_kms", c.VelocityKms},
                       {"velocity_kms_err", c.VelocityErrKms},
                       {"fwhm_kms", c.FwhmKms},
                       {"fwhm_kms_err", c.FwhmErrKms},
                       {"integral_k_kms", c.IntegralKKms},
                       {"integral_k_kms_err", c.IntegralErrKKms}});
    return out;
}

// An absent value is written as JSON null rather than left out, so the key is always present.
nlohmann::json Maybe(const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

}  // namespace

std::optional<CalibratorScale> CalibratorScaleFor(const std::string& name, double freqMhz, double ut,
                                                  double antennaK, double dishM) {
    const FluxScale* scale = FluxScaleFor(name);
    // The negated comparison also turns away a NaN diameter; a zero or negative one would give a
    // zero or negative area.
    if (!scale || !(dishM > 0.0)) return std::nullopt;
    const FluxDensity flux = FluxOf(*scale, freqMhz, ut);
    // A missing, zero, negative or NaN flux density gives none, since KPerJy divides by it.
    if (!flux.Jy || !(*flux.Jy > 0.0)) return std::nullopt;
    CalibratorScale c;
    c.Scale = flux.Scale;
    c.FluxJy = *flux.Jy;
    c.AntennaK = antennaK;
    // Example: AntennaK 2 K and FluxJy 1000 give 0.002 K/Jy; with dishM 3 the area is pi*9/4 =
    // 7.07 m^2 and the efficiency 2*1.38e-23*2 / (1000*1e-26*7.07) = 0.78.
    c.KPerJy = c.AntennaK / c.FluxJy;
    const double area = M_PI * dishM * dishM / 4.0;
    c.ApertureEfficiency = 2.0 * BoltzmannJPerK * c.AntennaK / (c.FluxJy * JanskyWPerM2Hz * area);
    return c;
}

std::optional<CalibratorScale> CalibratorScaleOf(const Reduction& r, double dishM) {
    // Needs both the off position's continuum (the antenna temperature) and a start time for the
    // flux table's date; the rest frequency, in MHz, stands for the observing frequency.
    if (!r.ContinuumK || !r.Spectrum.StartUt) return std::nullopt;
    return CalibratorScaleFor(r.Spectrum.Object, r.Spectrum.RestHz / 1e6, *r.Spectrum.StartUt, *r.ContinuumK, dishM);
}

nlohmann::json ReductionJson(const Reduction& r, const std::string& calibration,
                             const std::optional<CalibratorScale>& calibrator) {
    const ReducedSpectrum& out = r.Spectrum;
    nlohmann::json j;
    // The receiver temperature and Y factor exist only when the reduction carries a calibration;
    // otherwise both are null.
    j["trx_k"] = r.Calibration ? nlohmann::json(r.Calibration->TrxK) : nlohmann::json(nullptr);
    j["calibration"] = calibration;
    j["y_factor"] = r.Calibration ? nlohmann::json(r.Calibration->Y) : nlohmann::json(nullptr);
    j["tsys_k"] = Maybe(out.TsysK);
    j["exposure_s"] = out.ExposureS;
    j["rms_k"] = r.RmsK;
    j["velocity_convention"] = VelocityConventionName(out.Convention);
    j["frame"] = "LSRK";
    j["lsr_correction_kms"] = out.LsrCorrectionKms;
    j["rest_frequency_hz"] = out.RestHz;
    // IsoText's UT gets a trailing Z so readers take it as UTC.
    j["date_obs"] = out.StartUt ? nlohmann::json(IsoText(*out.StartUt) + "Z") : nlohmann::json(nullptr);
    j["object"] = out.Object;
    j["spikes_flagged"] = r.SpikesFlagged;
    j["simulated"] = out.Simulated;
    j["continuum_k"] = Maybe(r.ContinuumK);
    j["moment_k_kms"] = Maybe(r.MomentKKms);
    j["moment_k_kms_err"] = Maybe(r.MomentErrKKms);
    if (calibrator)
        j["calibrator"] = {{"scale", calibrator->Scale},
                           {"flux_jy", calibrator->FluxJy},
                           {"antenna_k", calibrator->AntennaK},
                           {"k_per_jy", calibrator->KPerJy},
                           {"aperture_efficiency", calibrator->ApertureEfficiency}};
    else
        j["calibrator"] = nullptr;
    // Four parallel arrays, one entry per channel; v, TemperatureK and Flagged are indexed by the
    // same k, so each needs at least Channels entries.
    const std::vector<double> v = out.Velocities();
    nlohmann::json f = nlohmann::json::array(), vel = nlohmann::json::array(), t = nlohmann::json::array(),
                   flag = nlohmann::json::array();
    for (int k = 0; k < out.Axis.Channels; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        f.push_back(out.Axis.At(k));
        vel.push_back(v[i]);
        t.push_back(out.TemperatureK[i]);
        flag.push_back(static_cast<bool>(out.Flagged[i]));
    }
    j["channels"] = {{"frequency_hz", std::move(f)},
                     {"velocity_kms", std::move(vel)},
                     {"temperature_k", std::move(t)},
                     {"flag", std::move(flag)}};
    // Without a line fit, lines is an empty array, not null.
    j["lines"] = r.Lines ? LinesJson(*r.Lines) : nlohmann::json::array();
    return j;
}

ReducedProducts ReduceRecordedFile(const std::string& spectraPath, const std::string& base,
                                   const ObservationReducing& how) {
    ReducedProducts done;
    std::string why;
    // Returns a copy of done with Written still false and the reason as its text.
    auto failed = [&](const std::string& text) {
        done.Text = "not reduced: " + text;
        return done;
    };
    std::optional<std::vector<RecordedIntegration>> lines = ReadRecordedIntegrations(spectraPath, why);
    if (!lines) return failed(why);
    std::optional<RecordedObservation> o = ObservationOf(std::move(*lines), 0.0, nullptr, why);
    // Errors from here on name the file they came from.
    if (!o) return failed(spectraPath + ": " + why);
    const ReducedSpectrum& s = o->Spectrum;
    const SmallFile file = ReadSmallFile(how.KeptCalibrationPath, how.KeptCalibrationPath, 1 << 26);
    // A missing calibration file is answered with the commands that make one.
    if (file.Missing)
        return failed("no calibration kept in " + how.KeptCalibrationPath +
                      ": calibrate with kelvo-ephem --reduce --hot F --cold F, then reduce " + spectraPath);
    if (!file.Problems.empty()) return failed(Describe(file.Problems.front()));
    const std::optional<KeptCalibration> kept = ParseKeptCalibration(file.Text, why);
    if (!kept) return failed(how.KeptCalibrationPath + ": " + why);
    // The middle of the observation: its start plus half the exposure in days, e.g. 600 s adds
    // 300/86400 = 0.00347.
    const double midUt = *s.StartUt + s.ExposureS / 2.0 / 86400.0;
    // The kept calibration must match this spectrum's channels, centre and total bandwidth (step
    // times channels) and be no older than MaxAgeDays at midUt; otherwise it is never used.
    if (const std::optional<std::string> bad = KeptCalibrationProblem(
            *kept, s.Axis.Channels, s.Axis.CentreHz, s.Axis.StepHz * s.Axis.Channels, midUt, how.MaxAgeDays))
        return failed(how.KeptCalibrationPath + ": " + *bad);
    o->Input.Kept = kept->Value;

    ReduceOptions options;
    // BaselineOrder -1 turns the baseline off and clamps the order to 0; 2 gives a baseline of
    // order 2.
    options.Baseline = how.BaselineOrder >= 0;
    options.BaselineOrder = std::max(0, how.BaselineOrder);
    options.Components = how.Components;
    options.InterferenceHz = how.InterferenceHz;
    // The per-integration rows are kept because WriteSdfits writes them.
    options.KeepRows = true;
    const std::optional<Reduction> r = Reduce(o->Input, o->Spectrum, options, why);
    if (!r) return failed(why);
    const std::optional<CalibratorScale> calibrator = CalibratorScaleOf(*r, how.DishM);
    const std::string json = ReductionJson(*r, "kept", calibrator).dump() + "\n";
    // The writers run in order and stop at the first failure, leaving products already written in
    // place.
    if (!WriteFitsSpectrum(base + ".fits", r->Spectrum, why) || !WriteSdfits(base + ".sdfits", r->Spectrum, r->Rows, why) ||
        !WriteCsvSpectrum(base + ".csv", r->Spectrum, why) || !WriteWhole(base + ".reduction.json", json, why))
        return failed(why);
    done.Written = true;
    char text[200];
    // The off count appears only when nonzero, e.g. "12 integrations on source less 4 off, 600 s:
    // rms 0.041 K; "; text longer than the buffer is cut short.
    std::snprintf(text, sizeof text, "%d integrations on source%s, %.0f s: rms %.3f K; ", o->OnCount,
                  o->OffCount ? (" less " + std::to_string(o->OffCount) + " off").c_str() : "", s.ExposureS, r->RmsK);
    done.Text = text;
    if (r->Lines)
        for (const LineComponent& c : r->Lines->Lines) {
            std::snprintf(text, sizeof text, "line %.2f K at %.2f km/s (FWHM %.2f); ", c.PeakK, c.VelocityKms, c.FwhmKms);
            done.Text += text;
        }
    if (calibrator) {
        std::snprintf(text, sizeof text, "%.4f K/Jy, aperture efficiency %.2f; ", calibrator->KPerJy,
                      calibrator->ApertureEfficiency);
        done.Text += text;
    }
    done.Text += "products " + base + ".fits, .sdfits, .csv and .reduction.json";
    return done;
}

}  // namespace kelvo
