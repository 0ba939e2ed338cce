/*
 * Builds the Go to dialog and checks what is typed before handing it on. The constructor lays out
 * two number boxes, a red reason label and the Go and Cancel buttons. Go runs GoClick, which reads
 * both boxes and passes the two values in degrees to the window's attempt function. The dialog
 * closes with accept only when the attempt returns no reason; Cancel rejects without calling the
 * attempt.
 */
#include "GoToDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Fonts.h"
#include "Text.h"

using namespace kelvo;

TGoTo::TGoTo(Attempt attempt, QWidget* parent) : QDialog(parent), attempt_(std::move(attempt)) {
    setWindowTitle("Go to");
    setFont(WindowFont(13));
    Azimuth = new QLineEdit(this);
    Elevation = new QLineEdit(this);
    Azimuth->setToolTip("Degrees from north through east, as the rotator's limits allow");
    Elevation->setToolTip("Degrees above the horizon, at least the lowest elevation of "
                          "rotator.cfg and the horizon profile");
    Reason = new QLabel(this);
    Reason->setWordWrap(true);
    Reason->setStyleSheet("color: red");
    Go = new QPushButton("Go", this);
    // As the default button, Go is pressed by Enter in either box, so Enter also runs GoClick.
    Go->setDefault(true);
    Cancel = new QPushButton("Cancel", this);
    auto* form = new QFormLayout;
    form->addRow("Azimuth (\u00B0):", Azimuth);
    form->addRow("Elevation (\u00B0):", Elevation);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Go);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Reason);
    layout->addLayout(buttons);
    connect(Go, &QPushButton::clicked, this, &TGoTo::GoClick);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(260);
}

// Both boxes must hold a plain number; the order is given when the window
// takes it, else the reason stays under the boxes.
void TGoTo::GoClick() {
    auto read = [](QLineEdit* box) -> std::optional<double> {
        const NumberField f = ScanReal(box->text().toStdString());
        // A box counts only when ScanReal found a number, Whole is set and it is not OutOfRange;
        // any other text gives no value.
        if (!f.Found || !f.Whole || f.OutOfRange) return std::nullopt;
        return f.Value;
    };
    const std::optional<double> az = read(Azimuth), el = read(Elevation);
    if (!az || !el) {
        // When both boxes fail, the azimuth is reported and focused first.
        Reason->setText(!az ? "The azimuth is not a number of degrees."
                            : "The elevation is not a number of degrees.");
        (!az ? Azimuth : Elevation)->setFocus();
        return;
    }
    // A returned string is the refusal: it is shown after "Not taken:" and the dialog stays open
    // for another try.
    if (const std::optional<std::string> why = attempt_(*az, *el)) {
        Reason->setText("Not taken: " + QString::fromStdString(*why) + ".");
        return;
    }
    Reason->clear();
    accept();
}
