// kelvo-ephem --reduce INPUT: recordings through the spectrometer, to
// kelvins against LSR velocity, the baseline and lines, as text or JSON and
// into FITS and CSV files.
#include <cmath>
#include <cstdio>

#include "Averaging.h"
#include "EphemerisConstants.h"
#include "Galactic.h"
#include "Files.h"
#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "Reduce.h"
#include "Text.h"

namespace kelvo::cli {

namespace {

constexpr double kDeg = EphemerisConstants::DegToRad;

Json LinesJson(const LineFit& fit) {
    Json out = Json::array();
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

}  // namespace

int ReduceSpectrum(const Options& o, const Station& station, const ObservationState& s) {
    const int channels = o.channels.value_or(4096);
    const SpectralWindow window = o.window ? *SpectralWindowNamed(*o.window) : SpectralWindow::Hann;
    std::string why;
    const std::optional<RecordingAverage> on = AverageRecording(*o.reduce, channels, window, o.pfb, why);
    if (!on) return Fail(why);
    // The other recordings: of the same tuning and rate as the source's.
    auto other = [&](const std::optional<std::string>& path, const char* name,
                     std::optional<std::vector<double>>& into) -> bool {
        if (!path) return true;
        const std::optional<RecordingAverage> a = AverageRecording(*path, channels, window, o.pfb, why);
        if (!a) return false;
        if (a->Settings.SampleRateHz != on->Settings.SampleRateHz || a->Settings.CenterHz != on->Settings.CenterHz) {
            why = std::string(name) + " " + *path + ": recorded at another frequency or rate than " +
                  *o.reduce + " (its channels would not be the same)";
            return false;
        }
        into = a->Power;
        return true;
    };
    ReduceInput in;
    in.On = on->Power;
    in.Flagged = on->Flagged;
    if (!other(o.off, "--off", in.Off) || !other(o.hot, "--hot", in.Hot) || !other(o.cold, "--cold", in.Cold))
        return Fail(why);
    in.HotK = o.hotK.value_or(AmbientLoadK);
    in.ColdK = o.coldK.value_or(ColdSkyK);
    in.TsysK = o.tsys;

    // Where and when: the recording's own, else the station's.
    ReducedSpectrum spectrum;
    const SigmfMeta& meta = on->Meta;
    double lat = s.SiteLatitude, lonEast = -s.SiteLongitude, height = s.SiteHeight;
    if (meta.LatitudeDeg && meta.LongitudeEastDeg) {
        lat = *meta.LatitudeDeg;
        lonEast = *meta.LongitudeEastDeg;
        height = meta.HeightM.value_or(0.0);
    } else if (!o.site && !station.Where.HasStationFile("kelvo.cfg")) {
        return Fail(*o.reduce + ": the recording has no core:geolocation: give the site with "
                    "--site LAT,LON,HEIGHT (or a kelvo.cfg)");
    }
    double startUt = 0.0;
    if (meta.Datetime) {
        const std::optional<TypedInstant> t = ParseInstant(*meta.Datetime);
        if (!t || !t->Utc)
            return Fail(*o.reduce + ": core:datetime " + Quoted(*meta.Datetime) + " is no UT instant");
        startUt = UtOf(ObservationState{}, *t, true);
    } else if (o.at) {
        startUt = UtOf(s, *o.at, o.utc);
    } else {
        return Fail(*o.reduce + ": the recording has no core:datetime: give its start with --at");
    }
    if (s.Kind != SourceKind::Fixstar)
        return Fail("--reduce needs a fixed direction (--l/--b, --ra/--dec or a catalogue source): "
                    "a body's LSR velocity is not a place's");
    const double midUt = startUt + on->ExposureS / 2.0 / 86400.0;
    // Without a hot load and cold sky (or a system temperature), the
    // station's kept calibration, if it serves this spectrum.
    const std::string keptPath = station.Where.StationFile("calibration.json");
    if (!in.Hot && !in.TsysK) {
        const SmallFile file = ReadSmallFile(keptPath, keptPath, 1 << 26);
        if (file.Missing)
            return Fail("no calibration to kelvins: give a hot load and cold sky (--hot F --cold F, "
                        "a Y factor, kept in " + keptPath + " for later spectra), or an off "
                        "position with a system temperature (--off F --tsys K)");
        if (!file.Problems.empty()) return Fail(Describe(file.Problems.front()));
        std::optional<KeptCalibration> kept = ParseKeptCalibration(file.Text, why);
        if (!kept) return Fail(keptPath + ": " + why);
        if (const std::optional<std::string> bad =
                KeptCalibrationProblem(*kept, channels, on->Settings.CenterHz, on->Settings.SampleRateHz,
                                       midUt, station.CalibrationMaxAgeDays))
            return Fail(keptPath + ": " + *bad);
        in.Kept = kept->Value;
    }
    const double correction = LsrCorrectionOf(s.SourceRa, s.SourceDec, -lonEast, lat, height, midUt).Total;

    spectrum.Axis = {channels, on->Settings.CenterHz, on->Settings.SampleRateHz / channels};
    spectrum.RestHz = o.rest.value_or(HydrogenLineMhz) * 1e6;
    spectrum.Convention = o.convention ? *VelocityConventionNamed(*o.convention) : VelocityConvention::Radio;
    spectrum.LsrCorrectionKms = correction;
    spectrum.StartUt = startUt;
    spectrum.ExposureS = on->ExposureS;
    spectrum.Object = NameAsUtf8(s.SourceName);
    spectrum.RaDeg = s.SourceRa / kDeg;
    spectrum.DecDeg = s.SourceDec / kDeg;
    double l = 0.0, b = 0.0;
    GalacticOf(s.SourceRa, s.SourceDec, l, b);
    spectrum.GlonDeg = l / kDeg;
    spectrum.GlatDeg = b / kDeg;
    spectrum.SiteLatitudeDeg = lat;
    spectrum.SiteLongitudeEastDeg = lonEast;
    spectrum.SiteHeightM = height;
    spectrum.Simulated = meta.Simulated;

    ReduceOptions options;
    options.Baseline = o.baseline.value_or(1) >= 0;
    options.BaselineOrder = std::max(0, o.baseline.value_or(1));
    options.Exclude = o.exclude;
    options.Components = o.fit.value_or(0);
    for (double mhz : station.InterferenceMhz) options.InterferenceHz.push_back(mhz * 1e6);
    const std::optional<Reduction> r = Reduce(in, spectrum, options, why);
    if (!r) return Fail(why);
    const ReducedSpectrum& out = r->Spectrum;
    // A hot/cold calibration is kept for the spectra after it.
    if (in.Hot && r->Calibration) {
        KeptCalibration kept;
        kept.Value = *r->Calibration;
        kept.MadeUt = midUt;
        kept.CentreHz = on->Settings.CenterHz;
        kept.RateHz = on->Settings.SampleRateHz;
        kept.Channels = channels;
        if (!WriteWhole(keptPath, KeptCalibrationJson(kept), why))
            return Fail("the calibration cannot be kept: " + why);
    }
    if (o.fitsOut && !WriteFitsSpectrum(*o.fitsOut, out, why)) return Fail(why);
    if (o.csvOut && !WriteCsvSpectrum(*o.csvOut, out, why)) return Fail(why);

    const std::vector<double> v = out.Velocities();
    if (o.json) {
        Json j;
        j["trx_k"] = r->Calibration ? Json(r->Calibration->TrxK) : Json(nullptr);
        j["calibration"] = in.Hot ? "hot/cold" : in.Kept ? "kept" : "off/tsys";
        j["y_factor"] = r->Calibration ? Json(r->Calibration->Y) : Json(nullptr);
        j["tsys_k"] = out.TsysK ? Json(*out.TsysK) : Json(nullptr);
        j["exposure_s"] = out.ExposureS;
        j["rms_k"] = r->RmsK;
        j["velocity_convention"] = VelocityConventionName(out.Convention);
        j["frame"] = "LSRK";
        j["lsr_correction_kms"] = correction;
        j["rest_frequency_hz"] = out.RestHz;
        j["date_obs"] = IsoText(startUt) + "Z";
        j["spikes_flagged"] = r->SpikesFlagged;
        j["simulated"] = out.Simulated;
        Json ch;
        Json f = Json::array(), vel = Json::array(), t = Json::array(), flag = Json::array();
        for (int k = 0; k < out.Axis.Channels; ++k) {
            const std::size_t i = static_cast<std::size_t>(k);
            f.push_back(out.Axis.At(k));
            vel.push_back(v[i]);
            t.push_back(out.TemperatureK[i]);
            flag.push_back(static_cast<bool>(out.Flagged[i]));
        }
        ch["frequency_hz"] = std::move(f);
        ch["velocity_kms"] = std::move(vel);
        ch["temperature_k"] = std::move(t);
        ch["flag"] = std::move(flag);
        j["channels"] = std::move(ch);
        j["lines"] = r->Lines ? LinesJson(*r->Lines) : Json::array();
        WriteJson(j);
        return Finish();
    }
    std::printf("%s%s: %d channels, %.3f s exposure, %s velocities (LSRK, correction %+.3f km/s)\n",
                out.Simulated ? "SIMULATED: " : "", out.Object.c_str(), out.Axis.Channels,
                out.ExposureS, VelocityConventionName(out.Convention), correction);
    if (r->Calibration)
        std::printf("Y factor %.4f: T_rx %.2f K (hot %.1f K, cold %.1f K)%s\n", r->Calibration->Y,
                    r->Calibration->TrxK, r->Calibration->HotK, r->Calibration->ColdK,
                    in.Hot ? ("; kept in " + keptPath).c_str() : " (kept)");
    if (out.TsysK) std::printf("T_sys %.2f K\n", *out.TsysK);
    std::printf("rms %.4f K; %d spikes flagged\n", r->RmsK, r->SpikesFlagged);
    if (r->Lines)
        for (std::size_t i = 0; i < r->Lines->Lines.size(); ++i) {
            const LineComponent& c = r->Lines->Lines[i];
            std::printf("line %zu: peak %.3f ± %.3f K at %.2f ± %.2f km/s, FWHM %.2f ± %.2f km/s, "
                        "integral %.2f ± %.2f K km/s\n",
                        i + 1, c.PeakK, c.PeakErrK, c.VelocityKms, c.VelocityErrKms, c.FwhmKms,
                        c.FwhmErrKms, c.IntegralKKms, c.IntegralErrKKms);
        }
    return Finish();
}

}  // namespace kelvo::cli
