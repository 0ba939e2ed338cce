// The main window's part of an observing session: the sky chart window's
// Session menu (open, plan again, start, pause, stop) given to the
// station's control, and the plan view and the session's state shown in
// the sky chart window once a second.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "PlanView.h"
#include "SkyChartForm.h"
#include "StationControl.h"

class TSessionOrders : public QObject {
    Q_OBJECT
public:
    TSessionOrders(QObject* parent, kelvo::StationControl& control);
    // The sky chart window (null until it is made).
    std::function<TSkyChartForm*()> Chart;
    // The session file's problems changed (the window lists them); a start
    // refused for want of a rotator (the window shows it under Track).
    std::function<void()> ProblemsChanged;
    std::function<void(const kelvo::Problem&)> RotatorRefused;

    // rotator.cfg, where a pointing's offsets are written.
    std::function<std::string()> RotatorFile;

    void Order(SessionOrder order);
    // The state line and the plan view, each second.
    void Show();
    // The session file's problems when last planned.
    const std::vector<kelvo::Problem>& Problems() const { return problems_; }
    const std::optional<kelvo::PlanScene>& Scene() const { return scene_; }

private:
    void Planned();
    void PointingFromLastScan();
    std::string lastLog_;  // the log of the session last started
    kelvo::StationControl& control_;
    std::vector<kelvo::Problem> problems_;
    std::optional<kelvo::PlanScene> scene_;
    QString refusal_;  // why the session did not start
};
