// kelvo-ephem --reduce INPUT: recordings through the spectrometer, or a
// session's spectra file, to kelvins against LSR velocity, the baseline and
// lines, as text or JSON and into FITS, single-dish FITS and CSV files.
#include <cmath>
#include <cstdio>

#include "Averaging.h"
#include "EphemerisConstants.h"
#include "Files.h"
#include "Galactic.h"
#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "ProductPlots.h"
#include "ProgressLine.h"
#include "Products.h"
#include "Recorded.h"
#include "Text.h"

namespace kelvo::cli {

namespace {

// Dividing a value in radians by this gives degrees.
constexpr double kDeg = EphemerisConstants::DegToRad;

// A recording's or a spectra file's average power and its tuning.
struct Averaged {
    // Power is per channel. CentreHz and RateHz let the caller check that another spectrum lines
    // up with the source's channels.
    std::vector<double> Power;
    double CentreHz = 0.0, RateHz = 0.0;
};

// A .jsonl path is read as a session's spectra file and its integrations are averaged. Any other
// path goes through AverageRecording with the given channels, --window (Hann otherwise) and o.pfb.
// On failure why is set and nothing is returned. For a spectra file, the channel count is the
// file's own, and the caller checks it.
std::optional<Averaged> AverageOf(const std::string& path, int channels, const Options& o, std::string& why) {
    Averaged a;
    ProgressLine progress("reading " + path);
    if (path.ends_with(".jsonl")) {
        const std::optional<std::vector<RecordedIntegration>> lines =
            ReadRecordedIntegrations(path, why, std::ref(progress));
        if (!lines) return std::nullopt;
        const FrequencyAxis& axis = lines->front().Axis;
        a.Power.assign(static_cast<std::size_t>(axis.Channels), 0.0);
        for (const RecordedIntegration& r : *lines) {
            // The first line's tuning is the reference: any later line with other channels, centre
            // or step fails, and the message gives that line's number.
            if (r.Axis.Channels != axis.Channels || r.Axis.CentreHz != axis.CentreHz || r.Axis.StepHz != axis.StepHz) {
                why = path + ": line " + std::to_string(r.Line) + " is of another tuning than its first";
                return std::nullopt;
            }
            // Adding each power divided by the count forms the mean in one pass: four lines of 2.0
            // give 4 × 0.5 = 2.0.
            for (std::size_t k = 0; k < a.Power.size(); ++k) a.Power[k] += r.Power[k] / static_cast<double>(lines->size());
        }
        a.CentreHz = axis.CentreHz;
        // The step times the channels is the span, so it compares with a recording's sample rate:
        // 1 kHz × 4096 gives 4.096 MHz.
        a.RateHz = axis.StepHz * axis.Channels;
        return a;
    }
    const SpectralWindow window = o.window ? *SpectralWindowNamed(*o.window) : SpectralWindow::Hann;
    std::optional<RecordingAverage> r = AverageRecording(path, channels, window, o.pfb, why, std::ref(progress));
    // The line is wiped before any error from the recording is printed; in the .jsonl branch the
    // destructor wipes it.
    progress.Done();
    if (!r) return std::nullopt;
    a.Power = std::move(r->Power);
    a.CentreHz = r->Settings.CenterHz;
    a.RateHz = r->Settings.SampleRateHz;
    return a;
}

// The spectrum's object and direction: the observer's (s).
void Directed(ReducedSpectrum& spectrum, const ObservationState& s) {
    spectrum.Object = NameAsUtf8(s.SourceName);
    spectrum.RaDeg = s.SourceRa / kDeg;
    spectrum.DecDeg = s.SourceDec / kDeg;
    double l = 0.0, b = 0.0;
    GalacticOf(s.SourceRa, s.SourceDec, l, b);
    spectrum.GlonDeg = l / kDeg;
    spectrum.GlatDeg = b / kDeg;
}

}  // namespace

// Returns through Fail on the first problem, otherwise through Finish. A session file already
// holds its spectra and their LSR corrections. A recording needs its site and start instant, from
// its metadata or the options. After either branch, the off, frequency-switched, hot and cold
// spectra are read. A calibration is then found, the spectrum is reduced, and the products are
// written.
int ReduceSpectrum(const Options& o, const Station& station, const ObservationState& s) {
    const bool directionGiven = o.l || o.ra || o.source;
    // The LSR correction is computed from a direction, so a direction given on the command line
    // must resolve to a fixed one.
    if (directionGiven && s.Kind != SourceKind::Fixstar)
        return Fail("--reduce needs a fixed direction (--l/--b, --ra/--dec or a catalogue source): "
                    "a body's LSR velocity is not a place's");
    const double restHz = o.rest.value_or(HydrogenLineMhz) * 1e6;
    std::string why;
    ReduceInput in;
    ReducedSpectrum spectrum;
    double centreHz = 0.0, rateHz = 0.0;
    // 4096 channels is the default for a recording; a session file replaces it with its own axis.
    int channels = o.channels.value_or(4096);
    std::string described;  // what the on-source spectrum is, for the text

    if (o.ReducesSessionFile()) {
        // A session's observation: every line with its own instant, site and
        // LSR correction (or the direction given, from the line's site).
        ProgressLine progress("reading " + *o.reduce);
        std::optional<std::vector<RecordedIntegration>> lines = ReadRecordedIntegrations(*o.reduce, why, std::ref(progress));
        progress.Done();
        if (!lines) return Fail(why);
        std::function<std::optional<double>(const RecordedIntegration&)> correctionOf;
        if (directionGiven)
            correctionOf = [&](const RecordedIntegration& r) -> std::optional<double> {
                const double lat = r.SiteLatitudeDeg.value_or(s.SiteLatitude);
                const double west = r.SiteLongitudeEastDeg ? -*r.SiteLongitudeEastDeg : s.SiteLongitude;
                return LsrCorrectionOf(s.SourceRa, s.SourceDec, west, lat, r.SiteHeightM.value_or(s.SiteHeight),
                                       r.StartUt + r.ExposureS / 2.0 / 86400.0)
                    .Total;
            };
        std::optional<RecordedObservation> observation =
            ObservationOf(std::move(*lines), o.rest ? restHz : 0.0, correctionOf, why);
        if (!observation) return Fail(*o.reduce + ": " + why);
        in = std::move(observation->Input);
        spectrum = std::move(observation->Spectrum);
        // The given direction overrides the object and direction that the file records.
        if (directionGiven) Directed(spectrum, s);
        channels = spectrum.Axis.Channels;
        centreHz = spectrum.Axis.CentreHz;
        // Computed as step times channels, the same way AverageOf does for spectra files, so the
        // comparisons in other() match.
        rateHz = spectrum.Axis.StepHz * channels;
        described = std::to_string(observation->OnCount) + " integrations on source" +
                    (observation->OffCount ? ", " + std::to_string(observation->OffCount) + " off" : "");
    } else {
        const SpectralWindow window = o.window ? *SpectralWindowNamed(*o.window) : SpectralWindow::Hann;
        ProgressLine progress("reading " + *o.reduce);
        const std::optional<RecordingAverage> on =
            AverageRecording(*o.reduce, channels, window, o.pfb, why, std::ref(progress));
        progress.Done();
        if (!on) return Fail(why);
        // Checked after reading, so a recording that cannot be read is reported first.
        if (!directionGiven)
            return Fail("--reduce needs the direction observed (its LSR velocity): --l and --b, --ra "
                        "and --dec, or --source");
        // Where and when: the recording's own, else the station's.
        const SigmfMeta& meta = on->Meta;
        double lat = s.SiteLatitude, lonEast = -s.SiteLongitude, height = s.SiteHeight;
        // The recording's geolocation wins entirely, with height 0 if it has none. The station's
        // site is used only when --site or a kelvo.cfg supplies it.
        if (meta.LatitudeDeg && meta.LongitudeEastDeg) {
            lat = *meta.LatitudeDeg;
            lonEast = *meta.LongitudeEastDeg;
            height = meta.HeightM.value_or(0.0);
        } else if (!o.site && !station.Where.HasStationFile("kelvo.cfg")) {
            return Fail(*o.reduce + ": the recording has no core:geolocation: give the site with "
                        "--site LAT,LON,HEIGHT (or a kelvo.cfg)");
        }
        double startUt = 0.0;
        // The start comes from core:datetime, else from --at; without either the reduction fails.
        if (meta.Datetime) {
            const std::optional<double> t = UtOfIsoUtc(*meta.Datetime);
            if (!t) return Fail(*o.reduce + ": core:datetime " + Quoted(*meta.Datetime) + " is no UT instant");
            startUt = *t;
        } else if (o.at) {
            startUt = UtOf(s, *o.at, o.utc);
        } else {
            return Fail(*o.reduce + ": the recording has no core:datetime: give its start with --at");
        }
        const double midUt = startUt + on->ExposureS / 2.0 / 86400.0;
        in.On = on->Power;
        in.Flagged = on->Flagged;
        centreHz = on->Settings.CenterHz;
        rateHz = on->Settings.SampleRateHz;
        spectrum.Axis = {channels, centreHz, rateHz / channels};
        spectrum.RestHz = restHz;
        // The correction is taken at mid-exposure; the function takes west longitude, hence
        // -lonEast.
        spectrum.LsrCorrectionKms = LsrCorrectionOf(s.SourceRa, s.SourceDec, -lonEast, lat, height, midUt).Total;
        spectrum.StartUt = startUt;
        spectrum.ExposureS = on->ExposureS;
        Directed(spectrum, s);
        spectrum.SiteLatitudeDeg = lat;
        spectrum.SiteLongitudeEastDeg = lonEast;
        spectrum.SiteHeightM = height;
        spectrum.Simulated = meta.Simulated;
        char text[80];
        std::snprintf(text, sizeof text, "%.3f s exposure", on->ExposureS);
        described = text;
    }
    spectrum.Convention = o.convention ? *VelocityConventionNamed(*o.convention) : VelocityConvention::Radio;

    // The other spectra: of the same tuning and rate as the source's (the
    // other tuning of frequency switching a whole number of channels away).
    auto other = [&](const std::optional<std::string>& path, const char* name,
                     std::optional<std::vector<double>>& into) -> bool {
        if (!path) return true;
        std::optional<Averaged> a = AverageOf(*path, channels, o, why);
        if (!a) return false;
        const double step = rateHz / channels;
        if (a->RateHz != rateHz || static_cast<int>(a->Power.size()) != channels) {
            why = std::string(name) + " " + *path + ": recorded at another rate or with other channels than " +
                  *o.reduce + " (its channels would not be the same)";
            return false;
        }
        if (path == o.fsw) {
            const double shift = (centreHz - a->CentreHz) / step;
            if (std::fabs(shift - std::round(shift)) > 1e-3 || std::round(shift) == 0.0) {
                why = "--fsw " + *path + ": tuned " + std::to_string((a->CentreHz - centreHz) / 1e3) +
                      " kHz from " + *o.reduce + ", not a whole number of channels of " +
                      std::to_string(step / 1e3) + " kHz (other than none)";
                return false;
            }
            in.FoldChannels = static_cast<int>(std::round(shift));
        } else if (a->CentreHz != centreHz) {
            why = std::string(name) + " " + *path + ": recorded at another frequency than " + *o.reduce +
                  " (its channels would not be the same)";
            return false;
        }
        into = std::move(a->Power);
        return true;
    };
    std::optional<std::vector<double>> fsw;
    // Short-circuits, so why holds the first failure, and later files are not read.
    if (!other(o.off, "--off", in.Off) || !other(o.fsw, "--fsw", fsw) || !other(o.hot, "--hot", in.Hot) ||
        !other(o.cold, "--cold", in.Cold))
        return Fail(why);
    // A frequency-switched spectrum serves as the off, replacing any --off given.
    if (fsw) in.Off = std::move(fsw);
    in.HotK = o.hotK.value_or(AmbientLoadK);
    in.ColdK = o.coldK.value_or(ColdSkyK);
    in.TsysK = o.tsys;
    // The mid-exposure instant serves to check a kept calibration's age and stamps a new one.
    const double midUt = *spectrum.StartUt + spectrum.ExposureS / 2.0 / 86400.0;

    // Without a hot load and cold sky (or a system temperature), the
    // station's kept calibration, if it serves this spectrum.
    const std::string keptPath = station.Where.StationFile("calibration.json");
    // Only without --hot and --tsys is the calibration kept in the station's calibration.json
    // used. The file is read up to 1 << 26 bytes. It must parse and suit this spectrum's channels,
    // centre, rate and age, else the reduction fails.
    if (!in.Hot && !in.TsysK) {
        const SmallFile file = ReadSmallFile(keptPath, keptPath, 1 << 26);
        if (file.Missing)
            return Fail("no calibration to kelvins: give a hot load and cold sky (--hot F --cold F, "
                        "a Y factor, kept in " + keptPath + " for later spectra), or an off "
                        "position with a system temperature (--off F --tsys K)");
        if (!file.Problems.empty()) return Fail(Describe(file.Problems.front()));
        std::optional<KeptCalibration> kept = ParseKeptCalibration(file.Text, why);
        if (!kept) return Fail(keptPath + ": " + why);
        if (const std::optional<std::string> bad = KeptCalibrationProblem(
                *kept, channels, centreHz, rateHz, midUt, station.CalibrationMaxAgeDays))
            return Fail(keptPath + ": " + *bad);
        in.Kept = kept->Value;
    }

    ReduceOptions options;
    // A negative --baseline turns the baseline off; the order is clamped at 0 and defaults to 1.
    // -1 gives no baseline, and 3 gives order 3.
    options.Baseline = o.baseline.value_or(1) >= 0;
    options.BaselineOrder = std::max(0, o.baseline.value_or(1));
    options.Exclude = o.exclude;
    options.Components = o.fit.value_or(0);
    options.Moment = o.moment;
    // Per-row data is kept only when a single-dish FITS file is asked for.
    options.KeepRows = o.sdfitsOut.has_value();
    for (double mhz : station.InterferenceMhz) options.InterferenceHz.push_back(mhz * 1e6);
    const std::optional<Reduction> r = Reduce(in, spectrum, options, why);
    if (!r) return Fail(why);
    const ReducedSpectrum& out = r->Spectrum;
    // A hot/cold calibration is kept for the spectra after it.
    if (in.Hot && r->Calibration) {
        KeptCalibration kept;
        kept.Value = *r->Calibration;
        kept.MadeUt = midUt;
        kept.CentreHz = centreHz;
        kept.RateHz = rateHz;
        kept.Channels = channels;
        if (!WriteWhole(keptPath, KeptCalibrationJson(kept), why))
            return Fail("the calibration cannot be kept: " + why);
    }
    // Outputs are written in this order; the first failure stops the run, and later files are not
    // written.
    if (o.fitsOut && !WriteFitsSpectrum(*o.fitsOut, out, why)) return Fail(why);
    if (o.sdfitsOut && !WriteSdfits(*o.sdfitsOut, out, r->Rows, why)) return Fail(why);
    if (o.csvOut && !WriteCsvSpectrum(*o.csvOut, out, why)) return Fail(why);
    if (o.plotOut)
        if (const std::optional<Problem> p = PlotProfile(*o.plotOut, *r)) return Fail(Describe(*p));
    const std::optional<CalibratorScale> calibrator = CalibratorScaleOf(*r, station.Receiver.DishDiameterM);
    // The label follows the same precedence as the inputs: hot/cold, then kept, then off/tsys.
    const char* calibration = in.Hot ? "hot/cold" : in.Kept ? "kept" : "off/tsys";

    if (o.json) {
        // The JSON adds the fold and replaces all of the text below.
        Json j = ReductionJson(*r, calibration, calibrator);
        j["fold_channels"] = in.FoldChannels;
        WriteJson(j);
        return Finish();
    }
    std::printf("%s%s: %d channels, %s, %s velocities (LSRK, correction %+.3f km/s)\n",
                out.Simulated ? "SIMULATED: " : "", out.Object.c_str(), out.Axis.Channels, described.c_str(),
                VelocityConventionName(out.Convention), out.LsrCorrectionKms);
    if (in.FoldChannels != 0)
        std::printf("frequency switched: folded over %d channels\n", in.FoldChannels);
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
    if (r->MomentKKms)
        std::printf("moment 0 from %g to %g km/s: %.3f ± %.3f K km/s\n", o.moment->first, o.moment->second,
                    *r->MomentKKms, *r->MomentErrKKms);
    // When the source is a calibrator, its own line reports the temperature over the off position
    // instead.
    if (r->ContinuumK && !calibrator) std::printf("continuum over the off position %.3f K\n", *r->ContinuumK);
    if (calibrator)
        std::printf("calibrator %s: %.1f Jy (%s), %.3f K over the off position: %.5f K/Jy, aperture "
                    "efficiency %.3f\n",
                    out.Object.c_str(), calibrator->FluxJy, calibrator->Scale.c_str(), calibrator->AntennaK,
                    calibrator->KPerJy, calibrator->ApertureEfficiency);
    return Finish();
}

}  // namespace kelvo::cli
