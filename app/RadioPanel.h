// The radio panel: a small window beside the main window with what the
// station's dish makes of the source (flux density, beam, antenna
// temperature, S/N), how near the Sun, the Moon and the geostationary belt
// are (too near the Sun: in red), and the line's sky frequency for the line
// and LSR velocity chosen here (station.toml's at the start), with the LSR
// velocity of a sky frequency typed. F8 or the readouts' context menu shows
// and hides it; shown at the start when the station has a station.toml.
#pragma once

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "StationControl.h"

class TRadioPanel : public QWidget {
    Q_OBJECT
public:
    explicit TRadioPanel(QWidget* parent = nullptr);
    QLabel* Label1;           // the lines
    QComboBox* Line;          // the rest frequency: HI, OH lines, or MHz typed
    QDoubleSpinBox* Vlsr;     // the line's LSR velocity, km/s
    QLineEdit* SkyFrequency;  // a sky frequency (MHz) whose LSR velocity is wanted

    // Sets the line and the velocity shown (station.toml's).
    void SetLine(double restMhz, double vlsrKms);
    // The rest frequency chosen (MHz), none while the text is no line.
    std::optional<double> RestMhz() const;
    std::optional<double> SkyMhz() const;
    // The lines to show; nearSun: the Sun's line in red.
    void SetLines(const QStringList& lines, bool nearSun);
    // While shown: the radio sky of the source at place (the window's
    // update at clock), with the station's receiver and the panel's line.
    void Show(const kelvo::Place& place, const kelvo::ClockReading& clock,
              kelvo::StationControl& control);

signals:
    void Changed();  // the line, the velocity or the sky frequency changed
};
