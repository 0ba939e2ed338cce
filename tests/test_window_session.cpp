// The window's observing session: the sky chart window's Session menu opens
// and plans a file (its plan view drawn, its problems in the list beside
// the main window), and runs it through the rotator's follower against
// rotctld: pause, resume, and the main window's Stop ending it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fstream>
#include <nlohmann/json.hpp>

#include "EphemRun.h"
#include "GoToDialog.h"

#include "Calendar.h"
#include "Constants.h"
#include "Instants.h"
#include "RotatorPeers.h"
#include "SkyChartForm.h"
#include "WindowFixture.h"

using namespace kelvo::testing;

namespace {

class SessionWindowTest : public WindowTest {
protected:
    // The clock on by seconds (minutes and hours carried).
    void Advance(int seconds) {
        const double jd = JulianDay({clock.Year, clock.Month,
                                     clock.Day + (clock.Hour + clock.Minute / 60.0 +
                                                  (clock.Second + seconds) / 3600.0) /
                                                     24.0});
        clock = ClockReadingOf(jd);
        Update();
    }
    // The instant of the clock, UT (the fixture's site is on MEZ).
    double Ut() const { return UtOfClock(State(), clock); }
    const ObservationState& State() const { return const_cast<SessionWindowTest*>(this)->form().State; }
    // A session file of a track of a place rising in the north-east now, some
    // 45 deg in azimuth and 40 in elevation: near where the dummy rotator
    // starts (0, 0) and clear of its stop at north.
    std::string TrackNow(int seconds) {
        PlaceRequest r;
        r.Site = {-15.0, 50.0, 500.0};
        r.Source.Kind = SourceKind::Fixstar;
        const double lst = PlaceAtUt(r, Ut()).LstRad / DegToRad;
        char text[400];
        std::snprintf(text, sizeof text,
                      "[defaults]\nsun_avoidance = 0\n[[observation]]\nname = \"north-east\"\n"
                      "ra = %.4f\ndec = 50\nearliest = \"%sZ\"\nlatest = \"%sZ\"\nduration = %d\n",
                      std::fmod(lst + 60.0, 360.0), IsoText(Ut()).substr(0, 19).c_str(),
                      IsoText(Ut() + 1.0 / 24).substr(0, 19).c_str(), seconds);
        return text;
    }
    TSkyChartForm* Chart() {
        if (!form().SkyChart) QTest::mouseDClick(form().PaintBox1, Qt::LeftButton);
        return form().SkyChart;
    }
    void Order(QAction* action) { action->trigger(); }
    QString Line() { return Chart()->SessionLine->text(); }
    bool WaitForLabel(const QString& prefix, double seconds = 10.0) {
        for (int i = 0; i < seconds * 10; ++i) {
            Advance(1);
            if (form().Label11->text().startsWith(prefix)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // rotator.cfg for rotctld at port, asked five times a second.
    void WriteRotator(int port) {
        Write("rotator.cfg", "model = 2\ndevice = 127.0.0.1:" + std::to_string(port) +
                                 "\nperiod = 0.2\n");
    }
    // The session log beside the session file whose name starts with prefix.
    std::string LogNamed(const std::string& prefix) {
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
        return "";
    }
    // The session line holding text within seconds (a second advanced at a time).
    bool WaitForLine(const QString& text, double seconds = 10.0) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (Line().contains(text)) return true;
            Advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return Line().contains(text);
    }
};

}  // namespace

TEST_F(SessionWindowTest, OpensAndPlansASessionAndListsItsProblems) {
    Open();
    Update();
    Write("night.toml", TrackNow(600));
    TSkyChartForm* chart = Chart();
    chart->AskSessionFile = [this] { return QString::fromStdString(File("night.toml").string()); };
    EXPECT_FALSE(chart->SessionStart->isEnabled());
    Order(chart->SessionOpen);
    EXPECT_TRUE(Line().startsWith("Session night.toml: planned; next north-east, track at "))
        << Line().toStdString();
    EXPECT_TRUE(chart->PlanView->isChecked());
    EXPECT_TRUE(chart->SessionStart->isEnabled());
    // The plan view is drawn: the first observation's orange curve.
    const QImage& image = chart->Chart->Image();
    int orange = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            orange += image.pixelColor(x, y) == QColor(255, 140, 0);
    EXPECT_GT(orange, 20);

    Write("night.toml", "[[observation]]\nsource = \"Atlantis\"\nduration = 60\n");
    Order(chart->SessionPlan);
    EXPECT_TRUE(Line().contains("problems (1, in the list")) << Line().toStdString();
    EXPECT_FALSE(chart->SessionStart->isEnabled());
    EXPECT_FALSE(chart->PlanView->isEnabled());
    QStringList listed;
    for (int i = 0; i < form().ProblemList->ListBox1->count(); ++i)
        listed << form().ProblemList->ListBox1->item(i)->text();
    EXPECT_TRUE(listed.join('\n').contains("night.toml line 1: observation 1 (Atlantis): unknown source"))
        << listed.join('\n').toStdString();
}

TEST_F(SessionWindowTest, RunsThroughTheFollowerPausesAndStopsOnTheMainWindowsStop) {
    const int port = FreePort();
    Rotctld daemon(port);
    WriteRotator(port);
    Open();
    Update();
    Write("night.toml", TrackNow(600));
    TSkyChartForm* chart = Chart();
    chart->AskSessionFile = [this] { return QString::fromStdString(File("night.toml").string()); };
    Order(chart->SessionOpen);
    Order(chart->SessionStart);
    EXPECT_TRUE(Line().contains("running")) << Line().toStdString();
    ASSERT_TRUE(WaitForLabel("on target", 30.0)) << form().Label11->text().toStdString() << form().Label11->toolTip().toStdString();
    // Recording once the rotator has settled on the target.
    EXPECT_TRUE(WaitForLine("now north-east, track until")) << Line().toStdString();
    EXPECT_FALSE(form().Follow->isChecked());

    Order(chart->SessionPause);
    EXPECT_TRUE(Line().contains("paused")) << Line().toStdString();
    EXPECT_EQ(chart->SessionPause->text(), "&Resume");
    ASSERT_TRUE(WaitForLabel("stopped"));
    Order(chart->SessionPause);
    ASSERT_TRUE(WaitForLabel("on target", 30.0)) << form().Label11->text().toStdString() << form().Label11->toolTip().toStdString();

    QTest::mouseClick(form().StopButton, Qt::LeftButton);
    EXPECT_TRUE(Line().contains(": done")) << Line().toStdString();
    ASSERT_TRUE(WaitForLabel("stopped"));
    // The log beside the session file: records, and the end.
    const std::string log = LogNamed("night-");
    ASSERT_FALSE(log.empty());
    std::ifstream in(log);
    std::string line, text;
    int records = 0;
    while (std::getline(in, line)) {
        ++records;
        text += line + "\n";
    }
    EXPECT_GT(records, 10);
    EXPECT_NE(text.find("\"event\":\"pause\""), std::string::npos);
    EXPECT_NE(text.find("\"event\":\"session end\",\"text\":\"stopped\""), std::string::npos);
}

// Stop with a record_stop that hangs: the rotator stops within a round or
// so and the window answers at once (the command is waited for, and ended
// at receiver_timeout, away from the event loop). The log holds only the
// session: nothing the rotator said before it, its first step stamped when
// it started.
TEST_F(SessionWindowTest, StopWithAHangingReceiverStopsTheRotatorAndLeavesTheWindowAnswering) {
    const int port = FreePort();
    Rotctld daemon(port);
    WriteRotator(port);
    Open();
    Update();
    // The rotator has things to say before the session: a Go to.
    QTimer::singleShot(50, [] {
        if (auto* dialog = qobject_cast<TGoTo*>(QApplication::activeModalWidget())) {
            dialog->Azimuth->setText("10");
            dialog->Elevation->setText("10");
            dialog->Go->click();
        }
    });
    QTest::mouseClick(form().GoToButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForLabel("at position", 30.0)) << form().Label11->text().toStdString();
    std::string session = TrackNow(600);
    session.replace(session.find("[defaults]\n"), 11,
                    "[defaults]\nrecord_stop = \"sleep 60\"\nreceiver_timeout = 3\n");
    Write("hang.toml", session);
    TSkyChartForm* chart = Chart();
    chart->AskSessionFile = [this] { return QString::fromStdString(File("hang.toml").string()); };
    Order(chart->SessionOpen);
    const double startUt = Ut();
    Order(chart->SessionStart);
    ASSERT_TRUE(WaitForLine("now north-east, track until", 60.0)) << Line().toStdString();

    QElapsedTimer held;
    held.start();
    Order(chart->SessionStop);
    EXPECT_LT(held.elapsed(), 200) << "the event loop held for " << held.elapsed() << " ms";
    EXPECT_TRUE(Line().contains(": done")) << Line().toStdString();
    held.restart();
    // Stopped and let go ("off") on the follower's next round.
    bool halted = false;
    for (int i = 0; i < 20 && !halted; ++i) {
        QCoreApplication::processEvents();
        Advance(0);
        const QString state = form().Label11->text();
        halted = state.startsWith("off") || state.startsWith("stopped");
        if (!halted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(halted) << form().Label11->text().toStdString();
    EXPECT_LT(held.elapsed(), 1000);
    // The window answers meanwhile: a click on Now goes through at once.
    held.restart();
    QTest::mouseClick(form().NowButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_LT(held.elapsed(), 200);

    const std::string log = LogNamed("hang-");
    ASSERT_FALSE(log.empty());
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const nlohmann::json r = nlohmann::json::parse(line);
        // Every record of the session's own time (the first and the
        // observation's start included), none of the Go to before it.
        EXPECT_GE(r["ut"].get<std::string>(), IsoText(startUt).substr(0, 19)) << line;
        EXPECT_EQ(line.find("going to a=10"), std::string::npos) << line;
    }
}

namespace {

// The records of a log: one JSON object a line.
std::vector<nlohmann::json> Records(const std::filesystem::path& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

// Whether two records say the same: the same keys, the same texts and
// flags, numbers alike to 1e-6 (the instants reach each program by its own
// path: a typed time, a clock reading).
bool SameRecord(const nlohmann::json& a, const nlohmann::json& b, std::string& why) {
    if (a.size() != b.size()) {
        why = "keys differ";
        return false;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key())) {
            why = it.key() + " missing";
            return false;
        }
        const nlohmann::json& other = b.at(it.key());
        const bool alike = it->is_number() && other.is_number()
                               ? std::fabs(it->get<double>() - other.get<double>()) <= 1e-6
                               : *it == other;
        if (!alike) {
            why = it.key() + ": " + it->dump() + " against " + other.dump();
            return false;
        }
    }
    return true;
}

}  // namespace

// One session loop: the same session dry-run from the same instant gives the
// same log from kelvo-ephem --session, from kelvo-ephem --serve --session
// and from the window.
TEST_F(SessionWindowTest, OneSessionGivesOneLogFromEveryProgram) {
    // Two observations after the fixture's clock (20:13:07 UT), each after
    // an idle spell: a cross on Cas A, and a short track of Cyg A.
    Open();
    form().DryRun();
    const double start = Ut();
    auto at = [&](double seconds) { return IsoText(start + seconds / 86400.0).substr(0, 19) + "Z"; };
    Write("night.toml",
          "[defaults]\nsun_avoidance = 0\n"
          "[[observation]]\nsource = \"Cas A\"\npattern = \"cross\"\nspan = 2\npoints = 3\n"
          "dwell = 5\nstart = \"" + at(420) + "\"\nend = \"" + at(510) + "\"\n"
          "[[observation]]\nsource = \"Cyg A\"\nstart = \"" + at(900) + "\"\nend = \"" +
          at(930) + "\"\n");
    const QString when = QString::fromStdString(at(0));

    const EphemRun cli = Ephem(dir_.path(), {"--session", "night.toml", "--dry-run", "--at", when,
                                             "--speed", "100000", "--log", "cli.jsonl"});
    ASSERT_EQ(cli.status, 0) << cli.err.toStdString();
    const EphemRun served =
        Ephem(dir_.path(), {"--serve", "127.0.0.1:0", "--session", "night.toml", "--dry-run",
                            "--at", when, "--speed", "1000", "--log", "serve.jsonl",
                            "--duration", "4"});
    ASSERT_EQ(served.status, 0) << served.err.toStdString();

    Update();
    TSkyChartForm* chart = Chart();
    chart->AskSessionFile = [this] { return QString::fromStdString(File("night.toml").string()); };
    Order(chart->SessionOpen);
    Order(chart->SessionStart);
    for (int i = 0; i < 400 && !Line().contains(": done"); ++i) Advance(5);
    ASSERT_TRUE(Line().contains(": done")) << Line().toStdString();
    // The steps marked for the receiver's power plot, by their names.
    const auto& marks = form().Control().Live().Marks();
    EXPECT_FALSE(marks.empty());
    for (const auto& [ut, name] : marks)
        EXPECT_TRUE(name == "track" || name.rfind("az ", 0) == 0 || name.rfind("el ", 0) == 0) << name;
    std::filesystem::path window;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        if (e.path().filename().string().rfind("night-", 0) == 0) window = e.path();
    ASSERT_FALSE(window.empty());

    const std::vector<nlohmann::json> reference = Records(File("cli.jsonl"));
    ASSERT_GT(reference.size(), 60u);
    bool idle = false;
    for (const nlohmann::json& r : reference) idle = idle || r.value("event", "") == "idle";
    EXPECT_TRUE(idle);  // the spells are said
    for (const auto& [name, records] :
         {std::pair{"serve", Records(File("serve.jsonl"))}, std::pair{"window", Records(window)}}) {
        ASSERT_EQ(records.size(), reference.size()) << name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::string why;
            EXPECT_TRUE(SameRecord(reference[i], records[i], why))
                << name << " record " << i << ": " << why;
        }
    }
}
