// The main window's HTTP server: started and stopped from the readouts'
// context menu with station.toml's listen and token, the station's control
// as its host (what the window shows, the orders its buttons give).
#pragma once

#include <QAction>
#include <QObject>
#include <QWidget>
#include <memory>

#include "StationControl.h"
#include "StationServer.h"

class TServerSwitch : public QObject {
    Q_OBJECT
public:
    TServerSwitch(QWidget* form, kelvo::StationControl& control, const kelvo::ServerAccess& access);
    QAction* Action;  // "HTTP server" (checked while it serves, naming its address)
    void Toggle();

private:
    QWidget* form_;
    kelvo::ServerAccess access_;
    kelvo::ControlHost host_;
    std::unique_ptr<kelvo::StationServer> server_;
};
