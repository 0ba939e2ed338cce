/*
 * Implements planning time by swapping the window's clock function. Set saves the computer's
 * clock, records the offset in days between the requested reading and now, and installs a clock
 * that adds that offset to the computer's clock, so planned time advances at real speed. Set with
 * none puts the saved clock back. Ask collects the time in a modal dialog and then calls Set.
 * ShowLine writes UT and the hour angle and colours the labels. Planning() is true exactly while
 * computerClock_ holds the saved clock.
 */
#include "PlanningTime.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "Calendar.h"
#include "Constants.h"
#include "Fonts.h"
#include "Instants.h"

using namespace kelvo;

namespace {

double JulianDateOfClock(const ClockReading& c) {
    // The time of day rides in the day's fraction: ClockHours/24 is added to the day, so 18:00 on
    // day 21 gives day 21.75.
    return JulianDay({c.Year, c.Month, c.Day + ClockHours(c) / 24.0});
}

QString Hms(double hours) { return QString::fromStdString(ClockText(hours)); }

}  // namespace

TPlanningTime::TPlanningTime(QWidget* form, std::function<ClockReading()>& clock,
                             ObservationState& state, StationControl& control,
                             std::vector<TLabel*> coloured)
    : QObject(form), form_(form), Clock(clock), State(state), control_(control),
      coloured_(std::move(coloured)) {
    Line = new TLabel("", form, 13, 314, 460, 15);
    Line->setFont(WindowFont(11));
    Line->setToolTip("UT and the source's hour angle (LST - RA; + west of the meridian).\n"
                     "Right click: Planning time... to compute the window for another time.");
    coloured_.push_back(Line);
    Now = Button("Now", form, 480, 313, 57, 17);
    Now->setToolTip("Back to the computer's clock");
    Now->hide();
    connect(Now, &QPushButton::clicked, this, [this] { Set(std::nullopt); });
    Action = new QAction("Planning time...", form);
    connect(Action, &QAction::triggered, this, &TPlanningTime::Ask);
}

std::optional<QString> TPlanningTime::Set(std::optional<ClockReading> at) {
    if (at) {
        if (control_.Following())
            return QString("Planning does not start while the rotator follows: clear Track first.");
        if (control_.Session().Running())
            return QString("Planning does not start while a session runs: stop it first.");
        // The clock is saved only on the first Set. Planning again from a planned time therefore
        // still offsets from the computer's clock, not from the planning clock wrapping itself.
        if (!Planning()) computerClock_ = Clock;
        // Planning 24 hours ahead gives an offset of 1.0 day; the installed clock then reads the
        // computer's clock plus one day as time passes.
        planningOffsetDays_ = JulianDateOfClock(*at) - JulianDateOfClock(computerClock_());
        // The lambda captures this, so it is only valid while this object lives. Clock refers to
        // the window's own seam, so every reader of it sees the swap.
        Clock = [this] {
            return ClockReadingOf(JulianDateOfClock(computerClock_()) + planningOffsetDays_);
        };
    } else if (Planning()) {
        Clock = computerClock_;
        // Emptying computerClock_ is what turns Planning() false.
        computerClock_ = nullptr;
    }
    control_.SetPlanning(Planning());
    Now->setVisible(Planning());
    // Whichever way Set went, the next tick redraws everything under the clock now installed.
    State.RedrawPending = true;
    State.TickCount = 90;  // at the next tick
    return std::nullopt;
}

void TPlanningTime::Ask() {
    QDialog dialog(form_);
    dialog.setWindowTitle("Planning time");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        "The window computes everything for this time of its clock (" +
        QString::fromLatin1(UpdateReadouts(State, Clock()).TimeZone) +
        "),\nthe clock advancing from it: 2027-06-21 05:00, 2027-06-21 (its\n"
        "midnight), a trailing Z for UT, or an offset from now: +24h, -30m."));
    auto* edit = new QLineEdit(&dialog);
    const ClockReading c = Clock();
    edit->setText(QString::fromStdString(ReadingText(c)));
    layout->addWidget(edit);
    auto* why = new QLabel(&dialog);
    why->setStyleSheet("color: #c00000");
    layout->addWidget(why);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* now = buttons->addButton("Now", QDialogButtonBox::ResetRole);
    buttons->button(QDialogButtonBox::Ok)->setText("Plan");
    layout->addWidget(buttons);
    std::optional<ClockReading> at;
    QString note;  // a time the clock never shows, or shows twice
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // Offsets count from the computer's clock, not from a time planned.
        const double nowUt = UtOfClock(State, Planning() ? computerClock_() : Clock());
        const std::optional<TypedInstant> typed =
            ParseWhen(edit->text().trimmed().toStdString(), nowUt);
        if (!typed) {
            why->setText("Not a time: 2027-06-21 05:00, 2027-06-21, 05:00Z forms, +24h, -30m");
            return;
        }
        const PlanningReading planned = PlanningReadingOf(State, *typed);
        // The reading and its note are only stored here; Set runs after exec returns, so a refusal
        // appears through ShowMessage and not in the dialog.
        at = planned.Clock;
        note = QString::fromStdString(planned.Note);
        dialog.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    bool backToNow = false;
    // Now also accepts the dialog, but with backToNow set, so Set is given none and any typed time
    // is ignored.
    connect(now, &QPushButton::clicked, &dialog, [&] {
        backToNow = true;
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) return;
    if (const std::optional<QString> refusal = Set(backToNow ? std::nullopt : at)) {
        // ShowMessage may be empty, in which case the message is dropped.
        if (ShowMessage) ShowMessage(*refusal);
    } else if (!backToNow && !note.isEmpty()) {
        if (ShowMessage) ShowMessage(note + ".");
    }
}

// Once a second: UT and the hour angle; while planning, the instant planned
// in a colour no readout has.
void TPlanningTime::ShowLine(const Readouts& r, const ClockReading& clock) {
    QString line;
    const double ut = UtOfClock(State, clock);
    // Subtracting 0.5 before taking the fraction moves the day boundary by half a day, since
    // Julian dates start at noon. For example, 2460000.75 gives 0.25 of a day, which is 6 h.
    const double utHours = (ut - 0.5 - std::floor(ut - 0.5)) * 24.0;
    line = "UT " + Hms(utHours);
    if (r.Place.InSky()) {
        // std::remainder folds LST - RA into -pi..pi, so the hour angle lies in -12..+12 h. With
        // LST 1 h and RA 23 h, the result is +2 h, not -22 h.
        const double ha = std::remainder(r.Place.LstRad - r.Place.RaRad, TwoPi) / Pi * 12.0;
        // The sign is written separately and Hms is given only the magnitude.
        line += QString("   HA ") + (ha < 0 ? "-" : "+") + Hms(std::fabs(ha));
    }
    if (Planning()) {
        line = "PLANNING " + QString::fromStdString(ReadingText(clock)) + " (not now)   " + line;
    }
    // The date and the local time in the planning colour too.
    const QColor colour =
        Planning() ? QColor(200, 90, 0) : form_->palette().color(QPalette::WindowText);
    for (TLabel* label : coloured_) label->SetFontColor(colour);
    Line->SetCaption(line);
}

