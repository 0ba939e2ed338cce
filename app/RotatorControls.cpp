/*
 * Turns the Track box, the Stop, Park and Go to buttons, Esc and the state label's menu into
 * orders given to the station's control, and shows back what the control reports. Each handler
 * applies its order; a refusal goes to Refused, which picks where it is seen: rotator.cfg's
 * problems in the state label, a zone refusal through Show, anything else through ShowMessage. An
 * accepted order calls Ordered, then Show redraws the state. Show reads the control's follow
 * refusal and rotator status, colours the label and hands the reported direction to the chart.
 * ShowMessage and Ordered are called only when set.
 */
#include "RotatorControls.h"

#include <QShortcut>

#include "Fonts.h"
#include "GoToDialog.h"
#include "RotatorCommands.h"

using namespace kelvo;

TRotatorControls::TRotatorControls(QWidget* form, StationControl& control, QCheckBox* follow,
                                   TLabel* state, TPaintBox* chart)
    : QObject(form), form_(form), control_(control), follow_(follow), state_(state),
      chart_(chart) {
    StopButton = Button("Stop", form, 72, 251, 36, 18);
    ParkButton = Button("Park", form, 110, 251, 36, 18);
    GoToButton = Button("Go to\u2026", form, 72, 271, 74, 18);
    for (QPushButton* b : {StopButton, ParkButton, GoToButton}) b->setFont(WindowFont(11));
    StopButton->setToolTip("Stops the rotator now (Esc); Track is cleared");
    ParkButton->setToolTip("Sends the rotator to the park position of rotator.cfg;\n"
                           "\"parked\" once it reports that position");
    GoToButton->setToolTip("Sends the rotator to an azimuth and elevation\n"
                           "(within its limits, above the lowest elevation)");
    connect(follow_, &QCheckBox::clicked, this, &TRotatorControls::FollowClick);
    connect(StopButton, &QPushButton::clicked, this, &TRotatorControls::StopClick);
    connect(ParkButton, &QPushButton::clicked, this, &TRotatorControls::ParkClick);
    connect(GoToButton, &QPushButton::clicked, this, &TRotatorControls::GoToClick);
    // The shortcut belongs to the form, so Esc gives Stop while the main window is active,
    // whichever of its widgets has the focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), form);
    connect(escape, &QShortcut::activated, this, &TRotatorControls::StopClick);

    Menu = new QMenu(form);
    // Reconnect calls the control directly: no refusal is shown and Show is not run afterwards.
    Reconnect = Menu->addAction("Reconnect now", this, [this] { control_.ReconnectNow(); });
    Menu->addSeparator();
    Menu->addAction("Stop", this, &TRotatorControls::StopClick);
    Menu->addAction("Park", this, &TRotatorControls::ParkClick);
    Menu->addAction("Go to\u2026", this, &TRotatorControls::GoToClick);
    state_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The label's menu opens where it was right-clicked, the point mapped from the label's
    // coordinates to the screen's.
    connect(state_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Menu->popup(state_->mapToGlobal(at)); });
}

// A refused order: rotator.cfg's problems under Track (and in the list), the
// zone's reason in the state, anything else in a message.
void TRotatorControls::Refused(const Problem& why, const QString& what) {
    // Ordered runs on a refusal too, so the window lists rotator.cfg's problems afresh.
    if (Ordered) Ordered();
    // The order of checks is a priority: rotator.cfg's problems come before a zone refusal, which
    // comes before a message, so a broken rotator.cfg never raises a message box.
    if (!control_.RotatorProblems().empty()) {
        QStringList lines;
        for (const Problem& p : control_.RotatorProblems())
            lines << QString::fromStdString(Describe(p));
        state_->SetCaption("no rotator");
        state_->SetFontColor(Qt::red);
        state_->setToolTip(what + ":\n" + lines.join('\n'));
        // With no rotator there is no direction to mark, so the chart's mark is cleared.
        chart_->SetRotator(std::nullopt);
        return;
    }
    if (control_.FollowRefusal()) {
        // Show writes the zone's reason into the state and keeps it there.
        Show();
        return;
    }
    // With ShowMessage unset, such a refusal is shown nowhere.
    if (ShowMessage) ShowMessage(QString::fromStdString(Describe(why)));
}

// Ticked: following starts (rotator.cfg read, the pass planned along the
// source's path). Cleared: the rotator is stopped and the link closed.
void TRotatorControls::FollowClick() {
    const bool on = follow_->isChecked();
    // The order carries the box's new state, ticked or cleared.
    if (const std::optional<Problem> why = control_.Apply(FollowOrder{on})) {
        // Whichever way the box went, a refusal leaves it cleared, so it never claims a following
        // that was refused.
        follow_->setChecked(false);
        Refused(*why, "Tracking does not start");
        return;
    }
    if (Ordered) Ordered();
    Show();
}

void TRotatorControls::StopClick() {
    if (const std::optional<Problem> why = control_.Apply(StopOrder{}))
        return Refused(*why, "The rotator cannot be stopped");
    if (Ordered) Ordered();
    Show();
}

void TRotatorControls::ParkClick() {
    if (const std::optional<Problem> why = control_.Apply(ParkOrder{}))
        return Refused(*why, "The rotator cannot be parked");
    if (Ordered) Ordered();
    Show();
}

void TRotatorControls::GoToClick() {
    // The rotator is checked before the dialog opens, so a missing rotator is refused before
    // anything is typed.
    if (const std::optional<Problem> why = control_.CheckRotator())
        return Refused(*why, "The rotator cannot be sent");
    if (Ordered) Ordered();
    TGoTo dialog(
        [this](double az, double el) -> std::optional<std::string> {
            if (const std::optional<Problem> why = control_.Apply(GoToOrder{{az, el}}))
                return Describe(*why);
            return std::nullopt;
        },
        form_);
    // The dialog is modal; Show runs once it closes.
    dialog.exec();
    Show();
}

void TRotatorControls::Show() {
    follow_->setChecked(control_.Following());
    // A zone refusal takes the label before any status is shown.
    if (const std::optional<Problem>& refused = control_.FollowRefusal()) {
        // The reason stays until Track is ticked again.
        state_->SetCaption("zone differs");
        state_->SetFontColor(Qt::red);
        state_->setToolTip(QString::fromStdString(refused->Text));
        chart_->SetRotator(std::nullopt);
        return;
    }
    const std::optional<RotatorStatus> status = control_.Rotator();
    // With no status the label keeps what it last showed.
    if (!status) return;
    using S = RotatorState;
    // Off and Connecting fall through the switch and keep the window's text colour.
    QColor colour = form_->palette().color(QPalette::WindowText);
    switch (status->What) {
        case S::OnTarget:
        case S::AtPosition: colour = QColor(0, 128, 0); break;
        case S::Moving:
        case S::Parking: colour = QColor(176, 96, 0); break;
        case S::Holding:
        case S::Parked:
        case S::Stopped: colour = QColor(0, 0, 160); break;
        case S::Stalled:
        case S::Error:
        case S::Lost: colour = Qt::red; break;
        case S::Off:
        case S::Connecting: break;
    }
    state_->SetCaption(QString::fromLatin1(StatusLines(*status)));
    state_->SetFontColor(colour);
    const QString details =
        QString::fromLatin1(StatusDetails(*status, control_.RotatorSettings()));
    // The tooltip is set only when its text differs, so the once-a-second Show does not reassign
    // an unchanged one.
    if (state_->toolTip() != details) state_->setToolTip(details);
    std::optional<QPointF> direction;
    // Without a reported position the direction stays empty and the chart's mark is cleared.
    if (status->Reported) {
        const Direction d = PointingOf(*status->Reported);
        direction = QPointF(d.AzimuthDeg, d.ElevationDeg);
    }
    chart_->SetRotator(direction);  // the large chart takes it with the next second
}
