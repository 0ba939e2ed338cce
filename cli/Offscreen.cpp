/*
 * Sets up Qt's offscreen platform unless QT_QPA_PLATFORM is already set and silences Qt's
 * messages. It creates a QGuiApplication that lives only for this call, then runs draw and returns
 * its problem.
 */
#include "Offscreen.h"

#include <QGuiApplication>

#include "VectorState.h"

namespace kelvo::cli {

std::optional<Problem> Offscreen(const std::function<std::optional<Problem>()>& draw) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static char name[] = "kelvo-ephem";
    int qtArgc = 1;
    char* qtArgv[] = {name, nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    ClearUpperVectorState();
    return draw();
}

}  // namespace kelvo::cli
