// The main window's planning time: everything (readouts, table, track,
// events, charts) computed for another instant, the clock advancing from
// it, with a coloured line saying that this is not now; "Now" returns to
// the computer's clock. Following and sessions run on the computer's clock
// only, so neither runs while planning. The same line shows UT and the
// source's hour angle at all times.
#pragma once

#include <QAction>
#include <QObject>
#include <QPushButton>
#include <functional>
#include <optional>
#include <vector>

#include "Controls.h"
#include "Readouts.h"
#include "StationControl.h"

class TPlanningTime : public QObject {
    Q_OBJECT
public:
    // form: the main window; clock: its clock seam, swapped while planning;
    // coloured: the labels shown in the planning colour with the line.
    TPlanningTime(QWidget* form, std::function<kelvo::ClockReading()>& clock,
                  kelvo::ObservationState& state, kelvo::StationControl& control,
                  std::vector<TLabel*> coloured);
    TLabel* Line;         // under the events: UT, the hour angle, the instant planned
    QPushButton* Now;     // back to the computer's clock
    QAction* Action;      // "Planning time..."
    std::function<void(const QString&)> ShowMessage;

    bool Planning() const { return static_cast<bool>(computerClock_); }
    // Plans at clock reading at (none: back to now); the reason when refused
    // (following, a session running).
    std::optional<QString> Set(std::optional<kelvo::ClockReading> at);
    // The dialog that asks for the time.
    void Ask();
    // Once a second: UT and the hour angle; while planning, the instant
    // planned in a colour no readout has.
    void ShowLine(const kelvo::Readouts& r, const kelvo::ClockReading& clock);

private:
    QWidget* form_;
    std::function<kelvo::ClockReading()>& Clock;
    kelvo::ObservationState& State;
    kelvo::StationControl& control_;
    std::vector<TLabel*> coloured_;
    std::function<kelvo::ClockReading()> computerClock_;  // the clock while planning
    double planningOffsetDays_ = 0.0;
};
