// The large sky chart: the day of one source drawn with anti-aliasing on any
// paint device (an image, an SVG file, a window) at any size, as a
// rectangular azimuth/elevation chart or as a polar view of the sky dome.
// Contents: azimuth and elevation grid with labels, the horizon profile
// filled, the geostationary belt, the day's track coloured by visibility
// with hour labels, the present position, event rings, the rotator's
// reported direction while tracking, the Sun and the Moon (their day's
// tracks too when asked), the other sources up now when asked, a legend and
// a title line. The elevation-against-time view shows the same day along a
// time axis in clock time, UT and LST with a line at the present moment.
// No text is drawn over another: each label goes where it covers no text
// or mark, or is left out.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "ChartView.h"
#include "Files.h"
#include "ObservationState.h"
#include "Track.h"

namespace kelvo {

// A source drawn as a small labelled point where it stands now.
struct ChartMark {
    QString Name;
    double Azimuth = 0.0, Elevation = 0.0;  // degrees
};

// One whole clock hour of the time axis and what UT and LST are then.
struct TimeTick {
    double Hours = 0.0;  // clock hours 0..24
    QString Ut, Lst;     // "hh:mm"
};

// Everything the chart shows, taken from the main window or kelvo-ephem.
// title fitted to width (pixels of metrics' font): whole when it fits;
// else keep (a part of it, the source's name) whole, what stands before it
// shortened (the site; the date next to the name kept whole where it can
// be, else the middle of both) and what stands after it at its end (to at
// most a third of the room); keep itself shortened only when it alone is
// too wide.
QString FittedTitle(const QFontMetricsF& metrics, const QString& title, const QString& keep, double width);

struct ChartScene {
    QString Title;                       // site, date, source, zone
    QString TitleSource;                 // the source's name in it: kept when the title is shortened
    HorizonProfile Horizon{};            // degrees at each whole degree of azimuth
    bool ShowHorizon = true;
    bool ShowGeostationary = true;
    double SiteHeight = 0.0, SiteLatitude = 0.0, SiteLongitude = 0.0;  // m, deg, deg west
    std::vector<TrackPoint> Track;       // the day's points; the last is the present moment
    std::vector<QPointF> Events;         // rings: (azimuth, elevation) in degrees
    QString Note;                        // more about the source (galactic place, LSR)
    std::optional<QPointF> Rotator;      // where the rotator points: (azimuth, elevation), degrees
    std::optional<QPointF> Sun, Moon;    // where they stand now: (azimuth, elevation), degrees
    std::vector<TrackPoint> SunTrack, MoonTrack;  // their day's tracks (empty: not drawn)
    std::vector<ChartMark> Others;       // the other sources up now (empty: none drawn)
    std::vector<TimeTick> TimeTicks;     // the time axis: the clock's whole hours 0..24
};

// What a day's scene holds beyond the source: the Sun's and the Moon's
// tracks; the other sources of the object menu, and of catalogue when
// given, that stand above the horizon now.
struct ChartExtras {
    bool SunMoonTracks = false;
    bool OtherSources = false;
    const Catalogue* FromCatalogue = nullptr;
};

// The large chart's scene of the state's day at clock: the track every two
// minutes (FineTrack; ComputeTrack's points where it has none), the Sun and
// the Moon where they stand, the title of when (date and time) and zone,
// the time axis's ticks; and the extras asked for.
ChartScene DaySceneOf(const ObservationState& state, const ClockReading& clock,
                      const QString& when, const QString& zone, const ChartExtras& extras = {});

// The scene of a state and its track (title from the readouts' texts).
ChartScene SceneOf(const ObservationState& state, const std::vector<TrackPoint>& track,
                   const QString& date, const QString& zone);

// The chart's colours: none of the track's can be taken for the horizon's.
struct SkyChartColours {
    static inline const QColor Sky{12, 20, 60};
    static inline const QColor Grid{90, 110, 160};
    static inline const QColor Label{220, 225, 240};
    static inline const QColor Horizon{40, 120, 40};           // filled ground
    static inline const QColor Belt{255, 220, 0};             // geostationary belt
    static inline const QColor Visible{255, 140, 0};          // track above the horizon
    static inline const QColor Hidden{150, 150, 170};         // track below it
    static inline const QColor Present{255, 255, 255};        // the present position
    static inline const QColor Event{255, 40, 40};            // event rings
    static inline const QColor Rotator{0, 230, 230};          // the rotator's reported direction
    static inline const QColor Sun{255, 250, 120};            // the Sun's mark
    static inline const QColor Moon{200, 200, 215};           // the Moon's mark
    static inline const QColor Other{120, 200, 255};          // other sources
};

// The plot area of a chart of this size (the rest holds title, labels and
// legend), and where azimuth az and elevation el (degrees) fall in it. In
// the rectangular view azimuth 0..360 (180..540 centred on north) runs left
// to right and elevation 0..90 bottom to top; in the polar view the zenith
// is the centre, the horizon the rim, north up and east to the right (as on
// a compass). TimePoint: where clock hours 0..24 and elevation el fall in the
// elevation-against-time view.
QRectF PlotArea(QSizeF size, ChartView view);
QPointF ChartPoint(double az, double el, const QRectF& plot, ChartView view);
QPointF TimePoint(double hours, double el, const QRectF& plot);

// Paints the whole chart into size on painter (whose device it fills).
// labels, when given, receives the rectangle of every text drawn.
void PaintSkyChart(QPainter& painter, QSizeF size, const ChartScene& scene, ChartView view,
                   std::vector<QRectF>* labels = nullptr);

// Writes the chart as PNG or SVG (by the file name's ending) at width x
// height pixels. On failure returns the problem; nothing is left behind.
std::optional<Problem> ExportSkyChart(const std::string& path, int width, int height,
                                      const ChartScene& scene, ChartView view);

// The same for any picture: paint fills a device of the given size.
// PictureBytes gives the file's bytes (PNG, or SVG when svg), none with the
// reason in why.
std::optional<QByteArray> PictureBytes(bool svg, int width, int height, const QString& title,
                                      const std::function<void(QPainter&, QSizeF)>& paint,
                                      std::string& why);
std::optional<Problem> ExportPicture(const std::string& path, int width, int height,
                                     const QString& title,
                                     const std::function<void(QPainter&, QSizeF)>& paint);

}  // namespace kelvo
