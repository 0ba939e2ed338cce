/*
 * Runs the manual-coordinates dialog, which turns typed right ascension and declination (or
 * galactic l and b) and a name into the source of a TManualTarget while the observer types. Each
 * box's handler parses its text. A valid value goes to the target at once, in radians. An invalid
 * one turns the box reddish and leaves the target's last value alone. The event filter also runs
 * the handlers on a click or a keyboard focus change. OK runs all three handlers and accepts the
 * dialog, and Restore asks the target to restore and closes the dialog with ResultAll. A null
 * target makes the coordinate boxes do nothing.
 */
#include "Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QSignalBlocker>
#include <cmath>
#include <QStyle>

#include "EphemerisConstants.h"
#include "Galactic.h"
#include "Fonts.h"
#include "Text.h"
#include "WindowSize.h"

using namespace kelvo;

TManual* Manual = nullptr;

namespace {

// The forms the coordinate boxes take (J2000).
const char* const kRaForms =
    "Right ascension (J2000): degrees (83.633) or hours: 5h34m31.9s, 5.575h,\n"
    "05:34:31.9 or 05 34 31.9";
const char* const kDecForms =
    "Declination (J2000): degrees (22.0145) or +22:00:52, +22 00 52, 22d00m52s";

}  // namespace

// The geometry is in fixed pixels at the dialog's own font; showEvent sets the outer size to this
// same 239 x 179 once the frame is known.
TManual::TManual(TManualTarget* target, QWidget* parent) : QDialog(parent), target_(target) {
    setWindowTitle("Manual Coordinates");
    setFont(WindowFont(11));
    move(192, 108);
    resize(239, 179);  // outer size; see showEvent

    Bevel1 = new QFrame(this);
    Bevel1->setGeometry(0, 8, 225, 137);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

    const QFont labelFont = FixedFont(13);
    auto label = [&](const QString& text, int l, int t, int w, int h) {
        auto* q = new QLabel(text, this);
        q->setGeometry(l, t, w, h);
        q->setFont(labelFont);
        return q;
    };
    auto edit = [&](int l, int t, int w, int h) {
        auto* e = new QLineEdit(this);
        e->setGeometry(l, t, w, h);
        e->setMaxLength(TextCharacters);  // what a text field holds
        // Routes each box's clicks and focus changes through eventFilter, which runs the box's
        // change handler on them.
        e->installEventFilter(this);
        return e;
    };
    Label1 = label("RA", 9, 24, 144, 16);
    Edit1 = edit(160, 16, 57, 21);
    Label2 = label("Dec", 8, 56, 120, 16);
    Edit2 = edit(160, 48, 57, 21);
    Label3 = label("Sourcename", 8, 88, 80, 16);
    Edit3 = edit(112, 80, 105, 21);
    Edit1->setToolTip(kRaForms);
    Edit2->setToolTip(kDecForms);
    Label1->setToolTip(kRaForms);
    Label2->setToolTip(kDecForms);

    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setGeometry(8, 112, 73, 25);
    // As the default button, OK is also pressed by Enter in any box.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton("&Restore", this);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    BitBtn2->setGeometry(136, 112, 81, 25);
    Galactic = new QCheckBox("l,b", this);
    Galactic->setGeometry(88, 116, 44, 17);
    Galactic->setToolTip("The boxes take galactic longitude l and latitude b in degrees");
    connect(Galactic, &QCheckBox::toggled, this, &TManual::GalacticClick);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(Edit1, &QLineEdit::textChanged, this, &TManual::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TManual::Edit2Change);
    connect(Edit3, &QLineEdit::textChanged, this, &TManual::Edit3Change);
    // OK takes all three boxes again before closing, so the target ends up with what the boxes
    // show even when no change signal fired last.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        BitBtn1Click();
        accept();
    });
    // ResultAll (2) differs from QDialog's Accepted (1) and Rejected (0), so the opener can tell
    // Restore from OK and from a plain close.
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        BitBtn2Click();
        done(ResultAll);
    });
}

// Click, focus enter and focus exit run the box's handler as a change does.
// Focus that comes or goes with the whole window (opening, closing, another
// window activated) is no entering or leaving of the box: after Restore the
// boxes must not write their texts back.
bool TManual::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    // A mouse press runs the handler before the box itself sees the press, so the handler reads
    // the text as it stood.
    bool run = t == QEvent::MouseButtonPress;
    if (t == QEvent::FocusIn || t == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        run = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
              reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    }
    if (run) {
        if (watched == Edit1) Edit1Change();
        if (watched == Edit2) Edit2Change();
        if (watched == Edit3) Edit3Change();
    }
    // The event is passed on and never consumed, so the boxes still get their clicks and focus
    // changes.
    return QDialog::eventFilter(watched, event);
}

namespace {

// Marks a box whose text cannot be taken: a reddish background and the
// reason as its tooltip; the last valid value stays in use.
void MarkBox(QLineEdit* box, const std::string& problem) {
    const bool invalid = !problem.empty();
    // When the state and the tooltip are already as asked, nothing is set, so typing in a box that
    // stays valid or stays invalid does not reset its palette on every keystroke.
    if (box->property("invalid").toBool() == invalid && box->toolTip().toStdString() == problem)
        return;
    box->setProperty("invalid", invalid);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, invalid ? QColor(255, 200, 200)
                                       : QApplication::palette().color(QPalette::Base));
    box->setPalette(p);
    box->setToolTip(invalid ? QString::fromStdString(problem +
                                                     "; the last valid value stays in use")
                            : QString());
}

}  // namespace

bool TManual::Place(double& ra, double& dec) const {
    const std::string a = Edit1->text().toLatin1().toStdString();
    const std::string b = Edit2->text().toLatin1().toStdString();
    // In galactic mode the two boxes hold plain decimal degrees; the sexagesimal forms apply only
    // to RA and Dec.
    if (Galactic->isChecked()) {
        bool okL = false, okB = false;
        const double l = Edit1->text().trimmed().toDouble(&okL);
        const double g = Edit2->text().trimmed().toDouble(&okB);
        // The negated comparison also refuses a NaN latitude. ra and dec are written only when
        // both values are taken, on either path.
        if (!okL || !okB || !std::isfinite(l) || !(std::fabs(g) <= 90.0)) return false;
        IcrsOfGalactic(l * EphemerisConstants::DegToRad, g * EphemerisConstants::DegToRad, ra, dec);
        return true;
    }
    // Both parsers return degrees and an empty Problem on success; one failing box makes the whole
    // place fail.
    const TypedAngle r = TypedRightAscension(a), d = TypedDeclination(b);
    if (!r.Problem.empty() || !d.Problem.empty()) return false;
    ra = r.Degrees * EphemerisConstants::DegToRad;
    dec = d.Degrees * EphemerisConstants::DegToRad;
    return true;
}

// Galactic l and b: both boxes together make the place.
void TManual::TakeGalactic() {
    double ra = 0.0, dec = 0.0;
    // Marking and sending are separate: each box is marked on its own, but the target gets a place
    // only when both l and b can be taken, since neither alone fixes RA or Dec.
    const bool ok = Place(ra, dec);
    bool okL = false, okB = false;
    Edit1->text().trimmed().toDouble(&okL);
    const double b = Edit2->text().trimmed().toDouble(&okB);
    MarkBox(Edit1, okL ? "" : "not a galactic longitude in degrees");
    MarkBox(Edit2, okB && std::fabs(b) <= 90.0 ? "" : "not a galactic latitude (-90 to 90 degrees)");
    if (ok && target_) {
        // Both components are sent, because one changed galactic value moves both RA and Dec.
        target_->ManualRa(ra);
        target_->ManualDec(dec);
    }
}

// Switching between RA/Dec and l/b: the boxes show the same place in the
// other coordinates when it can be taken.
void TManual::GalacticClick() {
    const bool galactic = Galactic->isChecked();
    // Only the captions and tooltips change here; the boxes are rewritten below only when their
    // old contents convert.
    Label1->setText(QString::fromLatin1(galactic ? "Galactic l [\xB0]" : "RA"));
    Label2->setText(QString::fromLatin1(galactic ? "Galactic b [\xB0]" : "Dec"));
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1)})
        w->setToolTip(galactic ? "Galactic longitude l in degrees (IAU 1958)" : kRaForms);
    for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit2)})
        w->setToolTip(galactic ? "Galactic latitude b in degrees, -90 to 90" : kDecForms);
    // The box is flipped back to the mode the boxes were typed in, with its signals blocked, so
    // Place reads them in their old coordinates without running GalacticClick again.
    Galactic->blockSignals(true);
    Galactic->setChecked(!galactic);  // the place as the boxes held it
    double ra = 0.0, dec = 0.0;
    const bool ok = Place(ra, dec);
    Galactic->setChecked(galactic);
    Galactic->blockSignals(false);
    // When the old contents do not convert, the boxes keep their text unchanged.
    if (!ok) return;
    double x = ra, y = dec;
    // Entering galactic mode converts the ICRS place to l and b. Leaving it shows the RA and Dec
    // that Place computed, so x and y stay ra and dec.
    if (galactic) GalacticOf(ra, dec, x, y);
    // The blockers keep setText from running Edit1Change and Edit2Change; the place is the same,
    // so nothing needs sending.
    const QSignalBlocker b1(Edit1), b2(Edit2);
    // The boxes get four decimals of degrees: 83.633 degrees becomes "83.6330".
    Edit1->setText(QString::number(x / EphemerisConstants::DegToRad, 'f', 4));
    Edit2->setText(QString::number(y / EphemerisConstants::DegToRad, 'f', 4));
    MarkBox(Edit1, "");
    MarkBox(Edit2, "");
}

void TManual::Edit1Change() {
    // Without a target the box is not even marked.
    if (!target_) return;
    // In galactic mode either box runs TakeGalactic, which reads and marks both.
    if (Galactic->isChecked()) return TakeGalactic();
    const TypedAngle a = TypedRightAscension(Edit1->text().toLatin1().toStdString());
    MarkBox(Edit1, a.Problem);
    // Only a valid value reaches the target; an invalid one leaves the last valid RA in use.
    if (a.Problem.empty()) target_->ManualRa(a.Degrees * EphemerisConstants::DegToRad);
}

void TManual::Edit2Change() {
    if (!target_) return;
    if (Galactic->isChecked()) return TakeGalactic();
    const TypedAngle a = TypedDeclination(Edit2->text().toLatin1().toStdString());
    MarkBox(Edit2, a.Problem);
    if (a.Problem.empty()) target_->ManualDec(a.Degrees * EphemerisConstants::DegToRad);
}

void TManual::Edit3Change() {
    // The name goes to the target on every change, an empty one included. The title is cut to
    // TextCharacters bytes, the boxes' maximum length.
    const QByteArray name = Edit3->text().toLatin1();
    if (target_) target_->ManualName(name.toStdString());
    // The title is set even without a target.
    setWindowTitle(QString::fromLatin1(name.left(TextCharacters)));
}

void TManual::BitBtn1Click() {
    // In galactic mode the first two calls each run TakeGalactic, so the place is sent twice.
    Edit1Change();
    Edit2Change();
    Edit3Change();
}

void TManual::BitBtn2Click() {
    if (target_) target_->ManualRestore();
}

void TManual::FormClose() {}

void TManual::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Sizes the dialog now and again once the window manager's frame is known, so its outer size
    // is 239 x 179.
    ResizeOuterOnShow(this, QSize(239, 179));
}

// The window's own close control hides the dialog: like OK, the typed values
// stay in effect.
void TManual::closeEvent(QCloseEvent* event) {
    // FormClose does nothing, and the base handler hides the dialog; no value is rolled back.
    FormClose();
    QDialog::closeEvent(event);
}
