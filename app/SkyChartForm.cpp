/*
 * Shows the sky chart or a session's plan in its own window. The view paints either into an
 * offscreen image at each new scene, plan or size, and paintEvent only copies that image. The form
 * keeps the last scene and plan; ShowChart picks what the view shows: the plan while Session plan
 * is ticked and a plan exists, else the scene in the chosen view, and Export saves the same
 * choice. The owner feeds the form through SetScene, SetPlan and SetSessionState and hears back
 * through OnSession and OnExtrasChanged; AskSessionFile, AskFileName and ShowError are set here to
 * dialogs.
 */
#include "SkyChartForm.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include "Fonts.h"
#include "Icon.h"

using namespace kelvo;

TSkyChartView::TSkyChartView(QWidget* parent) : QWidget(parent) {
    // paintEvent covers the whole widget with the image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
}

// The image is painted here at once; update only has it copied to the screen.
void TSkyChartView::SetScene(const ChartScene& scene, ChartView view) {
    scene_ = scene;
    view_ = view;
    Render();
    update();
}

// A plan, while set, is painted instead of the scene.
void TSkyChartView::SetPlan(const std::optional<PlanScene>& plan) {
    plan_ = plan;
    Render();
    update();
}

void TSkyChartView::Render() {
    // As many image pixels as the screen has: sharp on high-DPI screens.
    const qreal ratio = devicePixelRatioF();
    // For a 820 x 540 widget at ratio 2 the image is 1640 x 1080; with the ratio set on the image
    // the painter still works in widget units.
    image_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    QPainter p(&image_);
    if (plan_)
        PaintPlanView(p, QSizeF(size()), *plan_);
    else
        PaintSkyChart(p, QSizeF(size()), scene_, view_);
}

// A new size needs a new image; Qt repaints the widget after a resize.
void TSkyChartView::resizeEvent(QResizeEvent*) { Render(); }

void TSkyChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

TSkyChartForm::TSkyChartForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("kelvo: sky chart");
    setWindowIcon(ProgramIcon());
    setFont(WindowFont(12));
    Chart = new TSkyChartView(this);
    ViewBox = new QComboBox(this);
    // Each item holds its ChartView as data, read back by View, so the items' order need not
    // follow the enum's.
    ViewBox->addItem("Az/El, south centred", static_cast<int>(ChartView::Rectangular));
    ViewBox->addItem("Az/El, north centred", static_cast<int>(ChartView::RectangularNorth));
    ViewBox->addItem("Polar view", static_cast<int>(ChartView::Polar));
    ViewBox->addItem("Elevation / time", static_cast<int>(ChartView::ElevationTime));
    ViewBox->setToolTip(
        "Az/El: azimuth left to right, elevation up; north centred keeps the tracks\n"
        "round the pole whole.\n"
        "Polar: the sky dome, zenith in the centre, north up, east to the right.\n"
        "Elevation / time: the day along a time axis in clock time, UT and LST,\n"
        "the ground under the source shaded, a line at the moment shown.");
    SunMoonTracks = new QCheckBox("Sun/Moon tracks", this);
    SunMoonTracks->setToolTip("The Sun's and the Moon's tracks of the day, dashed");
    OtherSources = new QCheckBox("Other sources", this);
    OtherSources->setToolTip(
        "The other sources of the object menu and the catalogue that stand\n"
        "above the horizon now, as small labelled points");
    PlanView = new QCheckBox("Session plan", this);
    PlanView->setToolTip("The session's plan: each source's elevation against time, its\n"
                         "observing time shaded, the lowest elevation, the Sun, now");
    // Enabled once SetPlan brings a plan.
    PlanView->setEnabled(false);
    SessionLine = new QLabel(this);
    SessionLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line wraps; it never widens the window.
    SessionLine->setWordWrap(true);
    // The ignored horizontal policy keeps the label's width hint out of the layout.
    SessionLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SessionLine->hide();
    MenuBar = new QMenuBar(this);
    Session = MenuBar->addMenu("&Session");
    // Each item only forwards its order to OnSession, when that is set.
    SessionOpen = Session->addAction("&Open...", [this] { if (OnSession) OnSession(SessionOrder::Open); });
    SessionPlan = Session->addAction("P&lan again", [this] { if (OnSession) OnSession(SessionOrder::Plan); });
    Session->addSeparator();
    SessionStart = Session->addAction("&Start", [this] { if (OnSession) OnSession(SessionOrder::Start); });
    SessionPause = Session->addAction("&Pause", [this] { if (OnSession) OnSession(SessionOrder::Pause); });
    SessionStop = Session->addAction("S&top", [this] { if (OnSession) OnSession(SessionOrder::Stop); });
    Session->addSeparator();
    SessionPointing = Session->addAction("Pointing from the last &scan...",
                                         [this] { if (OnSession) OnSession(SessionOrder::Pointing); });
    SessionPointing->setToolTip("Fits the last cross, raster or drift of the session's log and offers\n"
                                "to write the corrected offsets into rotator.cfg");
    // Starts as with no session: the empty line hidden and every order but Open and Pointing
    // disabled.
    SetSessionState(QString(), false, false, false);
    ExportWidth = new QSpinBox(this);
    ExportHeight = new QSpinBox(this);
    for (QSpinBox* box : {ExportWidth, ExportHeight}) {
        // Each side of an export lies between 100 and 10000 pixels.
        box->setRange(100, 10000);
        box->setSuffix(" px");
    }
    ExportWidth->setValue(1600);
    ExportHeight->setValue(1000);
    SavePng = new QPushButton("Save PNG...", this);
    SaveSvg = new QPushButton("Save SVG...", this);
    auto* bar = new QHBoxLayout;
    auto* exports = new QHBoxLayout;
    bar->addWidget(ViewBox);
    bar->addWidget(SunMoonTracks);
    bar->addWidget(OtherSources);
    bar->addWidget(PlanView);
    bar->addStretch(1);
    exports->addStretch(1);
    exports->addWidget(new QLabel("Export size", this));
    exports->addWidget(ExportWidth);
    exports->addWidget(new QLabel("x", this));
    exports->addWidget(ExportHeight);
    exports->addWidget(SavePng);
    exports->addWidget(SaveSvg);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setMenuBar(MenuBar);
    layout->addLayout(bar);
    layout->addWidget(Chart, 1);
    layout->addWidget(SessionLine);
    layout->addLayout(exports);
    resize(820, 540);

    // A new view is drawn from the kept scene; no new data is needed.
    connect(ViewBox, &QComboBox::currentIndexChanged, this, &TSkyChartForm::ViewChange);
    for (QCheckBox* box : {SunMoonTracks, OtherSources})
        connect(box, &QCheckBox::clicked, this, [this] {
            // The owner builds a scene with the new extras and sends it back through SetScene; the
            // form does not redraw by itself.
            if (OnExtrasChanged) OnExtrasChanged();
        });
    connect(PlanView, &QCheckBox::clicked, this, &TSkyChartForm::PlanViewClick);
    AskSessionFile = [this]() -> std::optional<QString> {
        const QString name = QFileDialog::getOpenFileName(
            this, "Open a session", QString(), "Sessions (*.session.toml);;TOML files (*.toml);;All files (*)", nullptr,
            QFileDialog::DontUseNativeDialog);
        if (name.isEmpty()) return std::nullopt;
        return name;
    };
    connect(SavePng, &QPushButton::clicked, this, &TSkyChartForm::SavePngClick);
    connect(SaveSvg, &QPushButton::clicked, this, &TSkyChartForm::SaveSvgClick);
    AskFileName = [this](const QString& filter) -> std::optional<QString> {
        const QString name = QFileDialog::getSaveFileName(this, "Save the sky chart", QString(),
                                                          filter, nullptr,
                                                          QFileDialog::DontUseNativeDialog);
        if (name.isEmpty()) return std::nullopt;
        return name;
    };
    ShowError = [this](const QString& text) { QMessageBox::warning(this, QString(), text); };
}

ChartView TSkyChartForm::View() const {
    return static_cast<ChartView>(ViewBox->currentData().toInt());
}

ChartExtras TSkyChartForm::Extras() const {
    ChartExtras extras;
    extras.SunMoonTracks = SunMoonTracks->isChecked();
    extras.OtherSources = OtherSources->isChecked();
    return extras;
}

void TSkyChartForm::SetScene(const ChartScene& scene) {
    scene_ = scene;
    // While the plan is shown a new scene is only kept; ShowChart shows it when the plan view is
    // left.
    if (PlanView->isChecked() && plan_) return;  // the plan is shown
    Chart->setToolTip(scene.Note);
    Chart->SetScene(scene_, View());
}

void TSkyChartForm::ShowChart() {
    const bool plan = PlanView->isChecked() && plan_;
    // The plan view ignores the view chooser and the extras, so they are disabled while it is
    // shown.
    for (QWidget* w : std::initializer_list<QWidget*>{ViewBox, SunMoonTracks, OtherSources})
        w->setEnabled(!plan);
    Chart->setToolTip(plan ? QString() : scene_.Note);
    if (plan) {
        Chart->SetPlan(plan_);
    } else {
        Chart->SetPlan(std::nullopt);
        Chart->SetScene(scene_, View());
    }
}

void TSkyChartForm::SetPlan(const std::optional<PlanScene>& plan) {
    // True only when a plan comes where there was none.
    const bool first = plan && !plan_;
    plan_ = plan;
    PlanView->setEnabled(plan_.has_value());
    // A plan replacing another keeps the box as the observer left it.
    if (first) PlanView->setChecked(true);  // a plan just made is shown
    // With no plan the box is cleared and disabled, and ShowChart brings the scene back.
    if (!plan_) PlanView->setChecked(false);
    ShowChart();
}

void TSkyChartForm::SetSessionState(const QString& line, bool planned, bool running,
                                    bool paused) {
    SessionLine->setText(line);
    SessionLine->setVisible(!line.isEmpty());
    // A non-empty line stands for an open session file, which can be planned again unless running.
    SessionPlan->setEnabled(!running && !line.isEmpty());
    SessionStart->setEnabled(planned && !running);
    SessionPause->setEnabled(running);
    // The one item pauses or resumes, its text following the state.
    SessionPause->setText(paused ? "&Resume" : "&Pause");
    SessionStop->setEnabled(running);
}

void TSkyChartForm::ViewChange() { ShowChart(); }
void TSkyChartForm::PlanViewClick() { ShowChart(); }

void TSkyChartForm::SavePngClick() { Export("PNG picture (*.png)"); }
void TSkyChartForm::SaveSvgClick() { Export("SVG drawing (*.svg)"); }

void TSkyChartForm::Export(const QString& filter) {
    const std::optional<QString> chosen = AskFileName(filter);
    if (!chosen) return;
    QString name = *chosen;
    const QString ending = filter.contains("svg") ? ".svg" : ".png";
    // The ending comes from the filter and is added when missing: "sky" saved as PNG becomes
    // "sky.png", while "SKY.PNG" is kept.
    if (!name.endsWith(ending, Qt::CaseInsensitive)) name += ending;
    // The export is whatever is shown, plan or scene in its present view, at the spin boxes' size.
    const bool plan = PlanView->isChecked() && plan_;
    if (auto error = plan ? ExportPlanView(name.toStdString(), ExportWidth->value(),
                                           ExportHeight->value(), *plan_)
                          : ExportSkyChart(name.toStdString(), ExportWidth->value(),
                                           ExportHeight->value(), scene_, View()))
        ShowError("The chart could not be saved:\n" + QString::fromStdString(error->Text));
}
