// The Go to dialog: an azimuth and an elevation for the rotator, in degrees
// (true, before the pointing offsets). The window's attempt says why a
// position cannot be taken; the dialog then stays open with the reason.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>

class TGoTo : public QDialog {
    Q_OBJECT
public:
    // attempt: gives the order, or returns why it is refused.
    using Attempt = std::function<std::optional<std::string>(double azimuth, double elevation)>;
    TGoTo(Attempt attempt, QWidget* parent);
    QLineEdit* Azimuth;    // degrees from north through east
    QLineEdit* Elevation;  // degrees
    QLabel* Reason;        // why the last attempt was refused (red), else empty
    QPushButton* Go;       // gives the order and closes
    QPushButton* Cancel;

public slots:
    void GoClick();

private:
    Attempt attempt_;
};
