// kelvo-ephem run as a program, for the tests.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>

struct EphemRun {
    int status;
    QString out, err;
};

// Runs kelvo-ephem in folder (the working directory of this process stays)
// on a computer whose clock runs on MEZ (UT+1, as the fixture's kelvo.cfg),
// unless zone names another POSIX time zone.
inline EphemRun Ephem(const std::filesystem::path& folder, const QStringList& args,
                      const QString& zone = "MEZ-1") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", zone);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    p.start(KELVO_EPHEM, args);
    p.waitForFinished(55000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

