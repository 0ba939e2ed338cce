// The plan view of a session: the elevation of every observation's source
// against time over the session, its observing time shaded, the lowest
// elevation as a line, the Sun's elevation and a line at the present
// moment; on any paint device, and as PNG or SVG.
#pragma once

#include <QColor>
#include <functional>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "SessionPlan.h"

namespace kelvo {

struct PlanScene {
    QString Title;
    double FromUt = 0.0, ToUt = 0.0;  // the time axis (Julian Dates of UT)
    double NowUt = 0.0;               // the present moment (drawn when within the axis)
    double MinElevation = 0.0;        // the session's lowest elevation (a line)
    // The station's clock at an instant (Julian Dates, of UT to of the
    // clock): the time axis gives both.
    std::function<double(double)> ClockJd = [](double ut) { return ut; };
    struct Curve {
        QString Name;
        QColor Colour;
        std::vector<QPointF> Points;  // (UT, elevation in degrees)
        std::vector<bool> Allowed;    // at each point: at or above the lowest elevation there
        double FromUt = 0.0, ToUt = 0.0;  // its observation's time (none: equal)
        bool Current = false;         // observed now
    };
    std::vector<Curve> Curves;
    std::vector<QPointF> Sun;         // (UT, elevation)
};

// The scene of a plan, the present moment at nowUt; the axis covers the
// plan (and the present moment), half an hour either side.
PlanScene PlanSceneOf(const SessionPlan& plan, double nowUt);

// The plot area of a plan view of this size, and where (ut, elevation) falls.
QRectF PlanPlotArea(QSizeF size);
QPointF PlanPoint(const PlanScene& scene, const QRectF& plot, double ut, double el);

void PaintPlanView(QPainter& painter, QSizeF size, const PlanScene& scene);

// Writes the plan view as PNG or SVG (by the file name's ending).
std::optional<Problem> ExportPlanView(const std::string& path, int width, int height,
                                      const PlanScene& scene);

}  // namespace kelvo
