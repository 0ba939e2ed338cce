// The way of the tests and benchmarks into the main window, whose members
// are its own (TForm1 names this struct its friend).
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <functional>
#include <vector>

#include "Doruruve.h"

// Each member a test reads or drives, by the same name.
struct TForm1Access {
    // Holds a reference to the window. Every other member aliases one of the window's members or
    // forwards a call, so reads and writes reach the window directly.
    explicit TForm1Access(TForm1& form) : Form(form) {}
    // Form must stay the first member: the reference members below are initialised from it in
    // declaration order.
    TForm1& Form;
    kelvo::ObservationState& State = Form.State;
    std::function<kelvo::ClockReading()>& Clock = Form.Clock;
    std::function<void(const QString&)>& ShowMessage = Form.ShowMessage;
    std::function<void()>& Beep = Form.Beep;
    // These are references to the window's pointers, not copies, so a test sees the current
    // widgets and writing through one replaces the window's pointer.
    TLabel *&Label1 = Form.Label1, *&Label2 = Form.Label2, *&Label3 = Form.Label3,
           *&Label4 = Form.Label4, *&Label5 = Form.Label5, *&Label6 = Form.Label6,
           *&Label7 = Form.Label7, *&Label8 = Form.Label8, *&Label9 = Form.Label9,
           *&Label11 = Form.Label11, *&Label12 = Form.Label12;
    TLabel*& Label10 = Form.Label10;
    QPushButton*& NowButton = Form.NowButton;
    void WhatsUpClick() { Form.WhatsUpClick(); }
    class TWhatsUpForm*& WhatsUpForm = Form.WhatsUpForm;
    std::optional<QString> SetPlanningTime(std::optional<kelvo::ClockReading> at) {
        return Form.SetPlanningTime(at);
    }
    QPushButton *&Button1 = Form.Button1, *&Button3 = Form.Button3, *&BitBtn1 = Form.BitBtn1;
    QPushButton *&StopButton = Form.StopButton, *&ParkButton = Form.ParkButton,
                *&GoToButton = Form.GoToButton;
    QMenu*& RotatorMenu = Form.RotatorMenu;
    QAction*& Reconnect = Form.Reconnect;
    QCheckBox *&Horizont = Form.Horizont, *&Geostat = Form.Geostat, *&OfDate = Form.OfDate,
              *&Follow = Form.Follow;
    TPaintBox*& PaintBox1 = Form.PaintBox1;
    TListBox*& ListBox1 = Form.ListBox1;
    QTimer*& Timer1 = Form.Timer1;
    QMenu *&TimeZone = Form.TimeZone, *&Object = Form.Object, *&Catalogue = Form.Catalogue;
    QAction *&MEZ = Form.MEZ, *&MESZ = Form.MESZ, *&System = Form.System, *&Sun = Form.Sun,
            *&Earth = Form.Earth, *&Jupiter = Form.Jupiter, *&Moon = Form.Moon,
            *&CygnusA1 = Form.CygnusA1, *&CassA1 = Form.CassA1, *&SagittariusA1 = Form.SagittariusA1,
            *&Merkur = Form.Merkur, *&INC101 = Form.INC101, *&INC61 = Form.INC61;
    TSaveDialog& SaveDialog1 = Form.SaveDialog1;
    TProblemList*& ProblemList = Form.ProblemList;
    TSkyChartForm*& SkyChart = Form.SkyChart;
    TRadioPanel*& RadioPanel = Form.RadioPanel;
    QAction*& ServeAction = Form.ServeAction;
    TReceiverWindow*& ReceiverWindow = Form.ReceiverWindow;
    // Both accessors dereference control_ without a check, so the window must already hold a
    // control.
    const kelvo::StationControl& Control() const { return *Form.control_; }
    // The control as the server and the buttons give it orders.
    kelvo::StationControl& Ordered() { return *Form.control_; }

    // Calls the timer's handler directly, so a test can advance the window one tick without
    // waiting for Timer1.
    void Timer1Timer() { Form.Timer1Timer(); }
    // Sessions without a rotator, on the window's clock.
    void DryRun() { Form.control_->SetDryRun(true); }
    void Button3Click() { Form.Button3Click(); }
    void Button5Click() { Form.Button5Click(); }
    void Button7Click() { Form.Button7Click(); }
    void AboutButtonClick() { Form.AboutButtonClick(); }
    void BitBtn2Click() { Form.BitBtn2Click(); }
    void FixstarClick() { Form.FixstarClick(); }
    // Returned by value, so the list is a snapshot that later window changes leave as it is.
    std::vector<kelvo::Problem> Problems() const { return Form.Problems(); }
    // The remaining members forward the window's widget calls unchanged.
    void show() { Form.show(); }
    bool isVisible() const { return Form.isVisible(); }
    QRect frameGeometry() const { return Form.frameGeometry(); }
    QString windowTitle() const { return Form.windowTitle(); }
    QSize size() const { return Form.size(); }
};

