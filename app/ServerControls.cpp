/*
 * Starts and stops a StationServer from one checkable action: a trigger while a server exists
 * destroys it, otherwise settings are built from station.toml's access and a new server is
 * started. The action's check and text follow the outcome. The ControlHost wraps the station's
 * control and outlives each server made on it.
 */
#include "ServerControls.h"

#include <QMessageBox>

using namespace kelvo;

TServerSwitch::TServerSwitch(QWidget* form, StationControl& control, const ServerAccess& access)
    : QObject(form), form_(form), access_(access), host_(control) {
    Action = new QAction("HTTP server", form);
    Action->setCheckable(true);
    connect(Action, &QAction::triggered, this, &TServerSwitch::Toggle);
}

void TServerSwitch::Toggle() {
    if (server_) {
        // Destroying the server is its only stop; the check Qt flipped on the trigger is set back
        // explicitly.
        server_.reset();
        Action->setChecked(false);
        Action->setText("HTTP server");
        return;
    }
    ServerSettings settings;
    settings.Token = access_.Token;
    settings.AllowedHosts = access_.AllowedHosts;
    QString refusal;
    // An empty listen keeps ServerSettings' own address and port.
    if (!access_.Listen.empty()) {
        std::string why;
        if (const auto at = ParseListen(access_.Listen, why)) {
            settings.Address = at->first;
            settings.Port = at->second;
        } else {
            refusal = "station.toml: listen " + QString::fromStdString(why);
        }
    }
    std::string warning;
    if (refusal.isEmpty()) {
        server_ = std::make_unique<StationServer>(host_, settings);
        if (const std::optional<Problem> why = server_->Start(warning)) {
            refusal = QString::fromStdString(Describe(*why));
            // The failed server is dropped so the next trigger starts afresh instead of stopping.
            server_.reset();
        }
    }
    if (!refusal.isEmpty()) {
        Action->setChecked(false);
        QMessageBox::warning(form_, "HTTP server", "The server does not start: " + refusal);
        return;
    }
    Action->setChecked(true);
    Action->setText(QString("HTTP server on http://%1:%2/")
                        .arg(settings.Address.toString())
                        .arg(server_->Port()));
    // A warning is shown with the server running; it does not stop it.
    if (!warning.empty()) QMessageBox::warning(form_, "HTTP server", QString::fromStdString(warning));
}
