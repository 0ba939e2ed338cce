// The receiver in the window, left running: the main window and its sky
// chart in a scratch station folder (the working directory's terms files),
// a session of one long track on rotctld's dummy, recording spectra from
// the simulated sky (driver=kelvosky) at RATE samples a second (10 MS/s
// unless a second argument says otherwise) for the given seconds (600
// unless the first says otherwise). Prints the receiver's counts as the
// session's log gives them (overflows, samples dropped), the integrations
// recorded, and the process's resident memory over the run. Exit status 1
// on any overflow or drop, or memory grown by more than 8 MB after the
// first minute.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "About.h"
#include "Constants.h"
#include "Doruruve.h"
#include "FormAccess.h"
#include "Help.h"
#include "Instants.h"
#include "Place.h"
#include "FreePort.h"
#include "ProcessUse.h"
#include "ScratchDir.h"
#include "SkyChartForm.h"
#include "Unit2.h"

using namespace kelvo;
using kelvo::testing::CpuSeconds;
using kelvo::testing::ResidentKb;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc > 1 ? std::max(90, std::atoi(argv[1])) : 600;
    const double rate = argc > 2 ? std::atof(argv[2]) : 10e6;
    ::setenv("TZ", "MEZ-1", 1);
    ::tzset();
    QApplication app(argc, argv);

    ScratchDir dir("kelvo-receiver-soak");
    const int port = kelvo::testing::FreePort();
    const std::string portText = std::to_string(port);
    const pid_t rotctld = fork();
    if (rotctld == 0) {
        execlp("rotctld", "rotctld", "-m", "1", "-T", "127.0.0.1", "-t", portText.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    WriteFile(dir.path() / "kelvo.cfg", "Soak\n250\n-15\n50\n-1\n");
    std::string horizon;
    for (int i = 0; i < 360; ++i) horizon += "0\n";
    WriteFile(dir.path() / "horizon.prn", horizon);
    for (const char* f : {"PLANETS.NDX", "PLANETS.DAT"})
        std::filesystem::copy_file(f, dir.path() / f);
    WriteFile(dir.path() / "rotator.cfg", "model = 2\ndevice = 127.0.0.1:" + std::to_string(port) + "\nperiod = 1\n");
    char station[300];
    std::snprintf(station, sizeof station,
                  "[receiver]\ndevice = \"driver=kelvosky,rotctld=127.0.0.1:%d\"\nsample_rate_hz = %.0f\n"
                  "channels = 4096\nintegration_s = 1\n",
                  port, rate);
    WriteFile(dir.path() / "station.toml", station);
    // A place 45 deg up in the south-east now, tracked from 20 s on.
    PlaceRequest r;
    r.Site = {-15.0, 50.0, 250.0};
    r.Source.Kind = SourceKind::Fixstar;
    const double now = UtNow(), lst = PlaceAtUt(r, now).LstRad / DegToRad;
    char session[400];
    std::snprintf(session, sizeof session,
                  "[defaults]\nsun_avoidance = 0\n[[observation]]\nname = \"soak\"\nra = %.4f\ndec = 10\n"
                  "earliest = \"%sZ\"\nlatest = \"%sZ\"\nduration = %d\n",
                  std::fmod(lst - 20.0 + 360.0, 360.0), IsoText(now + 20.0 / 86400.0).substr(0, 19).c_str(),
                  IsoText(now + 1.0 / 24).substr(0, 19).c_str(), seconds);
    WriteFile(dir.path() / "soak.session.toml", session);

    TForm1 form(InFolder(dir.path().string()));
    Form1 = &form;
    TAboutBox about(&form);
    AboutBox = &about;
    THelpForm help;
    HelpForm = &help;
    TManual manual(&form, &form);
    Manual = &manual;
    form.show();
    TForm1Access access(form);
    QTest::mouseDClick(access.PaintBox1, Qt::LeftButton);  // the sky chart, where sessions are run
    TSkyChartForm* chart = access.SkyChart;
    if (!chart) {
        std::fprintf(stderr, "receiver_soak: no sky chart window\n");
        return 2;
    }
    chart->AskSessionFile = [&] { return QString::fromStdString((dir.path() / "soak.session.toml").string()); };
    chart->SessionOpen->trigger();
    chart->SessionStart->trigger();
    std::printf("%s\n", chart->SessionLine->text().toStdString().c_str());

    long firstMinuteKb = 0, mostKb = 0, lastKb = 0;
    double cpuFrom = 0.0;
    const auto start = std::chrono::steady_clock::now();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lastKb = ResidentKb();
        if (elapsed >= 80.0) {  // a minute after the session began recording
            if (!firstMinuteKb) {
                firstMinuteKb = lastKb;
                cpuFrom = CpuSeconds();
            }
            mostKb = std::max(mostKb, lastKb);
        }
        if (elapsed >= seconds + 30.0) app.quit();
    });
    sample.start(10000);
    app.exec();
    const double cpu = CpuSeconds() - cpuFrom;
    const std::string status = chart->SessionLine->text().toStdString();
    chart->SessionStop->trigger();

    // The log beside the session file: its receiver events, its records'
    // spectra.
    long long records = 0, spectra = 0;
    std::string last;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("soak.session-", 0) != 0 || !name.ends_with(".jsonl") || name.find("spectra") != std::string::npos)
            continue;
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_discarded()) continue;
            if (j.contains("event") && j["event"] == "receiver") last = j["text"];
            if (!j.contains("event")) ++records;
            if (j.contains("spectrum_index") && j["spectrum_index"].is_number()) ++spectra;
        }
    }
    std::printf("driver=kelvosky at %.1f MS/s, 4096 channels, %d s in the window: %lld records, %lld with a spectrum\n",
                rate / 1e6, seconds, records, spectra);
    std::printf("the receiver's last word: %s\n", last.empty() ? "(none: no overflow, no drop)" : last.c_str());
    std::printf("the session: %s\n", status.c_str());
    std::printf("resident memory: %.1f MB a minute in, %.1f MB at the end, %.1f MB at most\n",
                firstMinuteKb / 1024.0, lastKb / 1024.0, mostKb / 1024.0);
    std::printf("CPU: %.1f s in %d s = %.0f %% of one core\n", cpu, seconds - 50, 100.0 * cpu / (seconds - 50));
    const double grown = (mostKb - firstMinuteKb) / 1024.0;
    const bool clean = last.empty() || last.rfind("0 overflows, 0 samples dropped", 0) == 0;
    const bool flat = grown <= 8.0;
    std::printf("%s, memory %s (%+.1f MB after the first minute)\n", clean ? "no overflow, no drop" : "OVERFLOWS OR DROPS",
                flat ? "flat" : "GROWS", grown);
    Manual = nullptr;
    HelpForm = nullptr;
    AboutBox = nullptr;
    Form1 = nullptr;
    kill(rotctld, SIGKILL);
    waitpid(rotctld, nullptr, 0);
    return clean && flat && spectra > 0 ? 0 : 1;
}
