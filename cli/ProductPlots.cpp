/*
 * Draws the products' plots off screen into a picture file. One plot is a reduced spectrum's
 * profile: the data, each fitted Gaussian component and their sum in the top 70 %, with the
 * residual in the lower 30 %. The other is the cuts of the latest pointing scans, laid out in a
 * grid. Each function first builds CurvePlot values from its data. It then passes a paint lambda
 * to ExportPicture inside Offscreen, and PaintCurves draws each panel. Any Problem those calls
 * return is passed back as the function's result.
 */
#include "ProductPlots.h"

#include <QPainter>
#include <cmath>

#include "LivePlots.h"
#include "Offscreen.h"
#include "SkyChartPainter.h"

namespace kelvo::cli {

namespace {

const QColor kData(255, 140, 0), kFit(120, 200, 255), kComponent(160, 230, 160), kResidual(220, 225, 240);

// The sum of the fitted Gaussians at v (km/s).
double LinesAt(const LineFit& fit, double v) {
    double t = 0.0;
    for (const LineComponent& c : fit.Lines) {
        // With d counted in FWHMs, exp(-4 ln2 d²) falls to half at d = ±0.5: a 2 K line at 10 km/s
        // with FWHM 4 km/s gives 1 K at 8 and at 12 km/s.
        const double d = (v - c.VelocityKms) / c.FwhmKms;
        t += c.PeakK * std::exp(-4.0 * std::log(2.0) * d * d);
    }
    return t;
}

// The title is the object or "spectrum", with l and b only when both are known, then the exposure,
// for example "spectrum  l=30.00 b=0.00  60.0 s".
QString Described(const ReducedSpectrum& s) {
    QString t = QString::fromStdString(s.Object.empty() ? std::string("spectrum") : s.Object);
    if (s.GlonDeg && s.GlatDeg) t += QString("  l=%1 b=%2").arg(*s.GlonDeg, 0, 'f', 2).arg(*s.GlatDeg, 0, 'f', 2);
    t += QString("  %1 s").arg(s.ExposureS, 0, 'f', 1);
    return t;
}

}  // namespace

std::optional<Problem> PlotProfile(const std::string& path, const Reduction& r) {
    const ReducedSpectrum& s = r.Spectrum;
    const std::vector<double> v = s.Velocities();
    // Flagged channels are gaps.
    std::vector<double> t(s.TemperatureK.size(), NAN);
    // Flagged may be shorter than the temperatures: channels past its end count as unflagged.
    // Flagged channels stay NaN, and they stay NaN in the residual too.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i >= s.Flagged.size() || !s.Flagged[i]) t[i] = s.TemperatureK[i];
    CurvePlot profile, residual;
    profile.Simulated = residual.Simulated = s.Simulated;
    profile.Title = Described(s);
    profile.XUnit = residual.XUnit = "km/s (LSR, " + QString(VelocityConventionName(s.Convention)) + ")";
    profile.YUnit = "K";
    residual.YUnit = "K";
    profile.ZeroLine = residual.ZeroLine = true;
    profile.Curves.push_back({v, t, kData, "antenna temperature", false, false});
    // Without fitted lines this copy is left as it is, so the lower panel shows the spectrum after
    // the baseline.
    std::vector<double> rest = t;
    if (r.Lines && !r.Lines->Lines.empty()) {
        int k = 0;
        for (const LineComponent& c : r.Lines->Lines) {
            // Each component is wrapped in a one-line fit, so LinesAt draws that Gaussian alone;
            // the numbering in the labels starts at 1.
            LineFit one;
            one.Lines = {c};
            Curve g{v, {}, kComponent, QString("component %1: %2 K at %3 km/s, FWHM %4 km/s")
                                           .arg(++k).arg(c.PeakK, 0, 'f', 2).arg(c.VelocityKms, 0, 'f', 2)
                                           .arg(c.FwhmKms, 0, 'f', 2),
                    false, true};
            for (const double x : v) g.Y.push_back(LinesAt(one, x));
            profile.Curves.push_back(std::move(g));
        }
        Curve sum{v, {}, kFit, "the fit", false, false};
        for (std::size_t i = 0; i < v.size(); ++i) {
            sum.Y.push_back(LinesAt(*r.Lines, v[i]));
            rest[i] = t[i] - sum.Y.back();
        }
        profile.Curves.push_back(std::move(sum));
        // The rms comes from the line fit when there is one, and from the reduction's own rms
        // otherwise.
        residual.Title = QString("residual, rms %1 K").arg(r.Lines->RmsK, 0, 'f', 4);
    } else {
        residual.Title = QString("after the baseline, rms %1 K (no lines fitted)").arg(r.RmsK, 0, 'f', 4);
    }
    residual.Curves.push_back({v, rest, kResidual, {}, false, false});
    return Offscreen([&] {
        return ExportPicture(path, PlotWidth, PlotHeight, "kelvo: " + profile.Title, [&](QPainter& p, QSizeF size) {
            // The residual panel is painted after a translate below the profile; save and restore
            // give back the painter's origin.
            const double top = size.height() * 0.7;
            PaintCurves(p, QSizeF(size.width(), top), profile);
            p.save();
            p.translate(0, top);
            PaintCurves(p, QSizeF(size.width(), size.height() - top), residual);
            p.restore();
        });
    });
}

std::optional<Problem> PlotScans(const std::string& path, const std::vector<PointingFit>& fits) {
    if (fits.empty()) return Refusal("no scan fitted: nothing to plot");
    // A panel for each cut of each scan, in rows of at most three: the last
    // scans whose cuts fill at most six panels.
    std::size_t first = fits.size(), cuts = 0;
    while (first > 0 && (cuts + fits[first - 1].Cuts.size() <= 6 || first == fits.size()))
        cuts += fits[--first].Cuts.size();
    std::vector<CurvePlot> panels;
    for (std::size_t i = first; i < fits.size(); ++i)
        for (const FitCut& c : fits[i].Cuts) {
            const PointingFit& f = fits[i];
            CurvePlot plot;
            plot.Title = QString::fromStdString(f.Source + ", " + f.Observation + " (" + ScanKindName(f.Kind) + "): " +
                                                c.Name);
            plot.XUnit = "offset from the source, degrees on the sky";
            plot.YUnit = QString::fromStdString(f.Unit);
            QString fitted = QString("fit: HPBW %1 deg").arg(f.Hpbw.Value, 0, 'f', 3);
            // The az/el errors are shown when the fit has them, else the error along the scan,
            // else only the HPBW.
            if (f.AzError)
                fitted += QString(", error az %1 el %2 deg").arg(f.AzError->Value, 0, 'f', 3).arg(f.ElError->Value, 0, 'f', 3);
            else if (f.AlongError)
                fitted += QString(", error along %1 deg").arg(f.AlongError->Value, 0, 'f', 3);
            plot.Curves.push_back({c.Offset, c.Power, kData, "the scan's points", true, false});
            plot.Curves.push_back({c.ModelOffset, c.Model, kFit, fitted, false, false});
            panels.push_back(std::move(plot));
        }
    // Four panels make a 2 × 2 grid; other counts use up to three columns. Five panels give 3
    // columns and (5 + 2) / 3 = 2 rows.
    const int columns = static_cast<int>(std::min<std::size_t>(panels.size(), panels.size() == 4 ? 2 : 3));
    const int rows = static_cast<int>((panels.size() + columns - 1) / columns);
    return Offscreen([&] {
        return ExportPicture(path, PlotWidth, PlotHeight, "kelvo: pointing", [&](QPainter& p, QSizeF size) {
            // Filled first so that cells left without a panel in the last row (one of six for five
            // panels) still show the sky colour.
            p.fillRect(QRectF(QPointF(0, 0), size), SkyChartColours::Sky);
            const QSizeF cell(size.width() / columns, size.height() / rows);
            for (std::size_t i = 0; i < panels.size(); ++i) {
                p.save();
                // Panels are placed row by row: column i % columns, row i / columns.
                p.translate(cell.width() * static_cast<double>(i % columns), cell.height() * static_cast<double>(i / columns));
                PaintCurves(p, cell, panels[i]);
                p.restore();
            }
        });
    });
}

}  // namespace kelvo::cli
