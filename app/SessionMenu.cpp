/*
 * Carries the sky chart window's Session menu to the station's control and shows back the
 * session's state. Order dispatches each order: Open and Plan go through Planned, which copies the
 * session's problems, builds the plan scene for the present UT and hands it to the chart; Start
 * builds the log's path and keeps a refusal for the state line. Show, run once a second, writes
 * the state line, sets which menu items are enabled and moves the plan's "now" and current curves.
 * Chart may yield null: then Open asks for no file and Show returns at once.
 */
#include "SessionMenu.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "Instants.h"
#include "Pointing.h"
#include "SessionLog.h"

using namespace kelvo;

TSessionOrders::TSessionOrders(QObject* parent, StationControl& control)
    : QObject(parent), control_(control) {}

void TSessionOrders::Order(SessionOrder order) {
    // Chart unset, or the window not made yet, both give null.
    TSkyChartForm* chart = Chart ? Chart() : nullptr;
    switch (order) {
        case SessionOrder::Open: {
            const std::optional<QString> path = chart ? chart->AskSessionFile() : std::nullopt;
            if (!path) return;
            control_.OpenSession(path->toStdString());
            // Planned runs even when the file could not be read, so its problems reach the list.
            Planned();
            break;
        }
        case SessionOrder::Plan:
            // With no session file open there is nothing to plan again.
            if (control_.Session().Status().File.empty()) return;
            control_.ReplanSession();
            Planned();
            break;
        case SessionOrder::Start: {
            // The log beside the session file, named by the start (UT).
            const ObservationState& s = control_.Observed();
            // The log's path is built from the session file's absolute path and the UT at the
            // start.
            const std::string log = SessionLogPath(
                QFileInfo(QString::fromStdString(control_.Session().Status().File))
                    .absoluteFilePath()
                    .toStdString(),
                UtOfClock(s, control_.Clock()));
            if (const std::optional<Problem> why = control_.StartSession(log)) {
                refusal_ = QString::fromStdString(Describe(*why));
                // RotatorRefused is told only when rotator.cfg has problems; other refusals show
                // in the state line alone.
                if (RotatorRefused && !control_.RotatorProblems().empty()) RotatorRefused(*why);
            } else {
                refusal_.clear();
                // Kept so Pointing still finds this log when the status names none.
                lastLog_ = log;
            }
            break;
        }
        // Pointing changes nothing in the session's state, so Show is skipped.
        case SessionOrder::Pointing: PointingFromLastScan(); return;
        case SessionOrder::Pause: control_.PauseSession(); break;
        case SessionOrder::Stop: control_.EndSession(); break;
    }
    Show();
}

// A plan just made (or its problems, which join the problem list).
void TSessionOrders::Planned() {
    // The list is replaced, not added to.
    problems_ = control_.Session().Status().Problems;
    if (ProblemsChanged) ProblemsChanged();
    // The scene is cleared first, so a plan that could not be made leaves none and the chart drops
    // its plan view.
    scene_.reset();
    const double ut = UtOfClock(control_.Observed(), control_.Clock());
    if (const SessionPlan* plan = control_.Session().Plan()) scene_ = PlanSceneOf(*plan, ut);
    // A new plan clears an earlier refusal from the state line.
    refusal_.clear();
    if (TSkyChartForm* chart = Chart ? Chart() : nullptr) chart->SetPlan(scene_);
}

void TSessionOrders::Show() {
    TSkyChartForm* chart = Chart ? Chart() : nullptr;
    if (!chart) return;
    const SessionStatus s = control_.Session().Status();
    QString line;
    if (!s.File.empty()) {
        // For example "Session obs.session.toml: running; now A; next B", each later part only
        // when its field is set.
        line = "Session " + QFileInfo(QString::fromStdString(s.File)).fileName() + ": " +
               SessionStateName(s.What);
        if (s.What == SessionStatus::State::Problems)
            line += QString(" (%1, in the list beside the main window)").arg(s.Problems.size());
        if (!s.Current.empty()) line += "; now " + QString::fromStdString(s.Current);
        if (!s.Next.empty()) line += "; next " + QString::fromStdString(s.Next);
        if (!refusal_.isEmpty()) line += "; does not start: " + refusal_;
        if (s.LogProblem) line += "; " + QString::fromStdString(Describe(*s.LogProblem));
        if (!s.LogFile.empty()) line += "; log " + QString::fromStdString(s.LogFile);
    }
    // Paused counts as running: Start stays disabled, Pause (as Resume) and Stop enabled.
    const bool running =
        s.What == SessionStatus::State::Running || s.What == SessionStatus::State::Paused;
    chart->SetSessionState(line, control_.Session().Plan() != nullptr, running,
                           s.What == SessionStatus::State::Paused);
    // The plan view is brought up to date only while the window is visible.
    if (scene_ && chart->isVisible()) {
        const double ut = UtOfClock(control_.Observed(), control_.Clock());
        scene_->NowUt = ut;
        // Curve i is matched to the plan's observation i and is current while running with UT in
        // [StartUt, EndUt): with StartUt 10.0 and EndUt 10.5, UT 10.5 is no longer current.
        if (const SessionPlan* plan = control_.Session().Plan())
            for (std::size_t i = 0; i < scene_->Curves.size(); ++i)
                scene_->Curves[i].Current = running && ut >= plan->Observations[i].StartUt &&
                                            ut < plan->Observations[i].EndUt;
        chart->SetPlan(scene_);
    }
}

// The last scan of the session's log fitted and shown; its offsets
// written into rotator.cfg if the observer says so.
void TSessionOrders::PointingFromLastScan() {
    QWidget* parent = Chart ? Chart() : nullptr;
    std::string log = control_.Session().Status().LogFile;
    // The status's log comes first, else the log of the session last started.
    if (log.empty()) log = lastLog_;
    if (log.empty()) {
        QMessageBox::information(parent, "Pointing",
                                 "No session has been started yet: run one with a cross, raster or drift "
                                 "scan (kelvo-ephem --pointing-session writes one).");
        return;
    }
    std::string why;
    const std::optional<std::vector<Scan>> scans = ReadScans(log, why);
    std::optional<PointingFit> fit;
    // Only the log's last scan is fitted; ReadScans and FitScan write their reason into why, shown
    // when no fit comes back.
    if (scans) fit = FitScan(scans->back(), std::nullopt, why);
    if (!fit) {
        QMessageBox::warning(parent, "Pointing", QString::fromStdString("Cannot fit: " + why));
        return;
    }
    // The fit's lines in columns, as kelvo-ephem --pointing prints them.
    const QString text = "<pre>" + QString::fromStdString(PointingFitText(*fit)).toHtmlEscaped() + "</pre>";
    // With RotatorFile unset the relative name rotator.cfg is written.
    const std::string file = RotatorFile ? RotatorFile() : std::string("rotator.cfg");
    // No azimuth error means a drift, so nothing is offered.
    if (!fit->AzError) {
        QMessageBox::information(parent, "Pointing",
                                 text + "A drift measures the error along its path only: nothing to write.");
        return;
    }
    QMessageBox ask(QMessageBox::Question, "Pointing", text, QMessageBox::NoButton, parent);
    ask.setInformativeText(QString("Write the offsets less these errors into %1? The old file is kept as %1~; "
                                   "the rotator takes them when it next starts following.")
                               .arg(QString::fromStdString(file)));
    QPushButton* write = ask.addButton("&Write rotator.cfg", QMessageBox::AcceptRole);
    ask.addButton(QMessageBox::Cancel);
    // Cancel is the default, so Enter does not overwrite the file.
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.exec();
    // Closing the box any way but Write leaves the file as it was.
    if (ask.clickedButton() != write) return;
    const OffsetsCorrected done = CorrectRotatorOffsets(file, fit->AzError->Value, fit->ElError->Value);
    if (done.Failure)
        QMessageBox::warning(parent, "Pointing", QString::fromStdString("Nothing written: " + Describe(*done.Failure)));
    else
        QMessageBox::information(parent, "Pointing", QString::fromStdString("Wrote " + file + ": " + done.Text));
}
