// The receiver window (F10, or the readouts' context menu): the latest
// spectrum (or the average since the source or the tuning changed), in
// kelvins when the kept calibration serves it, against LSR velocity or sky
// frequency (where the Galaxy's
// hydrogen may lie shaded), a waterfall of the last integrations, the band's
// power of the last ten minutes with a session's steps marked, the
// integration under way, the stream's overflows and drops, SIMULATED on the
// simulated sky, Start and Stop of the receiver, and the plots (PNG, SVG)
// and the spectrum (CSV) exported. Drawn at most ten times a second from
// what the station's control holds: it never waits for the receiver.
#pragma once

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "LivePlots.h"
#include "StationControl.h"

// A plot drawn by a painting function, at the widget's size.
class TPlotView : public QWidget {
public:
    TPlotView(std::function<void(QPainter&, QSizeF)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<void(QPainter&, QSizeF)> paint_;
};

class TReceiverWindow : public QWidget {
    Q_OBJECT
public:
    TReceiverWindow(kelvo::StationControl& control, QWidget* parent = nullptr);

    QLabel* State;         // "on, 12 integrations, 0 overflows, 0 samples dropped"
    QCheckBox* Velocity;   // against LSR velocity (else sky frequency)
    QCheckBox* Average;    // the average since the source or tuning changed (else the latest)
    QProgressBar* Progress;  // the integration under way
    QPushButton* StartButton;
    QPushButton* StopButton;
    QPushButton* ExportButton;
    TPlotView* SpectrumView;
    TPlotView* WaterfallView;
    TPlotView* PowerView;

    // Takes what is new from the control (ten times a second while shown).
    void Refresh();
    // Shown, and the receiver started as Start does (a refusal said in the
    // window).
    void ShowStarted();
    // Writes the plots (.png, .svg: the three stacked at 1600 x 1000) or
    // the latest spectrum (.csv) to path; the reason when it cannot.
    std::optional<kelvo::Problem> Export(const QString& path);

private:
    kelvo::StationControl& control_;
    QTimer timer_;
    long long shown_ = -1;  // the integrations drawn
    kelvo::SpectrumPlot spectrum_;
    kelvo::PowerPlot power_;
    QImage waterfall_;
    void Order(bool on);
    void Rebuild();
    void PaintWaterfall(QPainter& p, QSizeF size) const;
    void PaintAll(QPainter& p, QSizeF size);
};
