/*
 * Paints the receiver's plots with QPainter. Each Paint function finds its axis ranges with Span,
 * has DrawFrame fill the background and draw the title, grid, tick labels and units, then maps its
 * data into the returned Frame's rectangle through Frame::At. Each one saves the painter on entry
 * and restores it at the end, so the clips, pens and hints set here do not reach the caller.
 * WaterfallImage stands apart: it turns rows of linear power into an image in decibels.
 */
#include "LivePlots.h"

#include <QFont>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "SkyChartPainter.h"

namespace kelvo {

namespace {

using C = SkyChartColours;

// The pixel size is a sixtieth of the plot's width, rounded and held between 9 and 16, so 720
// pixels wide gives 12 and 300 gives 9. Every margin and offset below is a multiple of it.
QFont PlotFont(QSizeF size) {
    QFont f("Liberation Sans");
    f.setPixelSize(static_cast<int>(std::lround(std::clamp(size.width() / 60.0, 9.0, 16.0))));
    return f;
}

// Round steps for an axis from low to high: 1, 2 or 5 times a power of ten,
// about five of them.
double TickStep(double low, double high) {
    // The step is the smallest of 1, 2 or 5 times the power of ten that covers a fifth of the
    // range, so there are at most five intervals. From 0 to 37 the fifth is 7.4; none of 1, 2 or 5
    // reach it, so the step is 10. An empty, inverted or non-finite range gives 1.
    const double raw = (high - low) / 5.0;
    if (!(raw > 0.0) || !std::isfinite(raw)) return 1.0;
    const double ten = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * ten) return m * ten;
    return 10.0 * ten;
}

// The frame: background, title, the plot's rectangle with its grid and
// labels from (x0, y0) to (x1, y1) in data units.
struct Frame {
    QRectF Area;
    double X0, X1, Y0, Y1;
    // Linear in both axes, with y flipped so Y0 falls on the rectangle's bottom and Y1 on its top.
    QPointF At(double x, double y) const {
        return {Area.left() + (x - X0) / (X1 - X0) * Area.width(),
                Area.bottom() - (y - Y0) / (Y1 - Y0) * Area.height()};
    }
};

Frame DrawFrame(QPainter& p, QSizeF size, double x0, double x1, double y0, double y1, const QString& title,
                const QString& xUnit, const QString& yUnit, bool simulated) {
    // An empty or inverted range is widened to one unit above its low end, so At and the tick
    // loops get a positive span.
    if (!(x1 > x0)) x1 = x0 + 1.0;
    if (!(y1 > y0)) y1 = y0 + 1.0;
    const QFont font = PlotFont(size);
    const double fs = font.pixelSize();
    p.setFont(font);
    p.fillRect(QRectF(QPointF(0, 0), size), C::Sky);
    // The margins are 5.5 font sizes on the left for the y labels, 1.5 on the right, 2.2 above for
    // the title and 2.6 below for the x labels and unit, with at least one pixel left each way on
    // a tiny device.
    Frame f{QRectF(fs * 5.5, fs * 2.2, std::max(1.0, size.width() - fs * 7.0), std::max(1.0, size.height() - fs * 4.8)),
            x0, x1, y0, y1};
    p.setPen(C::Label);
    p.drawText(QRectF(0, fs * 0.3, size.width(), fs * 1.5), Qt::AlignHCenter | Qt::AlignVCenter, title);
    if (simulated) {
        p.setPen(QColor(255, 160, 60));
        p.drawText(QRectF(0, fs * 0.3, size.width() - fs * 0.6, fs * 1.5), Qt::AlignRight | Qt::AlignVCenter,
                   "SIMULATED");
    }
    const double xs = TickStep(x0, x1), ys = TickStep(y0, y1);
    // Ticks start at the first multiple of the step at or above the low end. A billionth of a step
    // of tolerance keeps the last tick when added-up rounding leaves it a hair past the high end.
    for (double x = std::ceil(x0 / xs) * xs; x <= x1 + 1e-9 * xs; x += xs) {
        const QPointF a = f.At(x, y0);
        p.setPen(C::Grid);
        p.drawLine(a, f.At(x, y1));
        p.setPen(C::Label);
        p.drawText(QRectF(a.x() - fs * 3, a.y() + fs * 0.2, fs * 6, fs * 1.3), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(x, 'g', 6));
    }
    for (double y = std::ceil(y0 / ys) * ys; y <= y1 + 1e-9 * ys; y += ys) {
        const QPointF a = f.At(x0, y);
        p.setPen(C::Grid);
        p.drawLine(a, f.At(x1, y));
        p.setPen(C::Label);
        p.drawText(QRectF(0, a.y() - fs * 0.7, f.Area.left() - fs * 0.4, fs * 1.4), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(y, 'g', 4));
    }
    p.setPen(C::Label);
    p.drawText(QRectF(f.Area.left(), size.height() - fs * 1.4, f.Area.width(), fs * 1.3),
               Qt::AlignRight | Qt::AlignVCenter, xUnit);
    p.drawText(QRectF(fs * 0.3, fs * 0.3, fs * 8, fs * 1.5), Qt::AlignLeft | Qt::AlignVCenter, yUnit);
    p.setBrush(Qt::NoBrush);
    p.drawRect(f.Area);
    return f;
}

// The lowest and highest of values (0 and 1 for none).
std::pair<double, double> Span(const std::vector<double>& values) {
    // Non-finite values are skipped. If none are left, hi stays below lo and the check below
    // catches it.
    double lo = INFINITY, hi = -INFINITY;
    for (const double v : values)
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    if (!(hi >= lo)) return {0.0, 1.0};
    // Each side gets 5 % of the range, so {2, 4} gives 1.9 to 4.1. Equal values get 5 % of their
    // size plus a tiny amount instead, so {3, 3} gives 2.85 to 3.15 and {0} still has some width.
    const double pad = (hi - lo) * 0.05 + (hi == lo ? std::fabs(hi) * 0.05 + 1e-12 : 0.0);
    return {lo - pad, hi + pad};
}

}  // namespace

void PaintSpectrum(QPainter& p, QSizeF size, const SpectrumPlot& plot) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto [x0, x1] = Span(plot.X);
    const auto [y0, y1] = Span(plot.Y);
    const Frame f = DrawFrame(p, size, x0, x1, y0, y1, plot.Title, plot.XUnit, plot.YUnit, plot.Simulated);
    if (plot.Expected) {
        // The expected range is cut to the visible axis and shaded only if something is left, from
        // its top-left corner (a, y1) to its bottom-right corner (b, y0).
        const double a = std::max(x0, plot.Expected->first), b = std::min(x1, plot.Expected->second);
        if (b > a) p.fillRect(QRectF(f.At(a, y1), f.At(b, y0)), QColor(120, 200, 255, 45));
    }
    QPainterPath path;
    // Points are joined in the order given, up to the shorter of X and Y, so a descending velocity
    // axis is traced from right to left.
    for (std::size_t i = 0; i < plot.X.size() && i < plot.Y.size(); ++i) {
        const QPointF at = f.At(plot.X[i], plot.Y[i]);
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    if (!plot.Note.isEmpty()) {
        const double fs = PlotFont(size).pixelSize();
        p.setPen(QColor(255, 160, 60));
        p.drawText(f.Area.adjusted(fs * 0.5, fs * 0.3, -fs * 0.5, 0), Qt::AlignLeft | Qt::AlignTop, plot.Note);
    }
    p.setClipRect(f.Area);
    p.setPen(QPen(C::Visible, 1.5));
    p.drawPath(path);
    p.restore();
}

void PaintCurves(QPainter& p, QSizeF size, const CurvePlot& plot) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    std::vector<double> xs, ys;
    for (const Curve& c : plot.Curves) {
        xs.insert(xs.end(), c.X.begin(), c.X.end());
        ys.insert(ys.end(), c.Y.begin(), c.Y.end());
    }
    if (plot.ZeroLine) ys.push_back(0.0);
    auto [x0, x1] = Span(xs);
    // The axis to the data's ends (a profile's band), with a margin when
    // points are drawn (a scan's last ones whole inside the frame).
    const bool dots = std::any_of(plot.Curves.begin(), plot.Curves.end(), [](const Curve& c) { return c.Dots; });
    // The ends are found again because Span returns them padded. If all x values are equal (hi
    // equals lo), the padded range is kept so the axis has a width.
    double lo = INFINITY, hi = -INFINITY;
    for (const double x : xs)
        if (std::isfinite(x)) lo = std::min(lo, x), hi = std::max(hi, x);
    if (hi > lo && !dots) x0 = lo, x1 = hi;
    const auto [y0, y1] = Span(ys);
    const Frame f = DrawFrame(p, size, x0, x1, y0, y1, plot.Title, plot.XUnit, plot.YUnit, plot.Simulated);
    const double fs = PlotFont(size).pixelSize();
    // The legend, top left inside the frame.
    double legendY = f.Area.top() + fs * 0.4;
    // There is one row per named curve, 1.3 font sizes apart. A dotted curve shows a filled disc;
    // a line shows a short stroke in its own dash style.
    for (const Curve& c : plot.Curves) {
        if (c.Name.isEmpty()) continue;
        const QPointF at(f.Area.left() + fs * 0.6, legendY + fs * 0.6);
        p.setPen(QPen(c.Colour, 2.0, c.Dashed ? Qt::DashLine : Qt::SolidLine));
        if (c.Dots) {
            p.setBrush(c.Colour);
            p.drawEllipse(at + QPointF(fs * 0.8, 0), fs * 0.25, fs * 0.25);
            p.setBrush(Qt::NoBrush);
        } else {
            p.drawLine(at, at + QPointF(fs * 1.6, 0));
        }
        p.setPen(C::Label);
        p.drawText(QRectF(at.x() + fs * 2.0, legendY, f.Area.width() / 2, fs * 1.2), Qt::AlignLeft | Qt::AlignVCenter,
                   c.Name);
        legendY += fs * 1.3;
    }
    p.setClipRect(f.Area);
    if (plot.ZeroLine) {
        p.setPen(QPen(C::Label, 1.0, Qt::DotLine));
        p.drawLine(f.At(x0, 0.0), f.At(x1, 0.0));
    }
    for (const Curve& c : plot.Curves) {
        const std::size_t n = std::min(c.X.size(), c.Y.size());
        if (c.Dots) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.Colour);
            const double r = std::max(3.0, fs * 0.3);
            for (std::size_t i = 0; i < n; ++i)
                if (std::isfinite(c.X[i]) && std::isfinite(c.Y[i])) p.drawEllipse(f.At(c.X[i], c.Y[i]), r, r);
            p.setBrush(Qt::NoBrush);
            continue;
        }
        QPainterPath path;
        bool open = false;  // a gap (a value not finite) breaks the line
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(c.X[i]) || !std::isfinite(c.Y[i])) {
                open = false;
                continue;
            }
            const QPointF at = f.At(c.X[i], c.Y[i]);
            if (open)
                path.lineTo(at);
            else
                path.moveTo(at);
            open = true;
        }
        p.setPen(QPen(c.Colour, std::max(1.5, fs / 9.0), c.Dashed ? Qt::DashLine : Qt::SolidLine));
        p.drawPath(path);
    }
    p.restore();
}

void PaintPower(QPainter& p, QSizeF size, const PowerPlot& plot) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    std::vector<double> ys;
    // The y range takes every point's power. The x axis is fixed from -SpanS to 0, so the newest
    // point lies on the right edge.
    for (const auto& [ago, power] : plot.Points) ys.push_back(power);
    const auto [y0, y1] = Span(ys);
    const Frame f = DrawFrame(p, size, -plot.SpanS, 0.0, y0, y1, plot.Title, "seconds before the last", "power",
                              plot.Simulated);
    p.setClipRect(f.Area);
    const QFont font = PlotFont(size);
    // Each mark is a dashed vertical line at its time, named 3 pixels to its right and one font
    // size below the top. The clip cuts off marks older than the span.
    for (const auto& [ago, name] : plot.Marks) {
        const QPointF top = f.At(-ago, y1);
        p.setPen(QPen(C::Event, 1.0, Qt::DashLine));
        p.drawLine(top, f.At(-ago, y0));
        p.setPen(C::Label);
        p.drawText(top + QPointF(3, font.pixelSize()), name);
    }
    QPainterPath path;
    bool first = true;
    for (const auto& [ago, power] : plot.Points) {
        if (ago > plot.SpanS) continue;
        const QPointF at = f.At(-ago, power);
        if (first)
            path.moveTo(at);
        else
            path.lineTo(at);
        first = false;
    }
    p.setPen(QPen(C::Other, 1.5));
    p.drawPath(path);
    p.restore();
}

QImage WaterfallImage(const std::vector<std::vector<float>>& rows, int width) {
    QImage image(std::max(1, width), std::max<int>(1, static_cast<int>(rows.size())), QImage::Format_RGB32);
    image.fill(C::Sky);
    // The colour scale spans the positive values of all rows in decibels. Zero or negative powers
    // have no logarithm, so they are left out here and painted at the bottom of the scale. With no
    // spread, hi becomes lo + 1.
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& r : rows)
        for (const float v : r)
            if (v > 0.0f) {
                const double db = 10.0 * std::log10(v);
                lo = std::min(lo, db), hi = std::max(hi, db);
            }
    if (!(hi > lo)) hi = lo + 1.0;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto& r = rows[j];
        if (r.empty()) continue;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(j)));
        for (int i = 0; i < image.width(); ++i) {
            // Each pixel takes the channel at the same fraction of the row, rounded down. With
            // 4096 channels in 1024 pixels, pixel 10 shows channel 40.
            const float v = r[std::min(r.size() - 1, static_cast<std::size_t>(i) * r.size() / image.width())];
            const double t = v > 0.0f ? std::clamp((10.0 * std::log10(v) - lo) / (hi - lo), 0.0, 1.0) : 0.0;
            // The scale runs from dark blue (0, 0, 90) at t = 0, through (255, 0, 45) at t = 0.5,
            // to yellow (255, 255, 0) at t = 1.
            line[i] = qRgb(static_cast<int>(255 * std::min(1.0, 2 * t)), static_cast<int>(255 * std::max(0.0, 2 * t - 1)),
                           static_cast<int>(90 * (1 - t)));
        }
    }
    return image;
}

}  // namespace kelvo
