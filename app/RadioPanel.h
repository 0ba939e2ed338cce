// The radio panel: a small window beside the main window with what the
// station's dish makes of the source (flux density, beam, antenna
// temperature, S/N), how near the Sun, the Moon and the geostationary belt
// are (too near the Sun: in red), and the line's sky frequency. F8 or the
// readouts' context menu shows and hides it; shown at the start when the
// station has a station.toml.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

class TRadioPanel : public QWidget {
    Q_OBJECT
public:
    explicit TRadioPanel(QWidget* parent = nullptr);
    QLabel* Label1;  // the lines

    // The lines to show; nearSun: the Sun's line in red.
    void SetLines(const QStringList& lines, bool nearSun);
};
