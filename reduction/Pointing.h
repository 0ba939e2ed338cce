// Pointing and beam from scans: the band's power a session logged each
// second, where the rotator reported it pointed and where the source was,
// fitted with a Gaussian beam whose direction is the rotator's plus an
// error. A drift scan (the source passing a fixed beam) gives the error
// along its path; a cross (its azimuth and elevation cuts, each on its own
// sloping baseline) and a raster (on a plane) give both. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RotatorConfig.h"

namespace kelvo {

// A second of a scan (degrees; power in the receiver's linear units).
struct ScanPoint {
    double Ut = 0.0;  // Julian Date of UT
    double Power = 0.0;
    double RotatorAz = 0.0, RotatorEl = 0.0;  // as reported (the station's offsets taken off)
    double SourceAz = 0.0, SourceEl = 0.0;    // the source itself, refraction included
};

enum class ScanKind { Drift, Cross, Raster };
const char* ScanKindName(ScanKind kind);

// An observation of a scanning pattern as its log recorded it: the
// seconds that recorded with a power of their own (a power carried over
// from the slew is left out).
struct Scan {
    std::string File, Observation, Source;
    ScanKind Kind = ScanKind::Cross;
    std::optional<double> FrequencyMhz;  // the line's sky frequency, when logged
    std::vector<ScanPoint> Points;
};

// The scans of the session log at path (JSON lines as sessions write
// them), in the order they begin; none with why (a read that failed, a
// line that is not JSON or is over 1 MiB, no scanning observation, no
// power, no source position: a log older than source_az_deg).
std::optional<std::vector<Scan>> ReadScans(const std::string& path, std::string& why);

struct Estimate {
    double Value = 0.0, Err = 0.0;  // and its 1-sigma error
};

// A scan's points and its fit along one line through the beam, for a plot:
// offsets on the sky (degrees) of the rotator's reported direction from the
// source, a cut's own (a cross's azimuth cut across, its elevation cut up;
// a drift's along its path; a raster's distance from the fitted centre,
// the baseline's tilt taken off).
struct FitCut {
    std::string Name;
    std::vector<double> Offset, Power;       // the points
    std::vector<double> ModelOffset, Model;  // the fit, 200 points across
};

// A scan's fit. Errors are the beam's true direction less the rotator's
// reported one: azimuth in the rotator's degrees (positive clockwise),
// elevation positive up; a drift's only along its path.
struct PointingFit {
    std::string File, Observation, Source;
    ScanKind Kind = ScanKind::Cross;
    double Ut = 0.0;                  // the scan's middle
    double AzDeg = 0.0, ElDeg = 0.0;  // the source's mean place over the scan
    int Points = 0;
    std::optional<Estimate> AzError, ElError, AzErrorSky;  // none for a drift
    std::optional<Estimate> AlongError;  // a drift: the error along its path (sky degrees)
    double PathAngleDeg = 0.0;           // a drift: its path's angle from the azimuth axis toward up
    Estimate Hpbw;                       // sqrt(az x el), or a drift's along its path
    std::optional<Estimate> HpbwAz, HpbwEl;
    Estimate Peak, Baseline;             // power (or K with a system temperature)
    double Rms = 0.0;                    // the residual's
    std::string Unit = "power";          // or "K"
    std::vector<FitCut> Cuts;            // in Unit
};

// The fit of scan; none with why ("a cross needs at least 12 points with
// power, this one has 1", "the peak lies outside the scan", ...). tsysK,
// when given, is the system temperature off the source: peak and baseline
// in kelvins by it.
std::optional<PointingFit> FitScan(const Scan& scan, std::optional<double> tsysK, std::string& why);

// A fit in words, a few lines: what was scanned, the errors, the beam's
// width, the peak over the baseline.
std::string PointingFitText(const PointingFit& fit);

// The mean of the fits' errors weighted by their inverse variances (those
// with azimuth and elevation errors); none without one.
struct MeanPointing {
    Estimate AzError, ElError, Hpbw;
    int Scans = 0;
};
std::optional<MeanPointing> MeanOf(const std::vector<PointingFit>& fits);

// A pointing model (RotatorConfig.h: the terms and their formulas) fitted
// by weighted least squares to the errors of scans in different
// directions, the terms measured with earlier ones in force added to them
// (base). Errors are the covariance's, scaled by the reduced chi-square
// when it exceeds 1; rms before and after on the sky (degrees).
struct PointingModelFit {
    PointingModel Model, Err;
    double RmsBefore = 0.0, RmsAfter = 0.0;
    int Scans = 0;
};
inline constexpr int PointingModelLeast = 6;  // scans
// None with why: fewer than six scans with azimuth and elevation errors,
// or directions that do not tell the terms apart (all at one azimuth).
std::optional<PointingModelFit> FitPointingModel(const std::vector<PointingFit>& fits, const PointingModel& base,
                                                 std::string& why);

}  // namespace kelvo
