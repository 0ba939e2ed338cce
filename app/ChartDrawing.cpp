// The main window's chart handlers: full redraw, track and table, the
// geostationary arc, the horizon profile, event marks and the bitmap export.
// The drawing itself is the chart class's.
#include <QPixmap>
#include <QBuffer>

#include "Events.h"
#include "Doruruve.h"
#include "Track.h"

using namespace kelvo;

namespace {

constexpr const char* kEventsTip =
    "Rise, transit (with its elevation) and set of the day, clock time:\n"
    "against the horizon profile when Horizont is ticked, else at\n"
    "elevation 0. Updated with the chart.";
const QColor kVisible(0, 128, 0);  // green
const QColor kHidden(255, 0, 0);   // red
}  // namespace

void TForm1::Button5Click() {
    events_.clear();
    PaintBox1->chart().Clear();
    DrawTrack();
    if (State.ShowGeostationary) DrawGeostationaryArc();
    if (State.ShowHorizon) DrawHorizonProfile();
    PaintBox1->update();
    const ClockReading clock = Clock();
    const DayEvents events = EventsOfDay(State, clock.Year, clock.Month, clock.Day);
    // A line longer than the window (a ragged horizon) ends in "..."; the
    // whole line is in the tooltip.
    const QString line = events.Usable ? QString::fromLatin1(EventsLine(events)) : QString();
    const QString shown = Label10->fontMetrics().elidedText(line, Qt::ElideRight, Label10->width());
    Label10->setText(shown);
    Label10->setToolTip((shown != line ? line + "\n\n" : QString()) + kEventsTip);
}

void TForm1::DrawHorizonProfile() { PaintBox1->chart().DrawHorizonProfile(State.Horizon); }

void TForm1::DrawTrack() {
    const std::vector<TrackPoint> points = ComputeTrack(State, Clock());
    if (State.RedrawPending) {
        ListBox1->setUpdatesEnabled(false);
        ListBox1->clear();
        for (const TrackPoint& p : points)
            if (p.Tabulated) ListBox1->addItem(QString::fromLatin1(p.Line));
        ListBox1->setUpdatesEnabled(true);
    }
    PaintBox1->chart().DrawTrack(points);
    // Green when the source is visible now, red when not (the present moment
    // is the last point of the pass).
    Label4->SetFontColor(!points.empty() && points.back().Visible ? kVisible : kHidden);
    PaintBox1->update();
    UpdateSkyChart();
}

// The large chart follows the small one: the same day, events and rotator.
void TForm1::UpdateSkyChart() {
    if (SkyChart && SkyChart->isVisible()) SkyChart->SetScene(Scene(SkyChart->Extras()));
}

void TForm1::PaintBox1DblClick() {
    if (!SkyChart) {
        SkyChart = new TSkyChartForm(this);
        SkyChart->OnSession = [this](SessionOrder order) { SessionOrderGiven(order); };
        SkyChart->OnExtrasChanged = [this] { UpdateSkyChart(); };
        SkyChart->SetPlan(sessionScene_);
    }
    SkyChart->show();
    SkyChart->raise();
    SkyChart->activateWindow();
    DrawTrack();  // at once, not at the next second
}

void TForm1::DrawGeostationaryArc() {
    PaintBox1->chart().DrawGeostationaryArc(State.SiteHeight, State.SiteLatitude,
                                            State.SiteLongitude,
                                            State.ShowHorizon ? &State.Horizon : nullptr);
}

void TForm1::DrawEventMark(float elevation, float azimuth) {
    events_.emplace_back(azimuth, elevation);
    PaintBox1->chart().DrawEventMark(elevation, azimuth);
    PaintBox1->update();
}

void TForm1::ListBox1Click() {
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (!ListBox1->item(i)->isSelected()) continue;
        const std::string text = ListBox1->item(i)->text().toLatin1().toStdString();
        const auto a = static_cast<float>(ListNumber(text, TableAzimuthColumn, TableNumberWidth));
        const auto e = static_cast<float>(ListNumber(text, TableElevationColumn, TableNumberWidth));
        DrawEventMark(e, a);
    }
}

void TForm1::Button7Click() {
    // The window as the user sees it now, before the dialog opens.
    const QPixmap picture = grab(QRect(0, 0, width(), height()));
    SaveDialog1.Title = "Save Image as bmp-file";
    if (!SaveDialog1.Execute()) return;
    // Written to a temporary file in the same folder, every write and the
    // close checked, then renamed over the name: a full disk or any other
    // failure leaves no partial file and the old file as it was; a device or
    // a pipe at the name is left alone.
    QString error;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.toImage().save(&buffer, "BMP")) {
        error = "the picture could not be encoded";
    } else if (const std::optional<std::string> failed = kelvo::WriteFileReplacing(
                   SaveDialog1.FileName.toStdString(),
                   std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        error = QString::fromStdString(*failed);
    }
    if (!error.isEmpty()) {
        ShowMessage("Error: Bitmap saving\n" + error);
        return;
    }
    Beep();
}
