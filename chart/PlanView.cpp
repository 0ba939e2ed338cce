/*
 * Draws a session plan as elevation against time. PlanSceneOf samples each observation's source
 * and the Sun into a PlanScene, over a window that covers both the plan and the present moment.
 * PaintPlanView paints that scene, with PlanPlotArea and PlanPoint mapping time and elevation to
 * pixels. ExportPlanView passes the same painting to ExportPicture. The scene keeps copies of what
 * it needs, including the station's clock, so it can be painted without the plan.
 */
#include "PlanView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>

#include "Instants.h"
#include "SkyChartPainter.h"
#include "Sweep.h"

namespace kelvo {

namespace {

using C = SkyChartColours;

// One colour per observation, told apart on the dark sky.
const QColor kPalette[] = {{255, 140, 0},   {0, 200, 255},  {255, 90, 200}, {120, 230, 80},
                           {170, 130, 255}, {255, 110, 90}, {90, 230, 200}, {150, 180, 255}};

QFont Font(double pixels) {
    QFont f("Liberation Sans");
    f.setPixelSize(static_cast<int>(std::lround(pixels)));
    return f;
}

double FontPixels(QSizeF size) {
    // The pixel size is a 45th of the shorter side, held between 9 and 18, so 900 × 600 gives 13.3
    // and a 300-pixel side gives 9.
    return std::clamp(std::min(size.width(), size.height()) / 45.0, 9.0, 18.0);
}

}  // namespace

PlanScene PlanSceneOf(const SessionPlan& plan, double nowUt) {
    PlanScene s;
    // If the path has no slash, find_last_of returns npos, npos + 1 wraps to 0, and the whole path
    // is kept.
    const std::string name = plan.File.substr(plan.File.find_last_of('/') + 1);
    s.Title = QString::fromStdString("Session " + name + ": " + IsoText(plan.StartUt, ' ') +
                                     " to " + IsoText(plan.EndUt, ' ') + " UT");
    // The plan and the present moment, a twentieth more each side (at least
    // five minutes).
    const double from = std::min(plan.StartUt, nowUt), to = std::max(plan.EndUt, nowUt);
    // Times are in days, so 5/1440 is five minutes. A two-hour plan with now inside it gets 6
    // minutes on each side.
    const double pad = std::max(0.05 * (to - from), 5.0 / 1440.0);
    s.FromUt = from - pad;
    s.ToUt = to + pad;
    s.NowUt = nowUt;
    s.MinElevation = plan.Defaults.MinElevation;
    // The clock is captured by value, so this function keeps working after the plan is gone.
    s.ClockJd = [clock = plan.Clock](double ut) { return clock.JdAt(ut); };
    // 400 steps give 401 samples, with both ends of the window included. Points and Allowed are
    // pushed together, so they share indices.
    const int samples = 400;
    const double step = (s.ToUt - s.FromUt) / samples;
    for (const PlannedObservation& o : plan.Observations) {
        PlanScene::Curve c;
        c.Name = QString::fromStdString(o.Name) + " (" + PatternName(o.Pattern) + ")";
        c.Colour = kPalette[o.Index % std::size(kPalette)];
        c.FromUt = o.StartUt;
        c.ToUt = o.EndUt;
        // Current includes the start and excludes the end, so back-to-back observations are never
        // both current.
        c.Current = nowUt >= o.StartUt && nowUt < o.EndUt;
        Sweep path(o.Request, step);
        for (int i = 0; i <= samples; ++i) {
            const double ut = s.FromUt + i * step;
            const Place p = path.At(ut);
            if (!p.InSky()) continue;
            c.Points.push_back({ut, p.ElevationDeg});
            c.Allowed.push_back(p.ElevationDeg >= LowestAllowed(plan, o, p.AzimuthDeg));
        }
        s.Curves.push_back(std::move(c));
    }
    Sweep sun(plan.Sun, step);
    for (int i = 0; i <= samples; ++i) {
        const double ut = s.FromUt + i * step;
        const Place p = sun.At(ut);
        if (p.InSky()) s.Sun.push_back({ut, p.ElevationDeg});
    }
    return s;
}

QRectF PlanPlotArea(QSizeF size) {
    const double fs = FontPixels(size);
    // The margins are 4 font sizes on the left for the elevation labels and row names, 1 on the
    // right, 2.6 above for the title and 3 below for the two rows of time labels.
    return QRectF(fs * 4.0, fs * 2.6, size.width() - fs * 5.0, size.height() - fs * 5.6);
}

QPointF PlanPoint(const PlanScene& s, const QRectF& plot, double ut, double el) {
    // Elevation is clamped to the range -10° to 90°, which maps from bottom to top, so 40° lands
    // halfway up.
    const double x = plot.left() + plot.width() * (ut - s.FromUt) / (s.ToUt - s.FromUt);
    const double y = plot.bottom() - plot.height() * (std::clamp(el, -10.0, 90.0) + 10.0) / 100.0;
    return {x, y};
}

void PaintPlanView(QPainter& p, QSizeF size, const PlanScene& s) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double fs = FontPixels(size);
    p.fillRect(QRectF(QPointF(0, 0), size), C::Sky);
    const QRectF plot = PlanPlotArea(size);
    p.setClipRect(QRectF(QPointF(0, 0), size));

    // Observing time shaded, in each observation's colour.
    for (const PlanScene::Curve& c : s.Curves) {
        if (!(c.ToUt > c.FromUt)) continue;
        QColor shade = c.Colour;
        shade.setAlpha(c.Current ? 90 : 55);
        // The observing interval is shaded over the full height; the current one is darker (alpha
        // 90 against 55).
        const QPointF a = PlanPoint(s, plot, c.FromUt, 90), b = PlanPoint(s, plot, c.ToUt, -10);
        p.fillRect(QRectF(a, b), shade);
    }
    // Grid: elevation every 15 deg, an hour line each hour (UT).
    p.setFont(Font(fs * 0.85));
    const QFontMetricsF m(p.font());
    for (int el = 0; el <= 90; el += 15) {
        const QPointF a = PlanPoint(s, plot, s.FromUt, el), b = PlanPoint(s, plot, s.ToUt, el);
        p.setPen(QPen(C::Grid, el == 0 ? 1.5 : 0.6));
        p.drawLine(a, b);
        p.setPen(C::Label);
        p.drawText(QRectF(0, a.y() - fs, plot.left() - fs * 0.4, 2 * fs),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(el) + "\u00B0");
    }
    // Time lines at a round step: at most a dozen.
    const double minutes = (s.ToUt - s.FromUt) * 1440.0;
    double every = 240.0;
    // The first step giving at most twelve lines wins. A 372-minute window gives 12.4 lines at 30
    // minutes and 6.2 at 60, so the lines are hourly. A window over 48 hours keeps 240 minutes.
    for (double m : {5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 240.0})
        if (minutes / m <= 12.0) {
            every = m;
            break;
        }
    // Julian days begin at noon, so 0.5 is taken off to count minutes from midnight UT. The first
    // line is at the first multiple of the step at or after the window opens.
    const double first = std::ceil((s.FromUt - 0.5) * 1440.0 / every) * every;
    auto hhmm = [](double jd) {
        // These are minutes into the UT day: a Julian day ending in .75 is a quarter of a day past
        // midnight, 360 minutes, shown as 06:00. The % 24 turns a value rounded up to 1440 into
        // 00:00.
        const long minute = std::lround((jd - 0.5) * 1440.0 - 1440.0 * std::floor(jd - 0.5));
        return QString::asprintf("%02ld:%02ld", minute / 60 % 24, minute % 60);
    };
    for (double m = first; m <= (s.ToUt - 0.5) * 1440.0; m += every) {
        const double ut = 0.5 + m / 1440.0;
        const QPointF a = PlanPoint(s, plot, ut, 90), b = PlanPoint(s, plot, ut, -10);
        p.setPen(QPen(C::Grid, 0.6));
        p.drawLine(a, b);
        if (b.x() - plot.left() < fs * 1.5) continue;  // (the rows' names are there)
        p.setPen(C::Label);
        p.drawText(QRectF(b.x() - fs * 2.5, b.y() + fs * 0.2, fs * 5, fs * 1.2), Qt::AlignCenter,
                   hhmm(ut));
        p.drawText(QRectF(b.x() - fs * 2.5, b.y() + fs * 1.4, fs * 5, fs * 1.2), Qt::AlignCenter,
                   hhmm(s.ClockJd(ut)));
    }
    // The rows' names in the margin: UT above, the station's clock below.
    p.setPen(C::Label);
    p.drawText(QRectF(0, plot.bottom() + fs * 0.2, plot.left() - fs * 0.4, fs * 1.2),
               Qt::AlignRight | Qt::AlignVCenter, "UT");
    p.drawText(QRectF(0, plot.bottom() + fs * 1.4, plot.left() - fs * 0.4, fs * 1.2),
               Qt::AlignRight | Qt::AlignVCenter, "clock");
    // The lowest elevation.
    p.setPen(QPen(QColor(255, 60, 60), 1.2, Qt::DashLine));
    p.drawLine(PlanPoint(s, plot, s.FromUt, s.MinElevation),
               PlanPoint(s, plot, s.ToUt, s.MinElevation));
    // The Sun.
    QPainterPath sun;
    for (std::size_t i = 0; i < s.Sun.size(); ++i) {
        const QPointF q = PlanPoint(s, plot, s.Sun[i].x(), s.Sun[i].y());
        if (i == 0)
            sun.moveTo(q);
        else
            sun.lineTo(q);
    }
    p.setPen(QPen(C::Belt, 1.2, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sun);
    // Each source: bold within its observing time, grey where not allowed.
    p.save();
    // The inner save and restore keep this clip to the curves, so the now mark, title and legend
    // drawn afterwards can use the whole picture.
    p.setClipRect(QRectF(PlanPoint(s, plot, s.FromUt, 90), PlanPoint(s, plot, s.ToUt, -10)));
    for (const PlanScene::Curve& c : s.Curves) {
        for (std::size_t i = 1; i < c.Points.size(); ++i) {
            const QPointF a = c.Points[i - 1], b = c.Points[i];
            // A segment with both ends below -10° would be clamped onto the bottom edge, so it is
            // skipped.
            if (a.y() < -10 && b.y() < -10) continue;
            // A segment counts as within if it overlaps the observation's interval at all. Its
            // colour follows the Allowed flag of its later end.
            const bool within = b.x() > c.FromUt && a.x() < c.ToUt;
            QColor colour = c.Allowed[i] ? c.Colour : C::Hidden;
            if (!within) colour.setAlpha(150);
            p.setPen(QPen(colour, within ? fs * 0.28 : fs * 0.1, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(PlanPoint(s, plot, a.x(), a.y()), PlanPoint(s, plot, b.x(), b.y()));
        }
    }
    p.restore();
    // Now.
    if (s.NowUt >= s.FromUt && s.NowUt <= s.ToUt) {
        p.setPen(QPen(C::Present, 1.5));
        p.drawLine(PlanPoint(s, plot, s.NowUt, 90), PlanPoint(s, plot, s.NowUt, -10));
        p.drawText(PlanPoint(s, plot, s.NowUt, 90) + QPointF(fs * 0.3, fs * 0.9), "now");
    }
    // Frame, title, legend.
    p.setPen(QPen(C::Grid, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(PlanPoint(s, plot, s.FromUt, 90), PlanPoint(s, plot, s.ToUt, -10)));
    p.setFont(Font(fs));
    p.setPen(C::Label);
    p.drawText(QRectF(0, fs * 0.4, size.width(), fs * 1.6), Qt::AlignCenter, s.Title);
    p.setFont(Font(fs * 0.8));
    const QFontMetricsF lm(p.font());
    struct Entry {
        QColor Colour;
        QString Text;
        Qt::PenStyle Style;
    };
    std::vector<Entry> entries;
    for (const PlanScene::Curve& c : s.Curves) entries.push_back({c.Colour, c.Name, Qt::SolidLine});
    entries.push_back({C::Belt, "Sun", Qt::DotLine});
    entries.push_back({QColor(255, 60, 60), "lowest elevation", Qt::DashLine});
    entries.push_back({C::Hidden, "below the lowest elevation there", Qt::SolidLine});
    double width = 0;
    for (const Entry& e : entries) width = std::max(width, lm.horizontalAdvance(e.Text));
    const double line = lm.height() * 1.15;
    // The box sits at the plot's top right. It is as wide as the longest text plus 3 font sizes
    // for the swatch and padding, with one row of 1.15 text heights per entry.
    const QRectF box(plot.right() - width - fs * 3.4, plot.top() + fs * 0.4, width + fs * 3.0,
                     line * static_cast<double>(entries.size()) + fs * 0.5);
    p.setPen(QPen(C::Grid, 1));
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawRect(box);
    double y = box.top() + fs * 0.25;
    for (const Entry& e : entries) {
        p.setPen(QPen(e.Colour, fs * 0.2, e.Style));
        p.drawLine(QPointF(box.left() + fs * 0.4, y + line / 2),
                   QPointF(box.left() + fs * 1.8, y + line / 2));
        p.setPen(C::Label);
        p.drawText(QRectF(box.left() + fs * 2.2, y, width + fs, line), Qt::AlignVCenter, e.Text);
        y += line;
    }
    p.restore();
}

std::optional<Problem> ExportPlanView(const std::string& path, int width, int height,
                                      const PlanScene& scene) {
    // The callback holds the scene by reference and paints it at whatever size it is given. Any
    // Problem that ExportPicture reports is returned unchanged.
    return ExportPicture(path, width, height, scene.Title,
                         [&](QPainter& p, QSizeF size) { PaintPlanView(p, size, scene); });
}

}  // namespace kelvo
