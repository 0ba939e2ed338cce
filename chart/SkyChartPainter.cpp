#include "SkyChartPainter.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "Constants.h"
#include "Instants.h"
#include "Satellit.h"
#include "Sources.h"
#include "Text.h"
#include "VectorState.h"
#include "WhatsUp.h"

namespace kelvo {

namespace {

using C = SkyChartColours;

// The font size of the labels, from the chart's size.
double FontPixels(QSizeF size) {
    return std::clamp(std::min(size.width(), size.height()) / 45.0, 9.0, 18.0);
}

QFont LabelFont(double pixels, bool bold = false) {
    QFont f("Liberation Sans");
    f.setPixelSize(static_cast<int>(std::lround(pixels)));
    f.setBold(bold);
    return f;
}

bool Azimuthal(ChartView view) { return view != ChartView::ElevationTime; }
bool Rectangular(ChartView view) {
    return view == ChartView::Rectangular || view == ChartView::RectangularNorth;
}

// Where a rectangular view's x runs: degrees 0..360 from its left edge.
double Across(double az, ChartView view) {
    return view == ChartView::RectangularNorth ? std::fmod(az + 180.0, 360.0) : az;
}

QPointF RectPoint(double across, double el, const QRectF& plot) {
    return QPointF(plot.left() + plot.width() * across / 360.0,
                   plot.top() + plot.height() * (90.0 - el) / 90.0);
}

// The labels of one chart: each text goes to the first of its places where
// it covers no text drawn before and no mark, inside the picture, or is
// left out. The order of the calls is the order of importance.
class Labels {
public:
    Labels(QSizeF size, std::vector<QRectF>* drawn) : bounds_(QPointF(0, 0), size), drawn_(drawn) {}

    // A mark's area that no label may cover.
    void Block(const QRectF& r) { taken_.push_back(r); }
    void Block(QPointF centre, double half) {
        Block(QRectF(centre - QPointF(half, half), QSizeF(2 * half, 2 * half)));
    }

    // The text with its baseline starting at the first free place of at.
    bool Draw(QPainter& p, std::initializer_list<QPointF> at, const QString& text) {
        return Draw(p, std::vector<QPointF>(at), text);
    }
    bool Draw(QPainter& p, const std::vector<QPointF>& at, const QString& text) {
        const QFontMetricsF m(p.font());
        const QSizeF box(m.horizontalAdvance(text), m.ascent() + m.descent());
        for (const QPointF& baseline : at) {
            const QRectF r(QPointF(baseline.x(), baseline.y() - m.ascent()), box);
            if (!Free(r)) continue;
            p.drawText(baseline, text);
            Keep(r);
            return true;
        }
        return false;
    }

    // The text beside a point: above right, below right, above left or
    // below left of it, gap away.
    bool DrawBeside(QPainter& p, QPointF q, double gap, const QString& text) {
        const QFontMetricsF m(p.font());
        const double w = m.horizontalAdvance(text);
        const double up = q.y() - gap - m.descent(), down = q.y() + gap + m.ascent();
        return Draw(p, {QPointF(q.x() + gap, up), QPointF(q.x() + gap, down),
                        QPointF(q.x() - gap - w, up), QPointF(q.x() - gap - w, down)},
                    text);
    }

    // A text drawn whatever lies beneath (the legend's, in its own box).
    void Keep(const QRectF& r) {
        taken_.push_back(r);
        if (drawn_) drawn_->push_back(r);
    }

private:
    bool Free(const QRectF& r) const {
        if (!bounds_.contains(r)) return false;
        return std::none_of(taken_.begin(), taken_.end(),
                            [&r](const QRectF& t) { return t.intersects(r); });
    }
    QRectF bounds_;
    std::vector<QRectF>* drawn_;
    std::vector<QRectF> taken_;
};

// The horizon's elevation drawn at azimuth entry j: below 0 the chart ends.
double Ground(const ChartScene& s, int j) {
    const double h = s.Horizon[static_cast<std::size_t>(((j % 360) + 360) % 360)];
    return std::isfinite(h) ? std::clamp(h, 0.0, 90.0) : 0.0;
}

// The hours between the time axis's labels: as few as leave room for "00:00".
int TickEvery(const QRectF& plot, double fs) {
    const double needed = QFontMetricsF(LabelFont(fs * 0.85)).horizontalAdvance("00:00") + fs * 0.5;
    for (int every : {1, 2, 3, 4, 6, 12})
        if (plot.width() / 24.0 * every >= needed) return every;
    return 24;
}

void PaintGrid(QPainter& p, const QRectF& plot, ChartView view, double fs, Labels& labels) {
    p.setFont(LabelFont(fs));
    const QFontMetricsF m(p.font());
    QPen grid(C::Grid, 1.0);
    p.setBrush(Qt::NoBrush);
    static const char* const kCardinal[] = {"N", "E", "S", "W"};
    for (int el = 0; el <= 80; el += 10) {
        p.setPen(el == 0 ? QPen(C::Label, 1.5) : grid);
        if (view != ChartView::Polar) {
            const double y = RectPoint(0, el, plot).y();
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(C::Label);
            const QString t = QString::number(el) + QChar(0xB0);
            labels.Draw(
                p, {QPointF(plot.left() - m.horizontalAdvance(t) - fs * 0.4, y + m.ascent() / 2.5)},
                t);
        } else {
            const double r = plot.width() / 2 * (90 - el) / 90.0;
            p.drawEllipse(plot.center(), r, r);
        }
    }
    if (view == ChartView::ElevationTime) {
        for (int h = 0; h <= 24; ++h) {
            p.setPen(h % 6 == 0 ? QPen(C::Grid, 1.5) : grid);
            p.drawLine(TimePoint(h, 0, plot), TimePoint(h, 90, plot));
        }
        return;
    }
    for (int across = 0; across <= 360; across += 30) {
        if (view == ChartView::Polar && across == 360) break;
        const int az = view == ChartView::RectangularNorth ? (across + 180) % 360 : across;
        p.setPen(grid);
        const QPointF low = view == ChartView::Polar ? ChartPoint(az, 0, plot, view)
                                                      : RectPoint(across, 0, plot);
        const QPointF high = view == ChartView::Polar ? ChartPoint(az, 90, plot, view)
                                                       : RectPoint(across, 90, plot);
        p.drawLine(low, high);
        p.setPen(C::Label);
        const QString t = az % 90 == 0 ? QString(kCardinal[(az / 90) % 4]) : QString::number(az);
        p.setFont(LabelFont(fs, az % 90 == 0));
        const QFontMetricsF mt(p.font());
        const double w = mt.horizontalAdvance(t);
        if (view != ChartView::Polar) {
            labels.Draw(p, {QPointF(low.x() - w / 2, plot.bottom() + mt.ascent() + fs * 0.3)}, t);
        } else {
            // Outside the rim by 0.9 of a label's height.
            const double beyond = -90.0 * 0.9 * fs / (plot.width() / 2);
            const QPointF out = ChartPoint(az, beyond, plot, view);
            labels.Draw(p, {QPointF(out.x() - w / 2, out.y() + mt.ascent() / 2.5)}, t);
        }
        p.setFont(LabelFont(fs));
    }
}

// The polar view's ring labels: on the north-east diagonal, else on another
// where nothing lies.
void PaintRingLabels(QPainter& p, const QRectF& plot, double fs, Labels& labels) {
    p.setFont(LabelFont(fs));
    p.setPen(C::Label);
    for (int el = 10; el <= 80; el += 10) {
        std::vector<QPointF> at;
        for (double az : {45.0, 135.0, 225.0, 315.0})
            at.push_back(ChartPoint(az, el, plot, ChartView::Polar) + QPointF(2, -2));
        labels.Draw(p, at, QString::number(el) + QChar(0xB0));
    }
}

// The time axis's labels: clock hours below the plot, UT under them, LST
// above the plot, each row named at its right end.
void PaintTimeAxis(QPainter& p, const QRectF& plot, const ChartScene& s, double fs,
                   Labels& labels) {
    p.setFont(LabelFont(fs * 0.85));
    p.setPen(C::Label);
    const QFontMetricsF m(p.font());
    const double clockRow = plot.bottom() + m.ascent() + fs * 0.3;
    const double utRow = clockRow + m.height() * 1.1;
    const double lstRow = plot.top() - m.descent() - fs * 0.3;
    const int every = TickEvery(plot, fs);
    const auto centred = [&](double hours, double row, const QString& t) {
        return QPointF(TimePoint(hours, 0, plot).x() - m.horizontalAdvance(t) / 2, row);
    };
    for (int h = 0; h <= 24; h += every) {
        const QString t = QString("%1").arg(h, 2, 10, QChar('0'));
        labels.Draw(p, {centred(h, clockRow, t)}, t);
    }
    for (const TimeTick& tick : s.TimeTicks) {
        const int h = static_cast<int>(std::lround(tick.Hours));
        if (h % every) continue;
        labels.Draw(p, {centred(tick.Hours, utRow, tick.Ut)}, tick.Ut);
        if (!tick.Lst.isEmpty()) labels.Draw(p, {centred(tick.Hours, lstRow, tick.Lst)}, tick.Lst);
    }
    for (const auto& [row, name] : {std::pair{clockRow, "clock"}, std::pair{utRow, "UT"},
                                    std::pair{lstRow, "LST"}})
        labels.Draw(p, {QPointF(plot.right() + m.horizontalAdvance("00:00") / 2 + fs * 0.5, row)},
                    name);
}

void PaintHorizon(QPainter& p, const QRectF& plot, ChartView view, const ChartScene& s) {
    p.setPen(Qt::NoPen);
    p.setBrush(C::Horizon);
    QPolygonF profile;
    if (view == ChartView::ElevationTime) {
        // The ground under the source: the profile at its azimuth as time goes.
        if (s.Track.size() < 2) return;
        profile << TimePoint(s.Track.front().Hours, 0, plot);
        for (std::size_t i = 0; i + 1 < s.Track.size(); ++i) {
            const TrackPoint& t = s.Track[i];
            const double h = HorizonAt(s.Horizon, t.Azimuth);
            profile << TimePoint(t.Hours, std::isfinite(h) ? std::clamp(h, 0.0, 90.0) : 0.0, plot);
        }
        profile << TimePoint(s.Track[s.Track.size() - 2].Hours, 0, plot);
        p.drawPolygon(profile);
        return;
    }
    const int shift = view == ChartView::RectangularNorth ? 180 : 0;
    for (int k = 0; k < 360; ++k) {
        if (view == ChartView::Polar) {
            profile << ChartPoint(k, Ground(s, k), plot, view);
            profile << ChartPoint(k + 1, Ground(s, k), plot, view);
        } else {
            profile << RectPoint(k, Ground(s, k + shift), plot);
            profile << RectPoint(k + 1, Ground(s, k + shift), plot);
        }
    }
    if (view != ChartView::Polar) {
        profile.prepend(RectPoint(0, 0, plot));
        profile << RectPoint(360, 0, plot);
        p.drawPolygon(profile);
    } else {
        QPainterPath ground;
        ground.addEllipse(plot.center(), plot.width() / 2, plot.height() / 2);
        QPainterPath sky;
        sky.addPolygon(profile);
        p.drawPath(ground.subtracted(sky));
    }
}

void PaintBelt(QPainter& p, const QRectF& plot, ChartView view, const ChartScene& s, double fs) {
    p.setPen(Qt::NoPen);
    p.setBrush(C::Belt);
    const double own = std::isfinite(s.SiteLongitude) ? std::remainder(s.SiteLongitude, 360.0) : 0;
    const int centre = static_cast<int>(std::lround(own));
    for (int k = centre - 90; k <= centre + 89; ++k) {
        float a = 0, e = 0;
        GeostationaryElevation(static_cast<float>(k), s.SiteHeight, s.SiteLatitude,
                               s.SiteLongitude, a, e);
        if (!(e >= 0.0f)) continue;
        if (s.ShowHorizon && !(HorizonAt(s.Horizon, a) < e)) continue;
        p.drawEllipse(ChartPoint(std::fmod(a, 360.0f), e, plot, view), fs * 0.18, fs * 0.18);
    }
}

// Where a track's point falls in the view.
QPointF TrackAt(const TrackPoint& t, double el, const QRectF& plot, ChartView view) {
    return view == ChartView::ElevationTime ? TimePoint(t.Hours, el, plot)
                                            : ChartPoint(t.Azimuth, el, plot, view);
}

// Whether the segment a-b crosses the rectangular view's edge (drawn not).
bool Wraps(const TrackPoint& a, const TrackPoint& b, ChartView view) {
    return Rectangular(view) && std::fabs(Across(a.Azimuth, view) - Across(b.Azimuth, view)) > 180;
}

// The segments of a day's points (the present moment, last, left out) above
// 0 degrees, each in the colour its start gives; joined into one line where
// they run on in one colour (a dashed line stays dashed).
void PaintLine(QPainter& p, const QRectF& plot, ChartView view, const std::vector<TrackPoint>& track,
               const std::function<QPen(const TrackPoint&)>& pen) {
    if (track.size() < 2) return;
    const std::size_t n = track.size() - 1;
    QPolygonF run;
    QPen runPen;
    std::size_t runEnd = 0;  // the index of the run's last point
    const auto flush = [&] {
        if (run.size() >= 2) {
            p.setPen(runPen);
            p.drawPolyline(run);
        }
        run.clear();
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const TrackPoint& a = track[i];
        const TrackPoint& b = track[i + 1];
        if ((a.Elevation < 0 && b.Elevation < 0) || Wraps(a, b, view)) {
            flush();
            continue;
        }
        const QPen segment = pen(a);
        if (run.isEmpty() || runEnd != i || segment != runPen) {
            flush();
            runPen = segment;
            run << TrackAt(a, std::max(a.Elevation, 0.0), plot, view);
        }
        run << TrackAt(b, std::max(b.Elevation, 0.0), plot, view);
        runEnd = i + 1;
    }
    flush();
}

// A label waiting for its place: after every mark is drawn and blocked.
struct PendingLabel {
    QPointF At;
    QString Text;
};

// The track and its hour dots; the hour labels to place.
std::vector<PendingLabel> PaintTrack(QPainter& p, const QRectF& plot, ChartView view,
                                     const ChartScene& s, double fs, Labels& labels) {
    std::vector<PendingLabel> hours;
    if (s.Track.empty()) return hours;
    PaintLine(p, plot, view, s.Track, [fs](const TrackPoint& a) {
        return QPen(a.Visible ? C::Visible : C::Hidden, fs * 0.22, Qt::SolidLine, Qt::RoundCap);
    });
    // Hour dots along the track (every second hour when space is short);
    // the time axis says the hours in the elevation view.
    const std::size_t n = s.Track.size() - 1;
    const int every = plot.width() < 700 ? 2 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const TrackPoint& t = s.Track[i];
        const double h = std::round(t.Hours);
        // Hour 24 stands where hour 0 does: one label for both.
        if (t.Elevation < 0 || std::fabs(t.Hours - h) > 1e-9 || static_cast<int>(h) % every ||
            (h >= 24 && Azimuthal(view)))
            continue;
        const QPointF q = TrackAt(t, t.Elevation, plot, view);
        p.setPen(Qt::NoPen);
        p.setBrush(t.Visible ? C::Visible : C::Hidden);
        p.drawEllipse(q, fs * 0.25, fs * 0.25);
        labels.Block(q, fs * 0.25);
        if (Azimuthal(view)) hours.push_back({q, QString::number(static_cast<int>(h)) + "h"});
    }
    const TrackPoint& now = s.Track.back();
    if (view == ChartView::ElevationTime) {
        // The present moment: a line across the plot.
        p.setPen(QPen(C::Present, fs * 0.12, Qt::DashLine));
        p.drawLine(TimePoint(now.Hours, 0, plot), TimePoint(now.Hours, 90, plot));
    }
    if (now.Elevation >= 0) {
        const QPointF q = TrackAt(now, now.Elevation, plot, view);
        p.setPen(QPen(C::Present, fs * 0.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(q, fs * 0.55, fs * 0.55);
        p.drawLine(q - QPointF(fs, 0), q + QPointF(fs, 0));
        p.drawLine(q - QPointF(0, fs), q + QPointF(0, fs));
        labels.Block(q, fs * 1.05);
    }
    return hours;
}

// The legend's entries: those the chart shows.
struct LegendEntry {
    QColor colour;
    const char* text;
    enum Kind { Dot, Ring, Square, Line } kind = Dot;
};

std::vector<LegendEntry> LegendEntries(const ChartScene* s, ChartView view) {
    const bool all = s == nullptr, azimuthal = Azimuthal(view);
    std::vector<LegendEntry> entries = {{C::Visible, "track, above the horizon"},
                                        {C::Hidden, "track, below the horizon"},
                                        {C::Present, "present position", LegendEntry::Ring}};
    if (all || (s->Rotator && azimuthal))
        entries.push_back({C::Rotator, "rotator (reported)", LegendEntry::Square});
    if (all || azimuthal) entries.push_back({C::Belt, "geostationary belt"});
    if (all || azimuthal) entries.push_back({C::Horizon, "horizon profile"});
    if (all || !azimuthal) entries.push_back({C::Horizon, "horizon at its azimuth"});
    if (all || azimuthal) entries.push_back({C::Event, "event ring", LegendEntry::Ring});
    entries.push_back({C::Sun, "Sun", LegendEntry::Ring});
    entries.push_back({C::Moon, "Moon", LegendEntry::Ring});
    if (all || !s->SunTrack.empty()) entries.push_back({C::Sun, "Sun's track", LegendEntry::Line});
    if (all || !s->MoonTrack.empty())
        entries.push_back({C::Moon, "Moon's track", LegendEntry::Line});
    if (all || (!s->Others.empty() && azimuthal))
        entries.push_back({C::Other, "other sources", LegendEntry::Dot});
    return entries;
}

// The legend's width at font size fs: its longest text (of every entry, so
// that the plot does not move when one comes), the mark, the margins.
double LegendWidth(double fs) {
    const QFontMetricsF m(LabelFont(fs * 0.8));
    double width = 0;
    for (const LegendEntry& e : LegendEntries(nullptr, ChartView::Rectangular))
        width = std::max(width, m.horizontalAdvance(e.text));
    return width + fs * 2.2;
}

// The legend: right of the plot, outside it, where it hides no track, label
// or mark; at the plot's top (rectangular) or the picture's (polar).
void PaintLegend(QPainter& p, const QRectF& plot, QSizeF size, ChartView view, double fs,
                 const ChartScene& s, Labels& labels) {
    std::vector<LegendEntry> entries = LegendEntries(&s, view);
    p.setFont(LabelFont(fs * 0.8));
    const QFontMetricsF m(p.font());
    const double line = m.height() * 1.15;
    const double top = view == ChartView::Polar ? fs * 2.4 : plot.top();
    // As many entries as the picture's height holds.
    const std::size_t room = static_cast<std::size_t>(
        std::max(0.0, (size.height() - top - fs * 1.3) / line));
    if (entries.size() > room) entries.resize(room);
    const QRectF box(size.width() - LegendWidth(fs) - fs * 0.4, top + fs * 0.4, LegendWidth(fs),
                     line * static_cast<double>(entries.size()) + fs * 0.5);
    p.setPen(QPen(C::Grid, 1));
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRect(box);
    double y = box.top() + fs * 0.25;
    for (const LegendEntry& e : entries) {
        const QPointF mark(box.left() + fs * 0.8, y + line / 2);
        if (e.kind == LegendEntry::Ring || e.kind == LegendEntry::Square) {
            p.setPen(QPen(e.colour, fs * 0.15));
            p.setBrush(Qt::NoBrush);
        } else if (e.kind == LegendEntry::Line) {
            p.setPen(QPen(e.colour, fs * 0.15, Qt::DashLine));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(e.colour);
        }
        if (e.kind == LegendEntry::Square)
            p.drawRect(QRectF(mark - QPointF(fs * 0.3, fs * 0.3), QSizeF(fs * 0.6, fs * 0.6)));
        else if (e.kind == LegendEntry::Line)
            p.drawLine(mark - QPointF(fs * 0.45, 0), mark + QPointF(fs * 0.45, 0));
        else
            p.drawEllipse(mark, fs * 0.3, fs * 0.3);
        p.setPen(C::Label);
        const QPointF baseline(box.left() + fs * 1.5, y + m.ascent() + (line - m.height()) / 2);
        p.drawText(baseline, e.text);
        labels.Keep(QRectF(QPointF(baseline.x(), baseline.y() - m.ascent()),
                           QSizeF(m.horizontalAdvance(e.text), m.ascent() + m.descent())));
        y += line;
    }
    labels.Block(box);
}

// The Sun (a ring with a dot in its centre) or the Moon (a ring with its
// right half filled) at q.
void PaintBodyMark(QPainter& p, QPointF q, double fs, bool sun) {
    const QColor colour = sun ? C::Sun : C::Moon;
    p.setPen(QPen(colour, fs * 0.15));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(q, fs * 0.6, fs * 0.6);
    p.setBrush(colour);
    if (sun)
        p.drawEllipse(q, fs * 0.15, fs * 0.15);
    else
        p.drawPie(QRectF(q - QPointF(fs * 0.6, fs * 0.6), QSizeF(fs * 1.2, fs * 1.2)), -90 * 16,
                  180 * 16);
}

// "hh:mm" of hours (any; wrapped into the day).
QString HoursMinutes(double hours) {
    int minutes = static_cast<int>(std::lround(hours * 60.0)) % 1440;
    if (minutes < 0) minutes += 1440;
    return QString("%1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0'));
}

}  // namespace

QString FittedTitle(const QFontMetricsF& m, const QString& title, const QString& keep, double width) {
    if (m.horizontalAdvance(title) <= width) return title;
    const qsizetype at = keep.isEmpty() ? -1 : title.lastIndexOf(keep);
    const double room = width - m.horizontalAdvance(keep);
    if (at < 0 || room < 2.0 * m.horizontalAdvance(QString(QChar(0x2026))))
        return m.elidedText(at < 0 ? title : keep, Qt::ElideRight, width);
    const QString before = title.left(at), after = title.mid(at + keep.size());
    const QString afterFitted = m.elidedText(after, Qt::ElideRight, room / 3.0);
    const double beforeRoom = room - m.horizontalAdvance(afterFitted);
    // The part next to the name (the date, between the last two separators)
    // kept whole where it can be, the start (the site) shortened.
    const QString separator = "  \u2014  ";
    const qsizetype last = before.endsWith(separator) ? before.size() - separator.size() : -1;
    const qsizetype previous = last > 0 ? before.lastIndexOf(separator, last - 1) : -1;
    if (previous > 0) {
        const QString head = before.left(previous), next = before.mid(previous);
        const double headRoom = beforeRoom - m.horizontalAdvance(next);
        if (headRoom >= 4.0 * m.horizontalAdvance(QString(QChar(0x2026))))
            return m.elidedText(head, Qt::ElideRight, headRoom) + next + keep + afterFitted;
    }
    return m.elidedText(before, Qt::ElideMiddle, beforeRoom) + keep + afterFitted;
}

ChartScene SceneOf(const ObservationState& s, const std::vector<TrackPoint>& track,
                   const QString& date, const QString& zone) {
    ChartScene c;
    c.Title = QString::fromStdString(NameAsUtf8(s.SiteName)) + "  \u2014  " + date + "  \u2014  " +
              QString::fromStdString(NameAsUtf8(s.SourceName)) + "  \u2014  " + zone;
    c.TitleSource = QString::fromStdString(NameAsUtf8(s.SourceName));
    c.Horizon = s.Horizon;
    c.ShowHorizon = s.ShowHorizon;
    c.ShowGeostationary = s.ShowGeostationary;
    c.SiteHeight = s.SiteHeight;
    c.SiteLatitude = s.SiteLatitude;
    c.SiteLongitude = s.SiteLongitude;
    c.Track = track;
    return c;
}

ChartScene DaySceneOf(const ObservationState& state, const ClockReading& clock,
                      const QString& when, const QString& zone, const ChartExtras& extras) {
    ClearUpperVectorState();  // the tracks compute
    std::vector<TrackPoint> track = FineTrack(state, clock);
    if (track.empty()) {
        ObservationState s = state;  // (the track pass writes the drivers' outputs)
        track = ComputeTrack(s, clock, true);
    }
    ChartScene scene = SceneOf(state, track, when, zone);
    const double hours = ClockHours(clock);
    const double ut = UtOfClock(state, clock);
    for (const char* name : {"Sun", "Moon"}) {
        ObservationState s = state;
        SelectSource(s, *FindSource(name));
        const Place p = PlaceAtUt(RequestFor(s, {clock.Year, clock.Month, clock.Day, hours}), ut);
        const bool sun = name[0] == 'S';
        if (p.InSky()) (sun ? scene.Sun : scene.Moon) = QPointF(p.AzimuthDeg, p.ElevationDeg);
        if (extras.SunMoonTracks) (sun ? scene.SunTrack : scene.MoonTrack) = FineTrack(s, clock, 4);
    }
    // The time axis: UT and LST at each whole clock hour, LST from the
    // present moment's (none when the place of the moment failed).
    const Place here = PlaceAtUt(RequestFor(state, {clock.Year, clock.Month, clock.Day, hours}), ut);
    for (int h = 0; h <= 24; ++h) {
        ClockReading at = clock;
        at.Hour = 0;
        at.Minute = 0;
        at.Second = 0;
        at.Millisecond = 0;
        const double tickUt = UtOfClock(state, at) + h / 24.0;
        const double utHours = (tickUt - 0.5 - std::floor(tickUt - 0.5)) * 24.0;
        TimeTick tick{static_cast<double>(h), HoursMinutes(utHours), QString()};
        if (here.Status.Usable || here.Earth)
            tick.Lst = HoursMinutes(here.LstRad / DegToRad / 15.0 +
                                    (tickUt - ut) * 24.0 * SiderealPerSolar);
        scene.TimeTicks.push_back(tick);
    }
    if (extras.OtherSources) {
        const Catalogue none;
        const std::string own = NameAsUtf8(state.SourceName);
        VisitKnownSources(state, extras.FromCatalogue ? *extras.FromCatalogue : none,
                          [&](const KnownSource& k) {
            if (k.Name == own) return true;
            if (!k.FromCatalogue && (k.Name == "Sun" || k.Name == "Moon")) return true;
            const Place p =
                PlaceAtUt(RequestFor(k.State, {clock.Year, clock.Month, clock.Day, hours}), ut);
            if (!p.InSky() || !IsVisible(state, p.AzimuthDeg, p.ElevationDeg)) return true;
            scene.Others.push_back({QString::fromStdString(k.Name), p.AzimuthDeg, p.ElevationDeg});
            return true;
        });
    }
    return scene;
}

QRectF PlotArea(QSizeF size, ChartView view) {
    const double fs = FontPixels(size);
    const double legend = LegendWidth(fs) + fs * 0.8;  // and a gap
    double top = fs * 2.4, bottom = fs * 2.2;
    const double left = fs * 3.4, right = fs * 1.4 + legend;
    if (view == ChartView::ElevationTime) {
        top += fs * 1.3;     // the LST row
        bottom += fs * 1.4;  // the UT row
    }
    if (view != ChartView::Polar)
        return QRectF(left, top, std::max(1.0, size.width() - left - right),
                      std::max(1.0, size.height() - top - bottom));
    // Room for the N, E, S, W labels outside the rim; the dome centred in
    // what the legend leaves.
    const double room = fs * 1.8;
    const double high = size.height() - top - 2 * room, wide = size.width() - 2 * room - legend;
    const double d = std::max(1.0, std::min(wide, high));
    return QRectF(room + (wide - d) / 2, top + room + (high - d) / 2, d, d);
}

QPointF ChartPoint(double az, double el, const QRectF& plot, ChartView view) {
    if (view != ChartView::Polar) return RectPoint(Across(az, view), el, plot);
    const double r = plot.width() / 2 * (90.0 - el) / 90.0;
    return QPointF(plot.center().x() + r * std::sin(az * DegToRad),
                   plot.center().y() - r * std::cos(az * DegToRad));
}

QPointF TimePoint(double hours, double el, const QRectF& plot) {
    return QPointF(plot.left() + plot.width() * hours / 24.0,
                   plot.top() + plot.height() * (90.0 - el) / 90.0);
}

void PaintSkyChart(QPainter& p, QSizeF size, const ChartScene& scene, ChartView view,
                   std::vector<QRectF>* drawn) {
    const double fs = FontPixels(size);
    const QRectF plot = PlotArea(size, view);
    const bool azimuthal = Azimuthal(view);
    Labels labels(size, drawn);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(QPointF(0, 0), size), QColor(0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(C::Sky);
    if (view == ChartView::Polar)
        p.drawEllipse(plot);
    else
        p.drawRect(plot);
    {
        // The title, cut short with an ellipsis when the picture is narrow.
        p.setPen(C::Label);
        p.setFont(LabelFont(fs * 1.1, true));
        const QFontMetricsF m(p.font());
        const QString title = FittedTitle(m, scene.Title, scene.TitleSource, size.width() - fs);
        const double w = m.horizontalAdvance(title);
        const double baseline = fs * 0.3 + (fs * 1.8 - m.height()) / 2 + m.ascent();
        labels.Draw(p, {QPointF((size.width() - w) / 2, baseline)}, title);
    }
    if (scene.ShowHorizon) PaintHorizon(p, plot, view, scene);
    PaintGrid(p, plot, view, fs, labels);
    if (view == ChartView::ElevationTime) PaintTimeAxis(p, plot, scene, fs, labels);
    PaintLegend(p, plot, size, view, fs, scene, labels);
    if (scene.ShowGeostationary && azimuthal) PaintBelt(p, plot, view, scene, fs);
    // The Sun's and the Moon's day: thin dashed lines in their colours.
    for (const auto& [track, colour] :
         {std::pair{&scene.SunTrack, C::Sun}, std::pair{&scene.MoonTrack, C::Moon}})
        PaintLine(p, plot, view, *track, [fs, colour = colour](const TrackPoint&) {
            return QPen(colour, fs * 0.12, Qt::DashLine);
        });
    const std::vector<PendingLabel> hours = PaintTrack(p, plot, view, scene, fs, labels);
    if (azimuthal) {
        p.setPen(QPen(C::Event, fs * 0.18));
        p.setBrush(Qt::NoBrush);
        for (const QPointF& e : scene.Events) {
            const QPointF q = ChartPoint(e.x(), e.y(), plot, view);
            p.drawEllipse(q, fs * 0.7, fs * 0.7);
            labels.Block(q, fs * 0.7);
        }
    }
    if (scene.Rotator && azimuthal) {
        // An open square where the rotator says it points: beside the
        // present position's ring and cross, never taken for them.
        const QPointF q = ChartPoint(scene.Rotator->x(), scene.Rotator->y(), plot, view);
        p.setPen(QPen(C::Rotator, fs * 0.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(q - QPointF(fs * 0.8, fs * 0.8), QSizeF(fs * 1.6, fs * 1.6)));
        labels.Block(q, fs * 0.9);
    }
    // The Sun and the Moon where they stand, above the horizon only; on the
    // present moment's line in the elevation view.
    const double nowHours = scene.Track.empty() ? 0.0 : scene.Track.back().Hours;
    for (const auto& [place, sun] : {std::pair{scene.Sun, true}, std::pair{scene.Moon, false}}) {
        if (!place || place->y() < 0) continue;
        const QPointF q = azimuthal ? ChartPoint(place->x(), place->y(), plot, view)
                                    : TimePoint(nowHours, place->y(), plot);
        PaintBodyMark(p, q, fs, sun);
        labels.Block(q, fs * 0.7);
    }
    std::vector<PendingLabel> others;
    if (azimuthal) {
        p.setPen(Qt::NoPen);
        p.setBrush(C::Other);
        for (const ChartMark& o : scene.Others) {
            if (o.Elevation < 0) continue;
            const QPointF q = ChartPoint(o.Azimuth, o.Elevation, plot, view);
            p.drawEllipse(q, fs * 0.2, fs * 0.2);
            labels.Block(q, fs * 0.2);
            others.push_back({q, o.Name});
        }
    }
    // The labels inside the plot, after every mark: the rings', the
    // present moment's, the hours', the other sources'.
    if (view == ChartView::Polar) PaintRingLabels(p, plot, fs, labels);
    p.setPen(C::Label);
    if (view == ChartView::ElevationTime && !scene.Track.empty()) {
        p.setFont(LabelFont(fs * 0.85));
        const QPointF top = TimePoint(nowHours, 90, plot);
        const QFontMetricsF m(p.font());
        labels.Draw(p, {top + QPointF(fs * 0.3, m.ascent() + fs * 0.2),
                        top + QPointF(-fs * 0.3 - m.horizontalAdvance("now"), m.ascent() + fs * 0.2)},
                    "now");
    }
    p.setFont(LabelFont(fs * 0.85));
    for (const PendingLabel& h : hours) labels.DrawBeside(p, h.At, fs * 0.35, h.Text);
    p.setFont(LabelFont(fs * 0.75));
    p.setPen(C::Other);
    for (const PendingLabel& o : others) labels.DrawBeside(p, o.At, fs * 0.3, o.Text);
    p.restore();
}

std::optional<Problem> ExportSkyChart(const std::string& path, int width, int height,
                                      const ChartScene& scene, ChartView view) {
    return ExportPicture(path, width, height, scene.Title, [&](QPainter& p, QSizeF size) {
        PaintSkyChart(p, size, scene, view);
    });
}

std::optional<QByteArray> PictureBytes(bool svg, int width, int height, const QString& title,
                                      const std::function<void(QPainter&, QSizeF)>& paint,
                                      std::string& why) {
    if (width < 100 || height < 100 || width > 10000 || height > 10000) {
        why = "the size must lie between 100 and 10000 pixels each way";
        return std::nullopt;
    }
    QByteArray bytes;
    if (svg) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(width, height));
        generator.setViewBox(QRect(0, 0, width, height));
        // (The generator writes its title as it is: a name with markup in
        // it would become the document's own.)
        generator.setTitle(title.toHtmlEscaped());
        generator.setDescription("kelvo");
        {
            QPainter p(&generator);
            paint(p, QSizeF(width, height));
        }
        // The generator states the size in millimetres of its resolution,
        // which viewers turn into other pixels: the root's size in pixels.
        const qsizetype root = bytes.indexOf("<svg");
        const qsizetype end = root < 0 ? -1 : bytes.indexOf('>', root);
        if (end > root) {
            QString head = QString::fromUtf8(bytes.mid(root, end - root));
            head.replace(QRegularExpression(" width=\"[0-9.]+mm\""),
                         QString(" width=\"%1px\"").arg(width));
            head.replace(QRegularExpression(" height=\"[0-9.]+mm\""),
                         QString(" height=\"%1px\"").arg(height));
            bytes.replace(root, end - root, head.toUtf8());
        }
    } else {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            why = "no memory for a picture of this size";
            return std::nullopt;
        }
        {
            QPainter p(&image);
            paint(p, QSizeF(width, height));
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            why = "the picture could not be encoded";
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<Problem> ExportPicture(const std::string& path, int width, int height,
                                     const QString& title,
                                     const std::function<void(QPainter&, QSizeF)>& paint) {
    auto problem = [&path](std::string why) { return Problem{path, 0, std::move(why)}; };
    const QString name = QString::fromStdString(path);
    const bool svg = name.endsWith(".svg", Qt::CaseInsensitive);
    if (!svg && !name.endsWith(".png", Qt::CaseInsensitive))
        return problem("the file name must end in .png or .svg");
    std::string why;
    const std::optional<QByteArray> picture = PictureBytes(svg, width, height, title, paint, why);
    if (!picture) return problem(why);
    if (const std::optional<Problem> failed =
            WriteFileReplacing(path, std::string_view(picture->constData(),
                                                      static_cast<std::size_t>(picture->size()))))
        return problem(failed->Text);
    return std::nullopt;
}

}  // namespace kelvo
