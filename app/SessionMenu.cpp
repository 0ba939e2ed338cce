// The main window's part of an observing session: the sky chart window's
// Session menu (open, plan again, start, pause, stop) carried out with the
// station's files and the rotator's follower, the session ticked once a
// second, and its plan view and state shown in the sky chart window. The
// session itself is the rotator unit's SessionDriver.
#include <QFileInfo>

#include "Doruruve.h"
#include "Instants.h"
#include "SessionLog.h"
#include "SkyChartForm.h"

using namespace kelvo;

// The plan's context now: the station, its catalogue and rotator.cfg's
// limits when it can be read.
PlanContext TForm1::SessionContext(double ut) const {
    PlanContext c;
    c.Station = &State;
    c.Sources = &station_.Catalogue;
    const RotatorConfigReading rotator = station_.ReadRotator();
    if (rotator.Problems.empty()) c.Rotator = rotator.Config;
    if (station_.Where.HasStationFile("station.toml")) c.Receiver = station_.Receiver;
    c.StartUt = ut;
    return c;
}

void TForm1::SessionOrderGiven(SessionOrder order) {
    const double ut = UtOfClock(State, Clock());
    switch (order) {
        case SessionOrder::Open: {
            const std::optional<QString> path = SkyChart->AskSessionFile();
            if (!path) return;
            session_.Load(path->toStdString(), SessionContext(ut));
            ShowSessionPlan(ut);
            break;
        }
        case SessionOrder::Plan:
            if (session_.Status().File.empty()) return;
            session_.Replan(SessionContext(ut));
            ShowSessionPlan(ut);
            break;
        case SessionOrder::Start: {
            if (Planning()) {
                sessionRefusal_ = "the window is planning: press Now first";
                break;
            }
            if (!EnsureFollower("The session does not start")) return;
            Follow->setChecked(false);  // the session points the rotator now
            followRefusal_.clear();
            // The log beside the session file, named by the start (UT).
            const std::string log = SessionLogPath(
                QFileInfo(QString::fromStdString(session_.Status().File)).absoluteFilePath().toStdString(),
                ut);
            if (const std::optional<std::string> why = session_.Start(*follower_, log, ut))
                sessionRefusal_ = QString::fromStdString(*why);
            else
                sessionRefusal_.clear();
            break;
        }
        case SessionOrder::Pause:
            if (session_.Status().What == SessionStatus::State::Paused)
                session_.Resume(ut);
            else
                session_.Pause(ut);
            break;
        case SessionOrder::Stop: session_.Stop(ut); break;
    }
    ShowSession(ut);
}

// A plan just made (or its problems, which join the problem list).
void TForm1::ShowSessionPlan(double ut) {
    sessionProblems_ = session_.Status().Problems;
    ShowProblems();
    if (!sessionProblems_.empty()) ShowProblemList();
    sessionScene_.reset();
    if (const SessionPlan* plan = session_.Plan()) sessionScene_ = PlanSceneOf(*plan, ut);
    sessionRefusal_.clear();
    if (SkyChart) SkyChart->SetPlan(sessionScene_);
}

// Once a second: the session ticked (while it runs) and shown.
void TForm1::TickSession(double ut) {
    if (session_.Running()) session_.Tick(ut);
    ShowSession(ut);
}

void TForm1::ShowSession(double ut) {
    if (!SkyChart) return;
    const SessionStatus s = session_.Status();
    QString line;
    if (!s.File.empty()) {
        line = "Session " + QFileInfo(QString::fromStdString(s.File)).fileName() + ": " +
               SessionStateName(s.What);
        if (s.What == SessionStatus::State::Problems)
            line += QString(" (%1, in the list beside the main window)").arg(s.Problems.size());
        if (!s.Current.empty()) line += "; now " + QString::fromStdString(s.Current);
        if (!s.Next.empty()) line += "; next " + QString::fromStdString(s.Next);
        if (!sessionRefusal_.isEmpty()) line += "; does not start: " + sessionRefusal_;
        if (!s.LogFile.empty()) line += "; log " + QString::fromStdString(s.LogFile);
    }
    const bool running = s.What == SessionStatus::State::Running ||
                         s.What == SessionStatus::State::Paused;
    SkyChart->SetSessionState(line, session_.Plan() != nullptr, running,
                              s.What == SessionStatus::State::Paused);
    if (sessionScene_ && SkyChart->isVisible()) {
        sessionScene_->NowUt = ut;
        if (const SessionPlan* plan = session_.Plan())
            for (std::size_t i = 0; i < sessionScene_->Curves.size(); ++i)
                sessionScene_->Curves[i].Current =
                    running && ut >= plan->Observations[i].StartUt && ut < plan->Observations[i].EndUt;
        SkyChart->SetPlan(sessionScene_);
    }
}
