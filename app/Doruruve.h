// The main window: readouts, selection menus, chart and time-step table.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cmath>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Follower.h"
#include "PlanView.h"
#include "SessionDriver.h"
#include "ObservationState.h"
#include "ProblemList.h"
#include "RadioPanel.h"
#include "StationServer.h"
#include "Readouts.h"
#include "SkyChart.h"
#include "SkyChartForm.h"
#include "Station.h"
#include "Unit2.h"

// The chart's paint box: shows the chart's image on every repaint; a
// double click asks for the large sky chart.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);
    kelvo::SkyChart& chart() { return chart_; }
    kelvo::Canvas& canvas() { return chart_.canvas(); }
    // The rotator's reported direction (azimuth, elevation in degrees) shown
    // over the chart, or none.
    void SetRotator(std::optional<QPointF> direction);
    std::optional<QPointF> Rotator() const { return rotator_; }

signals:
    void DoubleClick();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    kelvo::SkyChart chart_;
    std::optional<QPointF> rotator_;
};

// A list box whose click, as the old toolkit's, is a mouse click on an item
// (also on the item already selected) or a key that moves the selection.
class TListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent);

signals:
    void Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A label whose box follows its text, as the old toolkit's labels did.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(const QString& text, QWidget* parent, int left, int top, int width, int height);
    void SetCaption(const QString& text);
    void SetFontColor(QColor color);
};

// The file save dialog's settings and the prompt behind it. Prompt returns
// the name the user chose (nothing when cancelled); tests replace it.
struct TSaveDialog {
    QString Title;
    QString FileName = "GRB4711";
    QString DefaultExt = "bmp";
    QString Filter = "Windows Bitmap (*.bmp)|*.bmp";
    std::function<std::optional<QString>(const TSaveDialog&)> Prompt;
    // Shows the prompt; on OK stores the chosen name, with DefaultExt added
    // when it has no extension, and returns true.
    bool Execute();
};

class TForm1 : public QWidget, public TManualTarget, public kelvo::ServerHost {
    Q_OBJECT
    // The tests' way in (tests/WindowFixture.h).
    friend struct TForm1Access;

public:
    // Reads kelvo.cfg, horizon.prn and (on every planet request) the terms
    // files where locations finds them: by default the working directory and,
    // for an installed program, the configuration and share/kelvo folders.
    explicit TForm1(kelvo::FileLocations locations = kelvo::ProgramLocations(),
                    QWidget* parent = nullptr);

private slots:
    void Timer1Timer();
    void Button1Click();
    void Button3Click();
    void Button6Click();
    void Button5Click();
    void Button7Click();
    void AboutButtonClick();
    void BitBtn2Click();
    void BitBtn1Click();
    void HorizontClick();
    void GeostatClick();
    void OfDateClick();
    void FollowClick();
    void StopClick();
    void ParkClick();
    void GoToClick();
    void ReconnectClick();
    void ListBox1Click();
    void PaintBox1DblClick();
    void UTClick();
    void MEZClick();
    void MESZClick();
    void SystemClick();
    void SunClick();
    void MerkurClick();
    void VenusClick();
    void EarthClick();
    void MarsClick();
    void JupiterClick();
    void SaturnClick();
    void UranusClick();
    void NeptunClick();
    void PlutoClick();
    void MoonClick();
    void CassA1Click();
    void CygnusA1Click();
    void TaurusA1Click();
    void VirgoA1Click();
    void SagittariusA1Click();
    void OrionM421Click();
    void FixstarClick();
    void INC1h1Click();
    void INC301Click();
    void INC101Click();
    void INC61Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The manual dialog's changes (TManualTarget).
    void ManualRa(double radians) override;
    void ManualDec(double radians) override;
    void ManualName(const std::string& latin1) override;
    void ManualRestore() override;

    // The station's files as read, and the shared state within.
    kelvo::Station station_;
    kelvo::ObservationState& State = station_.State;
    // The clock seam: every reading of the local clock goes through here.
    std::function<kelvo::ClockReading()> Clock = kelvo::ReadLocalClock;
    // How a message box and the beep reach the user; tests replace them.
    std::function<void(const QString&)> ShowMessage;
    std::function<void()> Beep;

    // Controls, named as in the layout.
    TLabel* Label1;  // date readout "Date: dd-mm-yyyy"
    TLabel* Label2;  // local clock time "Local time: hh:mm:ss"
    TLabel* Label3;  // local sidereal time "LST= ..."
    TLabel* Label5;  // Greenwich sidereal time "GHA= ..."
    TLabel* Label4;  // azimuth/elevation readout "AZI=...; ELE=..." (green visible, red not)
    TLabel* Label6;  // right ascension/declination readout "RA =...; DEC=..."
    TLabel* Label7;  // Julian Date "JD =..."
    TLabel* Label8;  // truncated Julian Date and seconds of the day "TJD=... D=...s"
    TLabel* Label9;  // site name "Location: ..."
    TLabel* Label10;  // the day's rise, transit and set under the chart and the table
    TLabel* Label11;  // the rotator's state and reported position, under Track
    QPushButton* Button1;      // time-zone button: opens the TimeZone menu, shows the zone
    QPushButton* Button3;      // source button: opens the Object menu, shows the source
    QPushButton* Button5;      // Redraw: the whole chart at once
    QPushButton* Button7;      // BMP: saves the window as a bitmap
    QPushButton* AboutButton;  // About: the about box
    QPushButton* Button6;      // Timestep: opens the Timeincrement menu
    QPushButton* BitBtn2;      // Help: the help window
    QPushButton* BitBtn1;      // Exit: closes the window and ends the program
    QCheckBox* Horizont;       // draw the horizon profile and test visibility against it
    QCheckBox* Geostat;        // draw the geostationary belt
    QCheckBox* OfDate;         // places of date (ERFA) instead of catalogue places
    QCheckBox* Follow;         // "Track": the rotator of rotator.cfg follows the source (off at
                               // start)
    QPushButton* StopButton;   // Stop (also Esc): the rotator stopped, Track cleared
    QPushButton* ParkButton;   // Park: to the park position of rotator.cfg
    QPushButton* GoToButton;   // Go to...: to a typed azimuth and elevation
    QMenu* RotatorMenu;        // Label11's menu: Reconnect now, Stop, Park, Go to...
    QAction* Reconnect;        // the next attempt at once
    TPaintBox* PaintBox1;      // the az/el chart, 189 x 111
    TListBox* ListBox1;        // the time-step table; a click rings the line's place
    QFrame *Bevel1, *Bevel2, *Bevel3, *Bevel5, *Bevel8, *Bevel4, *Bevel9;  // readout frames
    QFrame *Bevel10, *Bevel11;  // JD and TJD frames
    QFrame *Bevel6, *Bevel7;    // etched frames round the menu buttons and the tool buttons
    QTimer* Timer1;             // the update cycle, 10 ms ticks
    QMenu* TimeZone;            // UT, MEZ, MESZ, System
    QMenu* Object;              // the seventeen sources, "Fixstar = individual" and, with a
                                // sources.cat, the Catalogue submenu
    QMenu* Catalogue = nullptr;  // the entries of sources.cat
    QMenu* Timeincrement;       // table steps 60, 30, 12, 6 minutes
    QAction *UT, *MEZ, *MESZ;   // time-zone codes 0, -1, -2
    QAction* System;            // this computer's own zone at each reading
    QAction *Sun, *Merkur, *Venus, *Earth, *Mars, *Jupiter, *Saturn, *Uranus, *Neptun, *Pluto,
        *Moon;                  // planet driver (Moon: Moon driver)
    QAction *CassA1, *CygnusA1, *TaurusA1, *VirgoA1, *SagittariusA1, *OrionM421;  // radio sources
    QAction* Fixstar;           // opens the manual coordinates dialog
    QAction *INC1h1, *INC301, *INC101, *INC61;  // steps 60, 30, 12, 6 minutes
    TSaveDialog SaveDialog1;    // the BMP export's file prompt
    TProblemList* ProblemList;  // problems found in the station's files, beside the window
    TSkyChartForm* SkyChart = nullptr;  // the large sky chart, made on the first double click
    TRadioPanel* RadioPanel;    // the radio sky of the source, beside the window (F8)

    // The readers of the site files, through the station.
    void ReadHorizonFile();
    void ReadSiteConfiguration();
    // Chart drawing (ChartDrawing.cpp), drawn by the chart class.
    void DrawTrack();
    void DrawHorizonProfile();
    void DrawGeostationaryArc();
    void DrawEventMark(float elevation, float azimuth);

    // The object menu's sources: each action with its handler, in the order
    // of MenuSources; the menu is made from it, and a handler selects the
    // source of its own row.
    struct SourceMenuItem {
        QAction* TForm1::*Action;
        void (TForm1::*Click)();
    };
    static const std::array<SourceMenuItem, 17>& SourceMenu();
    void MakeSourceMenu();
    void SelectMenuSource(void (TForm1::*handler)());
    void SelectTimeZone(int code);
    void SelectStep(int minutes);
    void PopUp(QMenu* menu, QPushButton* button);
    QSize OuterSize() const;

    // The problems of the station's files as last read (and a zone that
    // differs from this computer's), in the order found.
    std::vector<kelvo::Problem> Problems() const;
    // Marks the location label and fills the problem list from the problems.
    void ShowProblems();
    void ShowProblemList();
    void MakeCatalogueMenu();
    // The radio panel (RadioPanel.cpp): shown or hidden, and filled once a
    // second while shown.
    void ToggleRadioPanel();
    // The HTTP server (ServerControls.cpp): started and stopped from the
    // readouts' context menu; the window answers its requests.
    QAction* ServeAction = nullptr;
    std::unique_ptr<kelvo::StationServer> server_;
    void ToggleServer();
    kelvo::Json Status() override;
    std::optional<std::string> Order(const std::string& what, const kelvo::Json& body) override;
    kelvo::Json EventsOn(int year, int month, int day) override;
    kelvo::ChartScene Scene(const kelvo::ChartExtras& extras) override;
    const kelvo::ObservationState& Observed() const override { return State; }
    std::unique_ptr<kelvo::RangeRows> Rows(const kelvo::RangeAsk& ask) override;
    // The planning time (PlanningTime.cpp): the window computed for another
    // instant, its clock advancing from it; the line under the events
    // (Label12) says so, with UT and the hour angle at all times.
    TLabel* Label12 = nullptr;
    QPushButton* NowButton = nullptr;
    QAction* PlanningAction = nullptr;
    std::function<kelvo::ClockReading()> computerClock_;  // the clock while planning
    double planningOffsetDays_ = 0.0;
    bool Planning() const { return static_cast<bool>(computerClock_); }
    // Plans at clock reading at (none: back to now); the reason when refused
    // (following, a session running).
    std::optional<QString> SetPlanningTime(std::optional<kelvo::ClockReading> at);
    void PlanningClick();
    void ShowTimeLine(const kelvo::Readouts& r, const kelvo::ClockReading& clock);
    // The "what's up" window (PlanningTime.cpp): from the readouts' context
    // menu or F9, filled at the window's time; a double click selects.
    class TWhatsUpForm* WhatsUpForm = nullptr;
    void WhatsUpClick();
    void FillWhatsUp();
    void ChooseSource(const QString& name, bool fromCatalogue);
    // The catalogue entry's own flux of the source shown (none for the rest).
    std::optional<kelvo::OwnFlux> OwnFluxShown() const;
    kelvo::DayEventsMemo serverEvents_;  // the status's events of the day
    void ShowRadio(const kelvo::Place& place, const kelvo::ClockReading& clock);
    std::optional<kelvo::PlanetTerms> sunTerms_;  // the Sun's, loaded when first needed
    kelvo::Place lastPlace_;                     // the source's at the last update
    bool shownOnce_ = false;
    int shownDate_ = 0;  // yyyymmdd of the clock at the last update
    // For the sky chart: the event rings since the last full redraw, and
    // the texts of the last update.
    std::vector<QPointF> events_;
    QString shownDateText_, shownZoneText_, shownGalactic_;
    void UpdateSkyChart();
    // Following (RotatorControls.cpp): the follower of the rotator.cfg read
    // when Track, Stop, Park or Go to was last used (kept while the settings
    // stay the same), its state shown once a second.
    std::unique_ptr<kelvo::RotatorFollower> follower_;
    std::vector<std::future<void>> retiring_;  // old followers ending (RetireFollower)
    kelvo::RotatorConfig followerConfig_;
    std::vector<kelvo::Problem> rotatorProblems_;  // of rotator.cfg when last read
    std::pair<double, double> target_{std::nan(""), std::nan("")};  // the source's az, el now
    double targetUt_ = 0.0;                                        // and its instant (UT)
    // What the follower's path was made for.
    struct PathKey {
        kelvo::Source Source;
        kelvo::Site Site;
        bool OfDate;
        bool operator==(const PathKey& o) const {
            return Source.Kind == o.Source.Kind && Source.Planet == o.Source.Planet &&
                   Source.RaRad == o.Source.RaRad && Source.DecRad == o.Source.DecRad &&
                   Site.LongitudeWestDeg == o.Site.LongitudeWestDeg &&
                   Site.LatitudeDeg == o.Site.LatitudeDeg && Site.HeightM == o.Site.HeightM &&
                   OfDate == o.OfDate;
        }
    };
    std::optional<PathKey> pathFor_;
    // An observing session (SessionMenu.cpp), run through the follower; its
    // menu in the sky chart window.
    kelvo::SessionDriver session_;
    std::vector<kelvo::Problem> sessionProblems_;  // of the session file when last planned
    std::optional<kelvo::PlanScene> sessionScene_;
    QString sessionRefusal_;  // why the session did not start
    long long sessionSecond_ = 0;  // the second of UT the session was last ticked
    kelvo::PlanContext SessionContext(double ut) const;
    void SessionOrderGiven(SessionOrder order);
    void ShowSessionPlan(double ut);
    void TickSession(double ut);
    void ShowSession(double ut);
    void EndSession();
    void MakeRotatorControls();
    void RetireFollower();
    bool EnsureFollower(const QString& what);
    void UpdateRotatorPath();
    void AimRotator(const kelvo::Place& place);
    void ShowRotator();
    bool RefuseFollowingOnZone();
    QString followRefusal_;  // why following was refused, until Track is ticked again
    // The "what's up" list being computed off the window's thread (about
    // 0.1 ms a source: seconds for a large catalogue); a newer request, or
    // the window's end, stops it. Last: stopped before the rest goes.
    unsigned whatsUpRequest_ = 0;
    std::jthread whatsUpWorker_;
};

// A push button at a place of the layout, reached by Tab.
QPushButton* Button(const QString& caption, QWidget* parent, int left, int top, int width,
                    int height);

// Set by SIGINT and SIGTERM: the update cycle closes the main window, which
// stops the rotator and ends the program.
extern volatile std::sig_atomic_t EndRequested;

// The windows, created once at start in this order.
extern TForm1* Form1;
