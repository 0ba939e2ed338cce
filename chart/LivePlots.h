// The receiver's plots, on any paint device (the receiver window, a PNG, an
// SVG): the latest spectrum against LSR velocity or sky frequency with the
// line's expected range marked, a waterfall of the last integrations
// (newest at the top), and the band's power against time with the steps
// of a session marked.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo {

struct SpectrumPlot {
    std::vector<double> X, Y;  // the axis (km/s or MHz, any order) and the power
    QString XUnit, YUnit;      // "km/s (LSR)", "MHz"; "power" or "K"
    QString Title;
    QString Note;              // under the title (why not in kelvins)
    std::optional<std::pair<double, double>> Expected;  // the line's range on X, shaded
    bool Simulated = false;    // "SIMULATED" in the corner
};

struct PowerPlot {
    // (seconds before the last point, power), oldest first.
    std::vector<std::pair<double, double>> Points;
    double SpanS = 600.0;  // the time axis: the last SpanS seconds
    std::vector<std::pair<double, QString>> Marks;  // (seconds before the last point, a step's name)
    QString Title;
    bool Simulated = false;
};

// Curves against one axis: a profile and its fitted components, a scan's
// points and its fit.
struct Curve {
    std::vector<double> X, Y;
    QColor Colour;
    QString Name;         // in the legend (none: not listed)
    bool Dots = false;    // points, not a line
    bool Dashed = false;
};

struct CurvePlot {
    std::vector<Curve> Curves;
    QString XUnit, YUnit, Title;
    bool ZeroLine = false;  // a line at y = 0
    bool Simulated = false;
};

// Paints the plot into size on painter (whose device it fills).
void PaintSpectrum(QPainter& painter, QSizeF size, const SpectrumPlot& plot);
void PaintPower(QPainter& painter, QSizeF size, const PowerPlot& plot);
void PaintCurves(QPainter& painter, QSizeF size, const CurvePlot& plot);

// The waterfall of rows (each a spectrum's power, newest first) as an image
// width pixels wide and a pixel row each, in decibels from the rows'
// lowest to their highest.
QImage WaterfallImage(const std::vector<std::vector<float>>& rows, int width);

}  // namespace kelvo
