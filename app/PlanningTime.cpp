// The main window's planning time and "what's up": everything (readouts, table, track,
// events, charts) computed for another instant, the clock advancing from
// it, with a coloured line saying that this is not now; "Now" returns to the
// computer's clock. Following and sessions run on the computer's clock only,
// so neither runs while planning. The same line shows UT and the source's
// hour angle at all times.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "Calendar.h"
#include "Constants.h"
#include "Doruruve.h"
#include "Catalogue.h"
#include "Instants.h"
#include "Sources.h"
#include "Text.h"
#include "VectorState.h"
#include "WhatsUpForm.h"

#include <memory>

using namespace kelvo;

namespace {

double JulianDateOfClock(const ClockReading& c) {
    return JulianDay({c.Year, c.Month, c.Day + ClockHours(c) / 24.0});
}

QString Hms(double hours) { return QString::fromStdString(ClockText(hours)); }

}  // namespace

std::optional<QString> TForm1::SetPlanningTime(std::optional<ClockReading> at) {
    if (at) {
        if (Follow->isChecked())
            return QString("Planning does not start while the rotator follows: clear Track first.");
        if (session_.Running())
            return QString("Planning does not start while a session runs: stop it first.");
        if (!Planning()) computerClock_ = Clock;
        planningOffsetDays_ = JulianDateOfClock(*at) - JulianDateOfClock(computerClock_());
        Clock = [this] {
            return ClockReadingOf(JulianDateOfClock(computerClock_()) + planningOffsetDays_);
        };
    } else if (Planning()) {
        Clock = computerClock_;
        computerClock_ = nullptr;
    }
    NowButton->setVisible(Planning());
    State.RedrawPending = true;
    State.TickCount = 90;  // at the next tick
    return std::nullopt;
}

void TForm1::PlanningClick() {
    QDialog dialog(this);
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
        at = planned.Clock;
        note = QString::fromStdString(planned.Note);
        dialog.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    bool backToNow = false;
    connect(now, &QPushButton::clicked, &dialog, [&] {
        backToNow = true;
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) return;
    if (const std::optional<QString> refusal = SetPlanningTime(backToNow ? std::nullopt : at))
        ShowMessage(*refusal);
    else if (!backToNow && !note.isEmpty())
        ShowMessage(note + ".");
}

// Once a second: UT and the hour angle; while planning, the instant planned
// in a colour no readout has.
void TForm1::ShowTimeLine(const Readouts& r, const ClockReading& clock) {
    QString line;
    const double ut = UtOfClock(State, clock);
    const double utHours = (ut - 0.5 - std::floor(ut - 0.5)) * 24.0;
    line = "UT " + Hms(utHours);
    if (r.Place.InSky()) {
        const double ha = std::remainder(r.Place.LstRad - r.Place.RaRad, TwoPi) / Pi * 12.0;
        line += QString("   HA ") + (ha < 0 ? "-" : "+") + Hms(std::fabs(ha));
    }
    if (Planning()) {
        line = "PLANNING " + QString::fromStdString(ReadingText(clock)) + " (not now)   " + line;
    }
    // The date and the local time in the planning colour too.
    const QColor colour = Planning() ? QColor(200, 90, 0) : palette().color(QPalette::WindowText);
    for (TLabel* label : {Label1, Label2, Label12}) label->SetFontColor(colour);
    Label12->SetCaption(line);
}

void TForm1::WhatsUpClick() {
    if (!WhatsUpForm) {
        WhatsUpForm = new TWhatsUpForm(this);
        connect(WhatsUpForm, &TWhatsUpForm::RefreshAsked, this, &TForm1::FillWhatsUp);
        connect(WhatsUpForm, &TWhatsUpForm::Chosen, this, &TForm1::ChooseSource);
    }
    FillWhatsUp();
    WhatsUpForm->show();
    WhatsUpForm->raise();
}

void TForm1::FillWhatsUp() {
    if (!WhatsUpForm) return;
    const ClockReading now = Clock();
    const double ut = UtOfClock(State, now);
    EventRule rule;
    rule.MinElevationDeg = WhatsUpForm->Lowest();
    const QString caption =
        QString::fromStdString(ReadingText(now)) + (Planning() ? " (planning)" : "");
    WhatsUpForm->Computing(caption, KnownSourceCount(station_.Catalogue));
    // The list is made on a thread of its own from copies, and handed to
    // the window's thread when done; a newer request stops an older one.
    const unsigned request = ++whatsUpRequest_;
    // One copy of the state, shared by the worker and the form's event texts
    // (kept for the find box).
    auto state = std::make_shared<ObservationState>(State);
    state->Terms.Report = [](const std::vector<std::string_view>&) {};  // the window reports them
    whatsUpWorker_ = std::jthread([this, request, caption, ut, rule, state,
                                   catalogue = station_.Catalogue](std::stop_token stop) {
        ClearUpperVectorState();
        std::vector<WhatsUpRow> rows = WhatsUp(*state, catalogue, ut, rule, stop);
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            this,
            [this, request, caption, ut, state, rows = std::move(rows)]() mutable {
                if (request != whatsUpRequest_ || !WhatsUpForm) return;
                WhatsUpForm->SetRows(std::move(rows), caption,
                                     [state, ut](const std::optional<double>& event) {
                                         return QString::fromStdString(
                                             NextEventText(*state, event, ut));
                                     });
            },
            Qt::QueuedConnection);
    });
}

void TForm1::ChooseSource(const QString& name, bool fromCatalogue) {
    const std::string text = name.toStdString();
    if (!fromCatalogue) {
        if (const SourceEntry* e = FindSource(text)) SelectSource(State, *e);
    } else if (const CatalogueEntry* e = FindInCatalogue(station_.Catalogue, text)) {
        SelectCatalogueEntry(State, *e);
    }
    State.TickCount = 90;  // shown at the next tick
}
