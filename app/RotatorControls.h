// The main window's rotator controls: Track, the state under it with its
// menu (Reconnect now, Stop, Park, Go to), the Stop, Park and Go to
// buttons, and Esc for Stop. Each gives the station's control its order;
// a refusal is shown where the observer looks (the state, the problem
// list, a message). The state is shown once a second.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QObject>
#include <QPushButton>
#include <functional>

#include "Controls.h"
#include "StationControl.h"

class TRotatorControls : public QObject {
    Q_OBJECT
public:
    // form: the main window (the buttons are its children); follow: Track;
    // state: the label under it; chart: where the rotator's direction is
    // marked.
    TRotatorControls(QWidget* form, kelvo::StationControl& control, QCheckBox* follow,
                     TLabel* state, TPaintBox* chart);
    QPushButton* StopButton;  // Stop (also Esc): the rotator stopped, Track cleared
    QPushButton* ParkButton;  // Park: to the park position of rotator.cfg
    QPushButton* GoToButton;  // Go to...: to a typed azimuth and elevation
    QMenu* Menu;              // the state's menu: Reconnect now, Stop, Park, Go to...
    QAction* Reconnect;       // the next attempt at once

    // How a message reaches the observer; what to do once an order was
    // given (the window lists rotator.cfg's problems, shows the session).
    std::function<void(const QString&)> ShowMessage;
    std::function<void()> Ordered;

    void FollowClick();
    void StopClick();
    void ParkClick();
    void GoToClick();
    // The follower's state under Track, coloured, with the details as
    // tooltip; the rotator's direction on the chart while it reports one.
    void Show();
    // A refused order: rotator.cfg's problems under Track (what: the order
    // refused), the zone's reason in the state, anything else in a message.
    void Refused(const kelvo::Problem& why, const QString& what);

private:
    QWidget* form_;
    kelvo::StationControl& control_;
    QCheckBox* follow_;
    TLabel* state_;
    TPaintBox* chart_;
};
