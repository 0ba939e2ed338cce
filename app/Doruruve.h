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
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Controls.h"
#include "ObservationState.h"
#include "PlanningTime.h"
#include "ProblemList.h"
#include "RadioPanel.h"
#include "ReceiverWindow.h"
#include "Readouts.h"
#include "RotatorControls.h"
#include "ServerControls.h"
#include "SessionMenu.h"
#include "SkyChart.h"
#include "SkyChartForm.h"
#include "Station.h"
#include "StationControl.h"
#include "Unit2.h"

class TForm1 : public QWidget, public TManualTarget {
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
    TReceiverWindow* ReceiverWindow = nullptr;  // the receiver's data live (F10)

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
    QSize LeastClientSize() const;

    // The problems of the station's files as last read (and a zone that
    // differs from this computer's), in the order found.
    std::vector<kelvo::Problem> Problems() const;
    // Marks the location label and fills the problem list from the problems.
    void ShowProblems();
    void ShowProblemList();
    void MakeCatalogueMenu();
    // The radio panel: shown or hidden (F8), and filled once a second while
    // shown.
    void ToggleRadioPanel();
    void ToggleReceiverWindow();
    void PlaceBeside(QWidget* window);
    // The station's control: the rotator, the session, the orders and the
    // status, for the window's buttons and its HTTP server alike. Made
    // first, gone last.
    std::unique_ptr<kelvo::StationControl> control_;
    // The HTTP server: started and stopped from the readouts' context menu.
    TServerSwitch* Server = nullptr;
    QAction* ServeAction = nullptr;
    // The planning time: the window computed for another instant, its clock
    // advancing from it; the line under the events (Label12) says so, with
    // UT and the hour angle at all times.
    TPlanningTime* PlanningTime = nullptr;
    TLabel* Label12 = nullptr;
    QPushButton* NowButton = nullptr;
    QAction* PlanningAction = nullptr;
    bool Planning() const { return PlanningTime->Planning(); }
    std::optional<QString> SetPlanningTime(std::optional<kelvo::ClockReading> at) {
        return PlanningTime->Set(at);
    }
    // The "what's up" window: from the readouts' context menu or F9, filled
    // at the window's time; a double click selects.
    class TWhatsUpForm* WhatsUpForm = nullptr;
    void WhatsUpClick();
    void FillWhatsUp();
    void ChooseSource(const QString& name, bool fromCatalogue);
    kelvo::Place lastPlace_;                     // the source's at the last update
    bool shownOnce_ = false;
    int shownDate_ = 0;  // yyyymmdd of the clock at the last update
    // For the sky chart: the event rings since the last full redraw, and
    // the texts of the last update.
    std::vector<QPointF> events_;
    QString shownDateText_, shownZoneText_, shownGalactic_;
    void UpdateSkyChart();
    kelvo::ChartScene SkyScene(const kelvo::ChartExtras& extras);
    // The rotator's controls under Track (Stop, Park, Go to, the state).
    TRotatorControls* Rotator = nullptr;
    // An observing session: the sky chart window's Session menu.
    TSessionOrders* SessionOrders = nullptr;
};

// Set by SIGINT and SIGTERM: the update cycle closes the main window, which
// stops the rotator and ends the program.
extern volatile std::sig_atomic_t EndRequested;

// The windows, created once at start in this order.
extern TForm1* Form1;
