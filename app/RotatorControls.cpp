// The main window's rotator controls: Track, the state under it with its
// menu (Reconnect now, Stop, Park, Go to), the Stop, Park and Go to buttons,
// and Esc for Stop. The follower (rotator/) does the work; the window reads
// rotator.cfg when asked and shows the state once a second.
#include <QContextMenuEvent>
#include <QShortcut>

#include "Doruruve.h"
#include "Fonts.h"
#include "GoToDialog.h"
#include "Instants.h"
#include "RotatorCommands.h"
#include "RotatorLink.h"
#include "Sweep.h"

using namespace kelvo;

void TForm1::MakeRotatorControls() {
    StopButton = Button("Stop", this, 72, 251, 36, 18);
    ParkButton = Button("Park", this, 110, 251, 36, 18);
    GoToButton = Button("Go to\u2026", this, 72, 271, 74, 18);
    for (QPushButton* b : {StopButton, ParkButton, GoToButton}) b->setFont(WindowFont(11));
    StopButton->setToolTip("Stops the rotator now (Esc); Track is cleared");
    ParkButton->setToolTip("Sends the rotator to the park position of rotator.cfg;\n"
                           "\"parked\" once it reports that position");
    GoToButton->setToolTip("Sends the rotator to an azimuth and elevation\n"
                           "(within its limits, above the lowest elevation)");
    connect(StopButton, &QPushButton::clicked, this, &TForm1::StopClick);
    connect(ParkButton, &QPushButton::clicked, this, &TForm1::ParkClick);
    connect(GoToButton, &QPushButton::clicked, this, &TForm1::GoToClick);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TForm1::StopClick);

    RotatorMenu = new QMenu(this);
    Reconnect = RotatorMenu->addAction("Reconnect now", this, &TForm1::ReconnectClick);
    RotatorMenu->addSeparator();
    RotatorMenu->addAction("Stop", this, &TForm1::StopClick);
    RotatorMenu->addAction("Park", this, &TForm1::ParkClick);
    RotatorMenu->addAction("Go to\u2026", this, &TForm1::GoToClick);
    Label11->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Label11, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { RotatorMenu->popup(Label11->mapToGlobal(at)); });
}

// An old follower stops its rotator and ends on a thread of its own: the
// window never waits for a rotator call under way (up to its time limit).
// Those ended are let go; the rest are waited for when the window goes.
void TForm1::RetireFollower() {
    if (!follower_) return;
    std::erase_if(retiring_, [](std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    retiring_.push_back(std::async(std::launch::async, [old = std::move(follower_)]() mutable {
        old.reset();
    }));
}

// The follower of rotator.cfg as it reads now (it may have been edited): a
// new follower when its settings changed. A problem in the file joins the
// problem list, "no rotator" is shown with the reason, and there is none.
bool TForm1::EnsureFollower(const QString& what) {
    RotatorConfigReading reading = station_.ReadRotator();
    AddModelProblem(reading, station_.Where.StationFile("rotator.cfg"));
    rotatorProblems_ = reading.Problems;
    ShowProblems();
    if (!reading.Problems.empty()) {
        Follow->setChecked(false);
        RetireFollower();  // (stopped) its state would hide the problem
        QStringList lines;
        for (const Problem& p : reading.Problems) lines << QString::fromStdString(Describe(p));
        Label11->SetCaption("no rotator");
        Label11->SetFontColor(Qt::red);
        Label11->setToolTip(what + ":\n" + lines.join('\n'));
        ShowProblemList();
        return false;
    }
    if (!follower_ || !(reading.Config == followerConfig_)) {
        RetireFollower();
        followerConfig_ = reading.Config;
        follower_ = std::make_unique<RotatorFollower>(followerConfig_, &State.Horizon);
        pathFor_.reset();
    }
    return true;
}

// The observer's own orders end a session under way (its step ends, its
// stop command runs).
void TForm1::EndSession() {
    if (!session_.Running()) return;
    const double ut = UtOfClock(State, Clock());
    session_.Stop(ut);
    ShowSession(ut);
}

// Ticked: reads rotator.cfg and starts following, the pass planned along
// the source's path. Cleared: the rotator is stopped and the link closed.
void TForm1::FollowClick() {
    if (!Follow->isChecked()) {
        if (follower_) follower_->Follow(false);
        ShowRotator();
        return;
    }
    followRefusal_.clear();
    if (Planning()) {
        Follow->setChecked(false);
        ShowMessage("Tracking does not start while planning: the rotator follows the source "
                    "now. Press Now first.");
        return;
    }
    if (RefuseFollowingOnZone()) return;
    if (!EnsureFollower("Tracking does not start")) return;
    EndSession();
    UpdateRotatorPath();
    follower_->Aim(targetUt_, target_.first, target_.second);
    follower_->Follow(true);
    ShowRotator();
}

// The observer's orders end following (Track cleared) and go to the
// rotator at once.
void TForm1::StopClick() {
    EndSession();
    if (!follower_ && !EnsureFollower("The rotator cannot be stopped")) return;
    Follow->setChecked(false);
    followRefusal_.clear();
    follower_->Stop();
    ShowRotator();
}

void TForm1::ParkClick() {
    if (!EnsureFollower("The rotator cannot be parked")) return;
    EndSession();
    Follow->setChecked(false);
    followRefusal_.clear();
    follower_->Park();
    ShowRotator();
}

void TForm1::GoToClick() {
    if (!EnsureFollower("The rotator cannot be sent")) return;
    TGoTo dialog(
        [this](double az, double el) -> std::optional<std::string> {
            if (!follower_) return "no rotator";
            // A position that will be taken ends a session under way first.
            if (GoToCommand(followerConfig_, &State.Horizon, az, el).What ==
                RotatorCommand::Action::Move)
                EndSession();
            const std::optional<std::string> why = follower_->GoTo(az, el);
            if (!why) {
                Follow->setChecked(false);
                followRefusal_.clear();
            }
            return why;
        },
        this);
    dialog.exec();
    ShowRotator();
}

void TForm1::ReconnectClick() {
    if (follower_) follower_->ReconnectNow();
}

// The follower plans a pass along a sweep of the source's path, made anew
// when the source, the site or the kind of place changes.
void TForm1::UpdateRotatorPath() {
    if (!follower_) return;
    const PathKey key{SourceOf(State), SiteOf(State), State.OfDate};
    if (pathFor_ && *pathFor_ == key) return;
    pathFor_ = key;
    const ClockReading c = Clock();
    const PlaceRequest request = RequestFor(State, c.Year, c.Month, c.Day, ClockHours(c));
    auto sweep = std::make_shared<Sweep>(request, 1.0 / 1440.0);  // terms read here, once
    follower_->SetPath([sweep](double ut) {
        const Place p = sweep->At(ut);
        if (!p.InSky()) return std::pair{std::nan(""), std::nan("")};
        return std::pair{p.AzimuthDeg, p.ElevationDeg};
    });
}

// The rotator follows the place of the clock on the zone in use: a zone
// that differs from this computer's would put every target off by the
// difference. Then following stops (or does not start), with the reason.
bool TForm1::RefuseFollowingOnZone() {
    const std::optional<Problem> zone = station_.ZoneProblem();
    if (!zone) return false;
    Follow->setChecked(false);
    if (follower_) follower_->Follow(false);
    followRefusal_ = "Tracking does not start: " + QString::fromStdString(zone->Text) +
                     ".\nChoose this computer's zone (System) or mend kelvo.cfg.";
    ShowRotator();
    return true;
}

// Once a second: the follower aimed at the source's place now.
void TForm1::AimRotator(const Place& place) {
    target_ = FollowTarget(place);
    targetUt_ = place.UtJd;
    if (follower_ && !session_.Running() && !Planning()) {  // (a session aims it itself)
        if (Follow->isChecked()) UpdateRotatorPath();
        follower_->Aim(targetUt_, target_.first, target_.second);
    }
    if (Follow->isChecked()) RefuseFollowingOnZone();
    ShowRotator();
}

// The follower's state under Track, coloured, with the details as tooltip;
// the rotator's direction on the charts while it reports one.
void TForm1::ShowRotator() {
    if (!followRefusal_.isEmpty()) {  // refused: the reason stays until Track is ticked again
        Label11->SetCaption("zone differs");
        Label11->SetFontColor(Qt::red);
        Label11->setToolTip(followRefusal_);
        PaintBox1->SetRotator(std::nullopt);
        return;
    }
    if (!follower_) return;
    const RotatorStatus status = follower_->Status();
    using S = RotatorState;
    QColor colour = palette().color(QPalette::WindowText);
    switch (status.What) {
        case S::OnTarget:
        case S::AtPosition: colour = QColor(0, 128, 0); break;
        case S::Moving:
        case S::Parking: colour = QColor(176, 96, 0); break;
        case S::Holding:
        case S::Parked:
        case S::Stopped: colour = QColor(0, 0, 160); break;
        case S::Stalled:
        case S::Error:
        case S::Lost: colour = Qt::red; break;
        case S::Off:
        case S::Connecting: break;
    }
    Label11->SetCaption(QString::fromLatin1(StatusLines(status)));
    Label11->SetFontColor(colour);
    const QString details = QString::fromLatin1(StatusDetails(status, followerConfig_));
    if (Label11->toolTip() != details) Label11->setToolTip(details);
    std::optional<QPointF> direction;
    if (status.Reported) {
        const auto [az, el] = PointingOf(status.Reported->first, status.Reported->second);
        direction = QPointF(az, el);
    }
    PaintBox1->SetRotator(direction);  // the large chart takes it with the next second
}
