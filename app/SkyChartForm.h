// The sky chart window: the day of the selected source large, resizable and
// labelled, as a rectangular or a polar chart, updated with the main
// window's cycle; PNG and SVG export at a chosen size.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <optional>

#include "PlanView.h"
#include "SkyChartPainter.h"

// The chart itself: drawn into an off-screen image at the screen's
// device-pixel ratio, painted on every repaint.
class TSkyChartView : public QWidget {
    Q_OBJECT
public:
    explicit TSkyChartView(QWidget* parent);
    void SetScene(const kelvo::ChartScene& scene, kelvo::ChartView view);
    // A session's plan view instead of the sky chart (none: the sky chart).
    void SetPlan(const std::optional<kelvo::PlanScene>& plan);
    const QImage& Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void Render();
    kelvo::ChartScene scene_;
    kelvo::ChartView view_ = kelvo::ChartView::Rectangular;
    std::optional<kelvo::PlanScene> plan_;
    QImage image_;
};

// What the Session menu asks of the main window, which holds the session.
enum class SessionOrder { Open, Plan, Start, Pause, Stop, Pointing };

class TSkyChartForm : public QWidget {
    Q_OBJECT
public:
    explicit TSkyChartForm(QWidget* parent = nullptr);
    TSkyChartView* Chart;     // the chart
    QMenuBar* MenuBar;
    QMenu* Session;           // Open..., Plan again, Start, Pause, Stop
    QAction *SessionOpen, *SessionPlan, *SessionStart, *SessionPause, *SessionStop, *SessionPointing;
    QCheckBox* PlanView;      // the session's plan instead of the sky chart
    QLabel* SessionLine;      // the session's state: the step under way, the next, the log
    QComboBox* ViewBox;       // the view: rectangular (south or north in the middle), polar,
                              // elevation against time
    QCheckBox* SunMoonTracks; // the Sun's and the Moon's day's tracks
    QCheckBox* OtherSources;  // the other sources above the horizon, labelled
    QSpinBox* ExportWidth;    // export size, pixels
    QSpinBox* ExportHeight;
    QPushButton* SavePng;     // export as PNG
    QPushButton* SaveSvg;     // export as SVG

    // Shows this scene (from the main window's cycle).
    void SetScene(const kelvo::ChartScene& scene);
    kelvo::ChartView View() const;
    // What the scene should hold beyond the source (the boxes ticked).
    kelvo::ChartExtras Extras() const;
    // Called when the extras change: the main window gives a new scene.
    std::function<void()> OnExtrasChanged;
    // The session's plan view (none: no session planned) and its state line;
    // running and paused set what the menu offers.
    void SetPlan(const std::optional<kelvo::PlanScene>& plan);
    void SetSessionState(const QString& line, bool planned, bool running, bool paused);

    // The Session menu's orders (set by the main window); the file prompt of
    // Open (tests replace it).
    std::function<void(SessionOrder)> OnSession;
    std::function<std::optional<QString>()> AskSessionFile;

    // The file prompt and the error box; tests replace them.
    std::function<std::optional<QString>(const QString& filter)> AskFileName;
    std::function<void(const QString&)> ShowError;

public slots:
    void ViewChange();
    void PlanViewClick();
    void SavePngClick();
    void SaveSvgClick();

private:
    void Export(const QString& filter);
    void ShowChart();
    kelvo::ChartScene scene_;
    std::optional<kelvo::PlanScene> plan_;
};
