/*
 * Implements the receiver window: three views painted on demand (spectrum, waterfall, band power)
 * fed from the station's live receiver. A 100 ms timer drives Refresh, which updates the state
 * text, the buttons and the integration progress on every tick. Refresh rebuilds the plotted data
 * through Rebuild only when the integration count differs from shown_; setting shown_ to -1 forces
 * the next rebuild. Order passes start and stop to the station control. Export writes either a CSV
 * of the latest spectrum or a picture drawn by PaintAll.
 */
#include "ReceiverWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Instants.h"
#include "SkyChartPainter.h"

using namespace kelvo;

void TPlotView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The view does no drawing of its own: the function given at construction paints the whole
    // widget at its current size.
    paint_(p, QSizeF(size()));
}

TReceiverWindow::TReceiverWindow(StationControl& control, QWidget* parent)
    : QWidget(parent, Qt::Window), control_(control) {
    setWindowTitle("kelvo: receiver");
    // Called at construction, before any Refresh; Rebuild later reads the waterfall rows from the
    // live receiver.
    control_.KeepWaterfall();
    State = new QLabel("receiver: -", this);
    Velocity = new QCheckBox("LSR velocity", this);
    Velocity->setChecked(true);
    Average = new QCheckBox("Average", this);
    Average->setToolTip("The integrations since the source shown or the tuning changed, averaged: "
                        "the line grows out of the noise");
    Progress = new QProgressBar(this);
    Progress->setRange(0, 100);
    Progress->setFormat("integration %p%");
    StartButton = new QPushButton("Start", this);
    StopButton = new QPushButton("Stop", this);
    ExportButton = new QPushButton("Export...", this);
    // Each painter reads the data Rebuild fills (spectrum_, waterfall_, power_), so updating a
    // view only repaints it and never recomputes.
    SpectrumView = new TPlotView([this](QPainter& p, QSizeF s) { PaintSpectrum(p, s, spectrum_); }, this);
    WaterfallView = new TPlotView([this](QPainter& p, QSizeF s) { PaintWaterfall(p, s); }, this);
    PowerView = new TPlotView([this](QPainter& p, QSizeF s) { PaintPower(p, s, power_); }, this);
    SpectrumView->setMinimumSize(600, 260);
    WaterfallView->setMinimumSize(600, 120);
    PowerView->setMinimumSize(600, 180);

    auto* top = new QHBoxLayout;
    top->addWidget(State, 1);
    top->addWidget(Average);
    top->addWidget(Velocity);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartButton);
    buttons->addWidget(StopButton);
    buttons->addWidget(Progress, 1);
    buttons->addWidget(ExportButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(SpectrumView, 3);
    layout->addWidget(WaterfallView, 2);
    layout->addWidget(PowerView, 2);
    layout->addLayout(buttons);
    resize(900, 760);

    connect(StartButton, &QPushButton::clicked, this, [this] { Order(true); });
    connect(StopButton, &QPushButton::clicked, this, [this] { Order(false); });
    for (QCheckBox* box : {Velocity, Average})
        connect(box, &QCheckBox::toggled, this, [this] {
            // Switching units or averaging changes what is plotted without a new integration
            // arriving, so shown_ = -1 forces the rebuild.
            shown_ = -1;
            Refresh();
        });
    connect(ExportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Export", "receiver.png",
                                                          "Plots (*.png *.svg);;Spectrum (*.csv)");
        // An empty path means the file dialog was cancelled.
        if (path.isEmpty()) return;
        if (const std::optional<Problem> why = Export(path))
            State->setText("cannot export: " + QString::fromStdString(Describe(*why)));
    });
    // Ten times a second at most: the window never waits for the receiver.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TReceiverWindow::Refresh);
    timer_.start();
}

void TReceiverWindow::Order(bool on) {
    // A Problem means the order was refused, and its description replaces the state text.
    // Otherwise Refresh shows the new state at once instead of at the next tick.
    if (const std::optional<Problem> why = control_.Apply(ReceiverOrder{on}))
        State->setText(QString::fromStdString(Describe(*why)));
    else
        Refresh();
}

void TReceiverWindow::ShowStarted() {
    // The window is shown and raised first, because Refresh does nothing while it is hidden.
    show();
    raise();
    Order(true);
    Refresh();
}

void TReceiverWindow::Refresh() {
    // A hidden window skips all the work, although the timer keeps firing.
    if (!isVisible()) return;
    const LiveReceiver& live = control_.Live();
    const StreamCounts c = live.Counts();
    // The states in order of precedence are: no receiver configured, on, recording for a session,
    // off.
    QString state = !control_.ReceiverConfigured() ? "no receiver: station.toml has no [receiver]"
                    : live.On()        ? "on"
                    : control_.Session().Recording() ? "the session's"
                                                     : "off";
    if (control_.ReceiverConfigured())
        state += QString(", %1 integrations, %2 overflows, %3 samples dropped")
                     .arg(live.Integrations())
                     .arg(c.Overflows)
                     .arg(c.DroppedSamples);
    if (live.Trouble()) state += " - " + QString::fromStdString(*live.Trouble());
    // A message starting with "cannot" is kept while the integration count still equals shown_.
    if (!State->text().startsWith("cannot") || live.Integrations() != shown_) State->setText("receiver: " + state);
    // Start is enabled only when a receiver is configured and idle, and Stop only while it is on.
    // A session's recording leaves Stop disabled.
    StartButton->setEnabled(control_.ReceiverConfigured() && !live.On());
    StopButton->setEnabled(live.On());
    // The integration under way: the time since the last one ended, in
    // whole integrations (those done but not yet taken counted off).
    if (const std::optional<TimedIntegration>& last = live.Latest(); last && (live.On() || control_.Session().Recording())) {
        // The 1 ms floor keeps the division and fmod away from zero.
        const double exposure = std::max(last->Value.ExposureS, 1e-3);
        // For example, with a 2 s exposure that started 7.5 s ago, since = 5.5; fmod leaves 1.5,
        // which gives 75%.
        const double since = (UtNow() - last->StartUt) * 86400.0 - exposure;
        Progress->setValue(static_cast<int>(std::fmod(std::max(since, 0.0), exposure) / exposure * 100));
    } else {
        Progress->setValue(0);
    }
    // Everything above runs on every tick; what follows runs only when a new integration has
    // arrived.
    if (live.Integrations() == shown_) return;
    shown_ = live.Integrations();
    Rebuild();
    SpectrumView->update();
    WaterfallView->update();
    PowerView->update();
}

void TReceiverWindow::Rebuild() {
    const LiveReceiver& live = control_.Live();
    // The average is used only when it is checked and holds at least one integration; otherwise
    // the latest spectrum is used.
    const bool averaged = Average->isChecked() && live.Average().Count > 0;
    const std::optional<StationControl::SpectrumView> v = control_.LatestSpectrum(averaged);
    const bool simulated = live.Latest() && live.Latest()->Tuned->Simulated;
    // A fresh default spectrum is built each time, so no field of the previous one survives.
    spectrum_ = {};
    spectrum_.Simulated = simulated;
    spectrum_.YUnit = "power";
    const QString source = QString::fromLatin1(control_.Observed().SourceName);
    if (v) {
        const bool velocity = Velocity->isChecked();
        spectrum_.X = velocity ? v->VelocityKms : v->FrequencyHz;
        if (!velocity)
            for (double& f : spectrum_.X) f /= 1e6;
        // In kelvins when the station's kept calibration serves it.
        const bool kelvins = !v->TemperatureK.empty();
        spectrum_.Y = kelvins ? v->TemperatureK : v->Power;
        spectrum_.YUnit = kelvins ? "K" : "power";
        // When there are no kelvins, the note carries the view's Uncalibrated text.
        spectrum_.Note = kelvins ? QString() : "not in K: " + QString::fromStdString(v->Uncalibrated);
        spectrum_.XUnit = velocity ? "km/s (LSR)" : "MHz";
        if (velocity) spectrum_.Expected = v->ExpectedKms;
        if (averaged)
            spectrum_.Title = QString("%1: average of %2 integrations, %3 s from %4 UT")
                                  .arg(source)
                                  .arg(live.Average().Count)
                                  .arg(live.Average().ExposureS, 0, 'f', 1)
                                  .arg(QString::fromStdString(IsoText(live.Average().FirstUt, ' ')).left(19));
        else
            spectrum_.Title = QString("%1: %2 s from %3 UT").arg(source).arg(live.Latest()->Value.ExposureS, 0, 'f', 2)
                                  .arg(QString::fromStdString(IsoText(live.Latest()->StartUt, ' ')).left(19));
    } else {
        spectrum_.Title = "no spectrum yet";
    }
    // The live rows are copied into a plain vector before the image is built.
    std::vector<std::vector<float>> rows(live.Waterfall().begin(), live.Waterfall().end());
    waterfall_ = WaterfallImage(rows, 1024);
    power_ = {};
    power_.Simulated = simulated;
    power_.Title = "band power, the last ten minutes";
    // PowerSince(0.0) takes every point kept. Only those within SpanS seconds of the newest point
    // are plotted, measured back from that point.
    const std::vector<PowerPoint> points = live.PowerSince(0.0);
    if (!points.empty()) {
        const double last = points.back().StartUt;
        for (const PowerPoint& p : points)
            if ((last - p.StartUt) * 86400.0 <= power_.SpanS) power_.Points.emplace_back((last - p.StartUt) * 86400.0, p.Power);
        for (const auto& [ut, what] : live.Marks())
            if ((last - ut) * 86400.0 <= power_.SpanS && ut <= last)
                power_.Marks.emplace_back((last - ut) * 86400.0, QString::fromStdString(what));
    }
}

// The waterfall's newest rows from the top, a pixel row each (as many as
// fit), stretched across.
void TReceiverWindow::PaintWaterfall(QPainter& p, QSizeF size) const {
    p.fillRect(QRectF(QPointF(0, 0), size), SkyChartColours::Sky);
    if (waterfall_.isNull()) return;
    // Up to four pixels a row while few have come in.
    const double px = std::clamp(std::floor(size.height() / waterfall_.height()), 1.0, 4.0);
    // The rows that fit: 120/3 = 40, capped by the image's height. The source rectangle takes that
    // many rows from the image's top.
    const double rows = std::min<double>(std::floor(size.height() / px), waterfall_.height());
    p.drawImage(QRectF(0, 0, size.width(), rows * px), waterfall_, QRectF(0, 0, waterfall_.width(), rows));
}

void TReceiverWindow::PaintAll(QPainter& p, QSizeF size) {
    const double h = size.height();
    // The heights split 45%, 20% and 35% of the page. The painter is translated so each plot draws
    // from its own origin, and restore undoes both translations.
    PaintSpectrum(p, QSizeF(size.width(), h * 0.45), spectrum_);
    p.save();
    p.translate(0, h * 0.45);
    PaintWaterfall(p, QSizeF(size.width(), h * 0.2));
    p.translate(0, h * 0.2);
    PaintPower(p, QSizeF(size.width(), h * 0.35), power_);
    p.restore();
}

std::optional<Problem> TReceiverWindow::Export(const QString& path) {
    // shown_ is set to -1 so that the next visible Refresh rebuilds.
    shown_ = -1;
    const bool wasVisible = isVisible();
    // A hidden window's data is stale, because Refresh skips it, so Rebuild runs here first.
    if (!wasVisible) Rebuild();
    if (path.endsWith(".csv", Qt::CaseInsensitive)) {
        const std::optional<StationControl::SpectrumView> v =
            control_.LatestSpectrum(Average->isChecked() && control_.Live().Average().Count > 0);
        if (!v) return Refusal("no spectrum yet");
        return WriteSpectrumCsv(path.toStdString(), *v);
    }
    // The picture is 1600 by 1000, painted by PaintAll, which stacks all three plots on the given
    // size.
    return ExportPicture(path.toStdString(), 1600, 1000, "kelvo: receiver",
                         [this](QPainter& p, QSizeF size) { PaintAll(p, size); });
}
