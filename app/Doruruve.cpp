#include "Doruruve.h"

#include <QFontMetrics>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QCloseEvent>
#include <QShowEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyle>
#include <cstdio>

#include <QBuffer>
#include <QPixmap>

#include "About.h"
#include "Catalogue.h"
#include "Events.h"
#include "RotatorLink.h"
#include "Track.h"
#include "WhatsUpForm.h"
#include "EphemerisConstants.h"
#include "VectorState.h"
#include "Fonts.h"
#include "ListDelegate.h"
#include "Help.h"
#include "Icon.h"
#include "Instants.h"
#include "SaidOnce.h"
#include "Sources.h"
#include "Text.h"
#include "Unit2.h"
#include "WindowSize.h"

TForm1* Form1 = nullptr;
volatile std::sig_atomic_t EndRequested = 0;

using namespace kelvo;
using C = EphemerisConstants;

namespace {

QFrame* Bevel(QWidget* parent, int left, int top, int width, int height, bool frameOnly) {
    auto* f = new QFrame(parent);
    f->setGeometry(left, top, width, height);
    if (frameOnly)
        f->setFrameStyle(QFrame::Box | QFrame::Sunken);  // an etched frame
    else
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f->setLineWidth(1);
    return f;
}

}  // namespace

namespace {

std::optional<QString> AskForFileName(const TSaveDialog& d) {
    QFileDialog dialog(nullptr, d.Title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(d.Filter.section('|', 0, 0));  // "Windows Bitmap (*.bmp)"
    dialog.setDefaultSuffix(d.DefaultExt);
    dialog.selectFile(d.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TForm1::TForm1(FileLocations locations, QWidget* parent) : QWidget(parent) {
    station_.Where = std::move(locations);
    State.Terms.Directory = station_.Where.TermsFolder();
    // The terms loader's lines, on standard output when a problem starts or
    // changes (not 240 times a second while it lasts).
    State.Terms.Report = PrintWhenChanged(stdout);
    setWindowTitle("Brenlow Radioastronomy Group Tarnwick");
    setWindowIcon(ProgramIcon());
    setFont(WindowFont(10));
    // The station's control, on the window's clock (the planning time too).
    kelvo::ControlSetup setup;
    setup.Where = &station_;
    setup.State = &State;
    setup.Receiver = &station_.Receiver;
    setup.Clock = [this] { return Clock(); };
    setup.ReadRotator = [this] {
        RotatorConfigReading reading = station_.ReadRotator();
        AddModelProblem(reading, station_.Where.StationFile("rotator.cfg"));
        return reading;
    };
    setup.Warnings = [this] { return Problems(); };
    control_ = std::make_unique<StationControl>(setup);
    setAutoFillBackground(true);
    move(210, 156);

    // Frames first, so that they lie beneath the controls they surround.
    Bevel1 = Bevel(this, 7, 7, 143, 26, false);
    Bevel2 = Bevel(this, 163, 7, 202, 26, false);
    Bevel3 = Bevel(this, 163, 39, 202, 27, false);
    Bevel5 = Bevel(this, 163, 72, 202, 26, false);
    Bevel8 = Bevel(this, 163, 104, 202, 27, false);
    Bevel4 = Bevel(this, 163, 137, 202, 26, false);
    Bevel9 = Bevel(this, 163, 169, 202, 124, false);
    Bevel10 = Bevel(this, 376, 8, 161, 25, false);
    Bevel11 = Bevel(this, 376, 40, 161, 25, false);
    Bevel6 = Bevel(this, 7, 39, 143, 85, true);
    Bevel7 = Bevel(this, 7, 130, 143, 163, true);

    const QFont readout = ReadoutFont();
    auto readoutLabel = [&](const char* text, int l, int t, int w, int h) {
        auto* label = new TLabel(text, this, l, t, w, h);
        label->setFont(readout);
        return label;
    };
    Label1 = readoutLabel("Datum", 13, 13, 35, 16);
    Label2 = readoutLabel("Lokalzeit", 169, 13, 63, 16);
    Label3 = readoutLabel("LST", 169, 46, 21, 16);
    Label5 = readoutLabel("GHA", 169, 78, 21, 16);
    Label4 = readoutLabel("AziEle", 169, 111, 42, 16);
    Label6 = readoutLabel("RA+DEC", 169, 143, 42, 16);
    Label7 = readoutLabel("Label7", 384, 16, 42, 16);
    Label8 = readoutLabel("Label8", 384, 48, 42, 16);
    Label9 = new TLabel("Location: ", this, 16, 104, 57, 16);
    Label9->setFont(WindowFont(13));
    Label10 = new TLabel("", this, 13, 296, 527, 15);
    Label10->setFont(WindowFont(11));

    // Under the events: UT, the hour angle and, while planning, the instant
    // planned, with Now to return to the clock.
    PlanningTime = new TPlanningTime(this, Clock, State, *control_, {Label1, Label2});
    PlanningTime->ShowMessage = [this](const QString& text) { ShowMessage(text); };
    Label12 = PlanningTime->Line;
    NowButton = PlanningTime->Now;
    PlanningAction = PlanningTime->Action;

    Button1 = Button("TimeZone", this, 13, 46, 131, 20);
    Button3 = Button("Object", this, 13, 74, 131, 20);
    AboutButton = Button("About", this, 13, 187, 53, 20);
    BitBtn2 = Button("&Help", this, 13, 239, 53, 20);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    BitBtn1 = Button("&Exit", this, 13, 267, 53, 20);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    Button5 = Button("Redraw", this, 13, 135, 53, 20);
    Button6 = Button("Timestep", this, 13, 215, 53, 20);
    ListBox1 = new TListBox(this);
    ListBox1->setGeometry(377, 72, 163, 221);
    ListBox1->setItemDelegate(new FixedHeightDelegate(13, ListBox1));
    ListBox1->setUniformItemSizes(true);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    Horizont = new QCheckBox("Horizont", this);
    Horizont->setGeometry(72, 137, 65, 13);
    Horizont->setChecked(true);
    Button7 = Button("BMP", this, 13, 163, 53, 20);
    Geostat = new QCheckBox("Geostat.", this);
    Geostat->setGeometry(72, 152, 97, 17);
    Geostat->setChecked(true);
    OfDate = new QCheckBox("Of date", this);
    OfDate->setGeometry(72, 170, 70, 17);
    OfDate->setToolTip("Places of date: precession, nutation, aberration and light deflection\n"
                       "(IAU 2006/2000A through ERFA), TT from the leap-second table.\n"
                       "Off: the catalogue places used as places of date.");

    Follow = new QCheckBox("Track", this);
    Follow->setGeometry(72, 188, 70, 17);
    Follow->setToolTip("The rotator of rotator.cfg follows the source (see the README);\n"
                      "off: the rotator is stopped.");
    Label11 = new TLabel("", this, 72, 207, 74, 15);
    Label11->setFont(WindowFont(11));

    PaintBox1 = new TPaintBox(this);
    PaintBox1->setGeometry(169, 176, 189, 111);
    PaintBox1->setToolTip("Double-click: the large sky chart");
    Rotator = new TRotatorControls(this, *control_, Follow, Label11, PaintBox1);
    Rotator->ShowMessage = [this](const QString& text) { ShowMessage(text); };
    Rotator->Ordered = [this] {
        ShowProblems();
        if (!control_->RotatorProblems().empty()) ShowProblemList();
        if (SessionOrders) SessionOrders->Show();
    };
    StopButton = Rotator->StopButton;
    ParkButton = Rotator->ParkButton;
    GoToButton = Rotator->GoToButton;
    RotatorMenu = Rotator->Menu;
    Reconnect = Rotator->Reconnect;
    SessionOrders = new TSessionOrders(this, *control_);
    SessionOrders->Chart = [this] { return SkyChart; };
    SessionOrders->RotatorFile = [this] { return station_.Where.StationFile("rotator.cfg"); };
    SessionOrders->ProblemsChanged = [this] {
        ShowProblems();
        if (!SessionOrders->Problems().empty()) ShowProblemList();
    };
    SessionOrders->RotatorRefused = [this](const Problem& why) {
        Rotator->Refused(why, "The session does not start");
    };

    // Tab order of the layout: Button1, Button3, About, Exit, Help, Redraw,
    // Timestep, list, Horizont, BMP, Geostat.
    QWidget* order[] = {Button1, Button3, AboutButton, BitBtn1, BitBtn2, Button5,
                        Button6, ListBox1, Horizont, Button7, Geostat, OfDate, Follow,
                        StopButton, ParkButton, GoToButton};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(AboutButton, &QPushButton::clicked, this, &TForm1::AboutButtonClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(Horizont, &QCheckBox::clicked, this, &TForm1::HorizontClick);
    connect(Geostat, &QCheckBox::clicked, this, &TForm1::GeostatClick);
    connect(OfDate, &QCheckBox::clicked, this, &TForm1::OfDateClick);
    connect(ListBox1, &TListBox::Click, this, &TForm1::ListBox1Click);
    connect(PaintBox1, &TPaintBox::DoubleClick, this, &TForm1::PaintBox1DblClick);

    // Pop-up menus.
    TimeZone = new QMenu(this);
    UT = TimeZone->addAction("UT", this, &TForm1::UTClick);
    MEZ = TimeZone->addAction("MEZ", this, &TForm1::MEZClick);
    MESZ = TimeZone->addAction("MESZ", this, &TForm1::MESZClick);
    System = TimeZone->addAction("System", this, &TForm1::SystemClick);
    Object = new QMenu(this);
    MakeSourceMenu();
    Fixstar = Object->addAction("Fixstar = individual", this, &TForm1::FixstarClick);
    Timeincrement = new QMenu(this);
    INC1h1 = Timeincrement->addAction("INC 1h", this, &TForm1::INC1h1Click);
    INC301 = Timeincrement->addAction("INC 30'", this, &TForm1::INC301Click);
    INC101 = Timeincrement->addAction("INC 12'", this, &TForm1::INC101Click);
    INC61 = Timeincrement->addAction("INC 6'", this, &TForm1::INC61Click);

    SaveDialog1.Prompt = AskForFileName;
    ShowMessage = [this](const QString& text) { QMessageBox::warning(this, QString(), text); };
    Beep = [] { QApplication::beep(); };

    ProblemList = new TProblemList(this);
    RadioPanel = new TRadioPanel(this);
    connect(RadioPanel, &TRadioPanel::Changed, this,
            [this] { RadioPanel->Show(lastPlace_, Clock(), *control_); });
    auto* radioKey = new QShortcut(QKeySequence(Qt::Key_F8), this);
    connect(radioKey, &QShortcut::activated, this, &TForm1::ToggleRadioPanel);
    for (QWidget* readout : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(Label6)}) {
        readout->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* action = new QAction("Radio panel (F8)", readout);
        connect(action, &QAction::triggered, this, &TForm1::ToggleRadioPanel);
        readout->addAction(action);
    }
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Label12)}) {
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
        w->addAction(PlanningAction);
    }
    Label4->addAction(PlanningAction);
    Label6->addAction(PlanningAction);
    // A window of the readouts' context menus, with its function key.
    auto readoutEntry = [this](const QString& text, Qt::Key key, void (TForm1::*open)()) {
        auto* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, open);
        Label4->addAction(action);
        Label6->addAction(action);
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, open);
    };
    readoutEntry("What's up... (F9)", Qt::Key_F9, &TForm1::WhatsUpClick);
    ReceiverWindow = new TReceiverWindow(*control_, this);
    readoutEntry("Receiver... (F10)", Qt::Key_F10, &TForm1::ToggleReceiverWindow);
    station_.ReadSettings();
    Server = new TServerSwitch(this, *control_, station_.Server);
    ServeAction = Server->Action;
    Label4->addAction(ServeAction);
    Label6->addAction(ServeAction);
    RadioPanel->SetLine(station_.Receiver.RestFrequencyMhz, station_.Receiver.VlsrKms);
    station_.ReadCatalogue();
    MakeCatalogueMenu();
    station_.ReadEarthOrientation();
    ReadHorizonFile();
    ResizeOuter(this, OuterSize(), LeastClientSize());
    ReadSiteConfiguration();
    // [receiver] open_at_start: the receiver started and its window shown
    // beside this one once this one is up.
    if (station_.ReceiverAtStart && station_.Device)
        QTimer::singleShot(0, this, [this] {
            PlaceBeside(ReceiverWindow);
            ReceiverWindow->ShowStarted();
        });

    Timer1 = new QTimer(this);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->setInterval(10);
    Timer1->start();
}

// The outer size (frame included) is ListBox1's right edge + 20 by its
// bottom edge + 40, and the time line under the events: 560 x 353 (see
// WindowSize.h for how the frame is taken off).
QSize TForm1::OuterSize() const {
    return QSize(ListBox1->x() + ListBox1->width() + 20,
                 ListBox1->y() + ListBox1->height() + 40 + 20);
}

// The time line and the Now button under the events stay inside whatever
// frame the window manager draws.
QSize TForm1::LeastClientSize() const {
    const QRect lowest = PlanningTime->Line->geometry() | PlanningTime->Now->geometry();
    return QSize(lowest.right() + 1 + 4, lowest.bottom() + 1 + 4);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) return;  // later the user's size stands
    shownOnce_ = true;
    ResizeOuterOnShow(this, OuterSize(), LeastClientSize());
    if (ProblemList->ListBox1->count() > 0) ShowProblemList();
    // A station that describes its receiver wants the radio panel.
    if (station_.Where.HasStationFile("station.toml")) ToggleRadioPanel();
}

// The problem list beside the main window, below it; shown without taking
// the focus.
void TForm1::ShowProblemList() {
    if (!isVisible() || ProblemList->isVisible()) return;
    ProblemList->setAttribute(Qt::WA_ShowWithoutActivating);
    ProblemList->move(frameGeometry().left(), frameGeometry().bottom() + 8);
    ProblemList->show();
}

// Closing the main window, by Exit or by its own close control, ends the
// program, also while the help window is open beside it.
void TForm1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    control_->Close();  // the rotator stopped before the program ends
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------
// Site files

void TForm1::ReadHorizonFile() {
    station_.ReadHorizon();
    ShowProblems();
}

namespace {
// The room of the location's line: from its start to the readouts' column.
constexpr int kLocationWidth = 169 - 16 - 6;
}  // namespace

void TForm1::ReadSiteConfiguration() {
    station_.SaidRecord = SaidRecordPath();
    station_.ReadSite(true);
    if (OfDate) OfDate->setChecked(State.OfDate);
    // A long name shortened to end before the readouts (its whole text in
    // the tooltip).
    const QString full = QString::fromLatin1("Location: ") + QString::fromStdString(NameAsUtf8(State.SiteName));
    Label9->SetCaption(QFontMetrics(Label9->font()).elidedText(full, Qt::ElideRight, kLocationWidth));
    ShowProblems();
}

std::vector<Problem> TForm1::Problems() const {
    std::vector<Problem> all = station_.Problems();
    const std::vector<Problem>& rotator = control_->RotatorProblems();
    all.insert(all.end(), rotator.begin(), rotator.end());
    if (SessionOrders)
        all.insert(all.end(), SessionOrders->Problems().begin(), SessionOrders->Problems().end());
    if (const std::optional<Problem>& failed = control_->Session().LogProblem())
        all.push_back(*failed);
    return all;
}

// The catalogue's sources as a submenu after the eighteen entries of the
// object menu; they are fixed sources under their own names.
void TForm1::MakeCatalogueMenu() {
    if (station_.Catalogue.Entries.empty()) return;
    Catalogue = Object->addMenu("Catalogue");
    // A menu of a few hundred at most; What's up lists them all.
    constexpr std::size_t kInMenu = 300;
    const std::size_t count = station_.Catalogue.Entries.size();
    for (std::size_t i = 0; i < std::min(count, kInMenu); ++i) {
        const CatalogueEntry& e = station_.Catalogue.Entries[i];
        QString text = QString::fromStdString(e.Name);
        if (!e.Note.empty()) text += "  (" + QString::fromStdString(e.Note) + ")";
        text.replace('&', "&&");  // no accelerators in names
        Catalogue->addAction(text, this, [this, &e] { SelectCatalogueEntry(State, e); });
    }
    if (count > kInMenu) {
        Catalogue->addSeparator();
        Catalogue->addAction(QString("%1 more: What's up (F9) lists them all").arg(count - kInMenu),
                             this, &TForm1::WhatsUpClick);
    }
}

// Problems show in red on the location label, with the list as its tooltip
// and in the problem window; nothing waits for the observer.
void TForm1::ShowProblems() {
    QStringList lines;
    for (const Problem& p : Problems()) lines << QString::fromStdString(Describe(p));
    ProblemList->SetProblems(lines);
    const QString name = QString::fromLatin1("Location: ") + QString::fromStdString(NameAsUtf8(State.SiteName));
    const QString file =
        (Label9->text() != name ? name + "\n" : QString()) + "Site file: " + QString::fromStdString(station_.SiteFile) + "\nSite: " +
        QString::fromLatin1(
            FormatSite(State.SiteLongitude, State.SiteLatitude, State.SiteHeight).c_str());
    // Red for the site files' problems alone (kelvo.cfg, horizon.prn): the
    // others are the list's.
    QStringList site;
    for (const std::vector<Problem>* of : {&station_.HorizonProblems, &station_.SiteProblems})
        for (const Problem& p : *of) site << QString::fromStdString(Describe(p));
    if (site.isEmpty()) {
        Label9->setPalette(palette());
        Label9->setToolTip(file);
        return;
    }
    Label9->SetFontColor(Qt::red);
    Label9->setToolTip(file + "\nProblems in the site files:\n" + site.join('\n'));
}

// ---------------------------------------------------------------------------
// Update cycle

// Every 90th tick of 10 ms (about once a second, with the event loop's own
// latency) reads the clock and updates the readouts; a new second of the
// clock also refreshes the chart.
void TForm1::Timer1Timer() {
    if (EndRequested) {  // Ctrl+C or SIGTERM
        EndRequested = 0;
        close();
        return;
    }
    ObservationState& s = State;
    if (s.TickCount == 90) {
        ClearUpperVectorState();  // the update computes
        s.TickCount = 0;
        const ClockReading clock = Clock();
        s.CurrentSecond = clock.Second;
        const Readouts r = UpdateReadouts(s, clock);
        Label1->SetCaption(QString::fromLatin1(r.Date));
        shownDateText_ = QString::fromLatin1(ChartInstantText(r));  // for the charts' titles
        shownZoneText_ = QString::fromLatin1(r.TimeZone);
        shownGalactic_ = r.Galactic.empty() ? QString()
                                            : "Galactic " + QString::fromLatin1(r.Galactic);
        Label2->SetCaption(QString::fromLatin1(r.LocalTime));
        PlanningTime->ShowLine(r, clock);
        Label3->SetCaption(QString::fromLatin1(r.Lst));
        Label5->SetCaption(QString::fromLatin1(r.Gha));
        Label4->SetCaption(QString::fromLatin1(r.AziEle));
        Label6->SetCaption(QString::fromLatin1(r.RaDec));
        // A place that could not be computed: the readouts say so, in red,
        // with the file and the problem as their tooltip.
        const QString problem = QString::fromStdString(r.Place.Status.Detail);
        if (Label4->toolTip() != problem) {
            Label4->setToolTip(problem);
            Label6->SetFontColor(r.Place.Status.Usable ? palette().color(QPalette::WindowText)
                                                       : Qt::red);
        }
        QStringList tips;
        if (!problem.isEmpty()) tips << problem;
        if (r.Place.Status.Usable && s.OfDate)
            tips << "RAnow, DEC: the topocentric apparent place of date (Of date ticked)"
                 << "UT1: " + QString::fromStdString(r.Ut1From);
        if (!r.Galactic.empty())
            tips << "Galactic " + QString::fromLatin1(r.Galactic) +
                        "\n(IAU 1958; the LSR correction added to a topocentric radial velocity "
                        "gives the LSR velocity)";
        const QString raDecTip = tips.join('\n');
        if (Label6->toolTip() != raDecTip) Label6->setToolTip(raDecTip);
        Label7->SetCaption(QString::fromLatin1(r.Jd));
        Label8->SetCaption(QString::fromLatin1(r.Tjd));
        // The station's second: the follower aimed, a session ticked.
        control_->Tick();
        Rotator->Show();
        SessionOrders->Show();
        lastPlace_ = r.Place;
        RadioPanel->Show(r.Place, clock, *control_);
        Button1->setText(QString::fromLatin1(r.TimeZone));
        Button3->setText(QString::fromLatin1(r.Source));
        // A new day (local midnight, or a clock set to another date): the
        // track and the table are the new day's.
        const int date = clock.Year * 10000 + clock.Month * 100 + clock.Day;
        if (date != shownDate_) {
            shownDate_ = date;
            s.RedrawPending = true;
        }
        if (s.CurrentSecond != s.LastSecond) {
            s.LastSecond = s.CurrentSecond;
            if (s.RedrawPending) {
                Button5Click();
                s.RedrawPending = false;
            } else {
                DrawTrack();
            }
        }
    }
    ++s.TickCount;
}

// ---------------------------------------------------------------------------
// Buttons and menus

void TForm1::PopUp(QMenu* menu, QPushButton* button) {
    const QRect outer = frameGeometry();
    menu->popup(QPoint(outer.left() + button->x() + button->width(), outer.top() + button->y()));
}

void TForm1::Button1Click() { PopUp(TimeZone, Button1); }
void TForm1::Button3Click() { PopUp(Object, Button3); }
void TForm1::Button6Click() { PopUp(Timeincrement, Button6); }

void TForm1::AboutButtonClick() {
    if (AboutBox) AboutBox->exec();
}

void TForm1::BitBtn2Click() {
    if (!HelpForm) return;
    HelpForm->show();
    HelpForm->raise();
    HelpForm->activateWindow();
}

void TForm1::BitBtn1Click() { close(); }

void TForm1::SelectTimeZone(int code) {
    State.TimeZoneCode = code;
    State.SystemZone = false;
    State.RedrawPending = true;
}

void TForm1::SystemClick() {
    State.SystemZone = true;
    State.RedrawPending = true;
}
void TForm1::UTClick() { SelectTimeZone(0); }
void TForm1::MEZClick() { SelectTimeZone(-1); }
void TForm1::MESZClick() { SelectTimeZone(-2); }

// Object commands.
const std::array<TForm1::SourceMenuItem, 17>& TForm1::SourceMenu() {
    static const std::array<SourceMenuItem, 17> items = {{
        {&TForm1::Sun, &TForm1::SunClick},
        {&TForm1::Merkur, &TForm1::MerkurClick},
        {&TForm1::Venus, &TForm1::VenusClick},
        {&TForm1::Earth, &TForm1::EarthClick},
        {&TForm1::Mars, &TForm1::MarsClick},
        {&TForm1::Jupiter, &TForm1::JupiterClick},
        {&TForm1::Saturn, &TForm1::SaturnClick},
        {&TForm1::Uranus, &TForm1::UranusClick},
        {&TForm1::Neptun, &TForm1::NeptunClick},
        {&TForm1::Pluto, &TForm1::PlutoClick},
        {&TForm1::Moon, &TForm1::MoonClick},
        {&TForm1::CassA1, &TForm1::CassA1Click},
        {&TForm1::CygnusA1, &TForm1::CygnusA1Click},
        {&TForm1::TaurusA1, &TForm1::TaurusA1Click},
        {&TForm1::VirgoA1, &TForm1::VirgoA1Click},
        {&TForm1::SagittariusA1, &TForm1::SagittariusA1Click},
        {&TForm1::OrionM421, &TForm1::OrionM421Click},
    }};
    static_assert(items.size() == std::size(MenuSources));
    return items;
}

void TForm1::MakeSourceMenu() {
    const auto& items = SourceMenu();
    for (std::size_t i = 0; i < items.size(); ++i)
        this->*items[i].Action = Object->addAction(MenuSources[i].Caption, this, items[i].Click);
}

void TForm1::SelectMenuSource(void (TForm1::*handler)()) {
    const auto& items = SourceMenu();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].Click == handler) SelectSource(State, MenuSources[i]);
}

void TForm1::SunClick() { SelectMenuSource(&TForm1::SunClick); }
void TForm1::MerkurClick() { SelectMenuSource(&TForm1::MerkurClick); }
void TForm1::VenusClick() { SelectMenuSource(&TForm1::VenusClick); }
void TForm1::EarthClick() { SelectMenuSource(&TForm1::EarthClick); }
void TForm1::MarsClick() { SelectMenuSource(&TForm1::MarsClick); }
void TForm1::JupiterClick() { SelectMenuSource(&TForm1::JupiterClick); }
void TForm1::SaturnClick() { SelectMenuSource(&TForm1::SaturnClick); }
void TForm1::UranusClick() { SelectMenuSource(&TForm1::UranusClick); }
void TForm1::NeptunClick() { SelectMenuSource(&TForm1::NeptunClick); }
void TForm1::PlutoClick() { SelectMenuSource(&TForm1::PlutoClick); }
void TForm1::MoonClick() { SelectMenuSource(&TForm1::MoonClick); }
void TForm1::CassA1Click() { SelectMenuSource(&TForm1::CassA1Click); }
void TForm1::CygnusA1Click() { SelectMenuSource(&TForm1::CygnusA1Click); }
void TForm1::TaurusA1Click() { SelectMenuSource(&TForm1::TaurusA1Click); }
void TForm1::VirgoA1Click() { SelectMenuSource(&TForm1::VirgoA1Click); }
void TForm1::SagittariusA1Click() { SelectMenuSource(&TForm1::SagittariusA1Click); }
void TForm1::OrionM421Click() { SelectMenuSource(&TForm1::OrionM421Click); }

void TForm1::FixstarClick() {
    if (!Manual) return;
    char text[32];
    std::snprintf(text, sizeof text, "%6.3f", State.SourceRa / C::DegToRad);
    Manual->Edit1->setText(QString::fromLatin1(text));
    std::snprintf(text, sizeof text, "%6.3f", State.SourceDec / C::DegToRad);
    Manual->Edit2->setText(QString::fromLatin1(text));
    // A fixed source keeps its name; another source's name would name the
    // typed place wrongly: "individual" then, as on the command line.
    Manual->Edit3->setText(State.Kind == SourceKind::Fixstar ? QString::fromLatin1(State.SourceName)
                                                             : QString("individual"));
    Manual->setWindowTitle(Manual->Edit3->text());
    Manual->exec();
    State.Kind = SourceKind::Fixstar;
    State.RedrawPending = true;
}

void TForm1::ManualRa(double radians) { State.SourceRa = radians; }
void TForm1::ManualDec(double radians) { State.SourceDec = radians; }
void TForm1::ManualName(const std::string& latin1) { SetText(State.SourceName, latin1); }

void TForm1::ManualRestore() {
    ReadSiteConfiguration();
    repaint();
}

void TForm1::SelectStep(int minutes) {
    State.StepMinutes = minutes;
    State.RedrawPending = true;
}
void TForm1::INC1h1Click() { SelectStep(60); }
void TForm1::INC301Click() { SelectStep(30); }
void TForm1::INC101Click() { SelectStep(12); }
void TForm1::INC61Click() { SelectStep(6); }

void TForm1::HorizontClick() {
    State.ShowHorizon = !State.ShowHorizon;
    Horizont->setChecked(State.ShowHorizon);
    Button5Click();
}

void TForm1::OfDateClick() {
    State.OfDate = !State.OfDate;
    OfDate->setChecked(State.OfDate);
    Button5Click();
}

void TForm1::GeostatClick() {
    State.ShowGeostationary = !State.ShowGeostationary;
    Geostat->setChecked(State.ShowGeostationary);
    Button5Click();
}

// ---------------------------------------------------------------------------
// The chart's handlers: full redraw, track and table, the geostationary arc,
// the horizon profile, event marks and the bitmap export. The drawing itself
// is the chart class's.

namespace {

constexpr const char* kEventsTip =
    "Rise, transit (with its elevation) and set of the day, clock time:\n"
    "against the horizon profile when Horizont is ticked, else at\n"
    "elevation 0. Updated with the chart.";
const QColor kVisible(0, 128, 0);  // green
const QColor kHidden(255, 0, 0);   // red
}  // namespace

void TForm1::Button5Click() {
    events_.clear();
    PaintBox1->chart().Clear();
    DrawTrack();
    if (State.ShowGeostationary) DrawGeostationaryArc();
    if (State.ShowHorizon) DrawHorizonProfile();
    PaintBox1->update();
    const ClockReading clock = Clock();
    const DayEvents events = EventsOfDay(State, clock.Year, clock.Month, clock.Day);
    // A line longer than the window (a ragged horizon) ends in "..."; the
    // whole line is in the tooltip.
    const QString line = events.Usable ? QString::fromLatin1(EventsLine(events)) : QString();
    const QString shown = Label10->fontMetrics().elidedText(line, Qt::ElideRight, Label10->width());
    Label10->setText(shown);
    Label10->setToolTip((shown != line ? line + "\n\n" : QString()) + kEventsTip);
}

void TForm1::DrawHorizonProfile() { PaintBox1->chart().DrawHorizonProfile(State.Horizon); }

void TForm1::DrawTrack() {
    const std::vector<TrackPoint> points = ComputeTrack(State, Clock());
    if (State.RedrawPending) {
        ListBox1->setUpdatesEnabled(false);
        ListBox1->clear();
        for (const TrackPoint& p : points)
            if (p.Tabulated) ListBox1->addItem(QString::fromLatin1(p.Line));
        ListBox1->setUpdatesEnabled(true);
    }
    PaintBox1->chart().DrawTrack(points);
    // Green when the source is visible now, red when not (the present moment
    // is the last point of the pass).
    Label4->SetFontColor(!points.empty() && points.back().Visible ? kVisible : kHidden);
    PaintBox1->update();
    UpdateSkyChart();
}

// The large chart follows the small one: the same day, events and rotator.
void TForm1::UpdateSkyChart() {
    if (SkyChart && SkyChart->isVisible()) SkyChart->SetScene(SkyScene(SkyChart->Extras()));
}

// The large chart's scene: the window's day, its event rings since the last
// full redraw, the galactic note and the rotator's marker.
ChartScene TForm1::SkyScene(const ChartExtras& asked) {
    ChartExtras extras = asked;
    extras.FromCatalogue = &station_.Catalogue;
    ChartScene scene = DaySceneOf(State, Clock(), shownDateText_, shownZoneText_, extras);
    if (Planning()) {
        // Not the computer's clock: said beside the source's name, which a
        // narrow chart keeps.
        const QString marked = "PLANNING: " + scene.TitleSource;
        const qsizetype at = scene.Title.lastIndexOf(scene.TitleSource);
        if (at >= 0) scene.Title.replace(at, scene.TitleSource.size(), marked);
        scene.TitleSource = marked;
    }
    scene.Events = events_;
    scene.Note = shownGalactic_;
    scene.Rotator = PaintBox1->Rotator();
    return scene;
}

void TForm1::PaintBox1DblClick() {
    if (!SkyChart) {
        SkyChart = new TSkyChartForm(this);
        SkyChart->OnSession = [this](SessionOrder order) { SessionOrders->Order(order); };
        SkyChart->OnExtrasChanged = [this] { UpdateSkyChart(); };
        SkyChart->SetPlan(SessionOrders->Scene());
    }
    SkyChart->show();
    SkyChart->raise();
    SkyChart->activateWindow();
    DrawTrack();  // at once, not at the next second
}

void TForm1::DrawGeostationaryArc() {
    PaintBox1->chart().DrawGeostationaryArc(State.SiteHeight, State.SiteLatitude,
                                            State.SiteLongitude,
                                            State.ShowHorizon ? &State.Horizon : nullptr);
}

void TForm1::DrawEventMark(float elevation, float azimuth) {
    events_.emplace_back(azimuth, elevation);
    PaintBox1->chart().DrawEventMark(elevation, azimuth);
    PaintBox1->update();
}

void TForm1::ListBox1Click() {
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (!ListBox1->item(i)->isSelected()) continue;
        const std::string text = ListBox1->item(i)->text().toLatin1().toStdString();
        const auto a = static_cast<float>(ListNumber(text, TableAzimuthColumn, TableNumberWidth));
        const auto e = static_cast<float>(ListNumber(text, TableElevationColumn, TableNumberWidth));
        DrawEventMark(e, a);
    }
}

void TForm1::Button7Click() {
    // The window as the user sees it now, before the dialog opens.
    const QPixmap picture = grab(QRect(0, 0, width(), height()));
    SaveDialog1.Title = "Save Image as bmp-file";
    if (!SaveDialog1.Execute()) return;
    // Written to a temporary file in the same folder, every write and the
    // close checked, then renamed over the name: a full disk or any other
    // failure leaves no partial file and the old file as it was; a device or
    // a pipe at the name is left alone.
    QString error;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.toImage().save(&buffer, "BMP")) {
        error = "the picture could not be encoded";
    } else if (const std::optional<Problem> failed = kelvo::WriteFileReplacing(
                   SaveDialog1.FileName.toStdString(),
                   std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        error = QString::fromStdString(Describe(*failed));
    }
    if (!error.isEmpty()) {
        ShowMessage("Error: Bitmap saving\n" + error);
        return;
    }
    Beep();
}

// ---------------------------------------------------------------------------
// The radio panel and what's up

// The radio panel beside the window, filled once a second with the radio
// sky of the source (its place of date).
void TForm1::ToggleRadioPanel() {
    if (RadioPanel->isVisible()) {
        RadioPanel->hide();
        return;
    }
    RadioPanel->setAttribute(Qt::WA_ShowWithoutActivating);
    RadioPanel->move(frameGeometry().right() + 8, frameGeometry().top());
    RadioPanel->show();
    RadioPanel->Show(lastPlace_, Clock(), *control_);
}

// A window beside this one (below the radio panel when that is shown),
// made smaller down to its least size and moved in to stay on the screen.
void TForm1::PlaceBeside(QWidget* window) {
    QRect at(frameGeometry().right() + 8, frameGeometry().top(), window->width(), window->height());
    if (RadioPanel->isVisible()) at.moveTop(RadioPanel->frameGeometry().bottom() + 8);
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        at.setWidth(std::max(least.width(), std::min(at.width(), room.right() - at.left())));
        at.setHeight(std::max(least.height(), std::min(at.height(), room.bottom() - at.top())));
        if (at.right() > room.right()) at.moveRight(room.right());
        if (at.bottom() > room.bottom()) at.moveBottom(room.bottom());
        at.moveLeft(std::max(at.left(), room.left()));
        at.moveTop(std::max(at.top(), room.top()));
    }
    window->resize(at.size());
    window->move(at.topLeft());
}

void TForm1::ToggleReceiverWindow() {
    if (ReceiverWindow->isVisible()) {
        ReceiverWindow->hide();
        return;
    }
    ReceiverWindow->show();
    ReceiverWindow->raise();
    ReceiverWindow->Refresh();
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
    if (WhatsUpForm) WhatsUpForm->Fill(State, station_.Catalogue, Clock(), Planning());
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
