// The large sky chart: geometry of the views at two sizes, the horizon
// fill, the belt's top, the elevation-against-time view, texts that never
// overlap, the day's scene, and PNG/SVG export.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QXmlStreamReader>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <climits>
#include <set>

#include "Calendar.h"
#include "Constants.h"
#include "Instants.h"
#include "Satellit.h"
#include "SkyChartPainter.h"
#include "ScratchDir.h"
#include "Sources.h"

using namespace kelvo;
using Colours = SkyChartColours;

namespace {

TrackPoint Point(double hours, double az, double el, bool visible) {
    return {hours, az, el, visible, true, {}};
}

// A site 15 E 50 N with a flat 2-degree horizon and a 20-degree hill from
// azimuth 100 to 109; a short track with whole hours at known places.
ChartScene Scene() {
    ChartScene s;
    s.Title = "Test  \u2014  11-12-2026  \u2014  Cygn A  \u2014  Timezone: MEZ";
    s.Horizon.fill(2.0f);
    for (int j = 100; j < 110; ++j) s.Horizon[static_cast<std::size_t>(j)] = 20.0f;
    s.SiteHeight = 250;
    s.SiteLatitude = 50;
    s.SiteLongitude = -15;
    s.Track = {Point(9.0, 60.0, 15.0, true), Point(10.0, 120.0, 40.0, true),
               Point(11.0, 250.0, 55.0, true), Point(12.0, 300.0, 1.0, false),
               Point(11.5, 200.0, 60.0, true)};  // the last: the present moment
    return s;
}

QImage Render(const ChartScene& scene, QSize size, ChartView view) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    PaintSkyChart(p, QSizeF(size), scene, view);
    return image;
}

// Whether a pixel within one of (x, y) has the colour (anti-aliasing aside:
// the centre of a dot is its pure colour).
bool ColourNear(const QImage& image, QPointF at, QColor colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = static_cast<int>(std::lround(at.x())) + dx;
            const int y = static_cast<int>(std::lround(at.y())) + dy;
            if (image.valid(x, y) && image.pixelColor(x, y) == colour) return true;
        }
    return false;
}

struct ViewSize {
    ChartView view;
    QSize size;
};

}  // namespace

class SkyChartGeometry : public ::testing::TestWithParam<ViewSize> {};

TEST_P(SkyChartGeometry, TrackHoursLandOnTheirPixels) {
    const auto [view, size] = GetParam();
    const ChartScene scene = Scene();
    const QImage image = Render(scene, size, view);
    const QRectF plot = PlotArea(QSizeF(size), view);
    for (std::size_t i = 0; i + 1 < scene.Track.size(); ++i) {
        const TrackPoint& t = scene.Track[i];
        EXPECT_TRUE(ColourNear(image, ChartPoint(t.Azimuth, t.Elevation, plot, view),
                               t.Visible ? Colours::Visible : Colours::Hidden))
            << t.Hours << "h at " << size.width() << " x " << size.height();
    }
    // The present position: a white ring about the point, its centre open.
    const TrackPoint& now = scene.Track.back();
    const QPointF q = ChartPoint(now.Azimuth, now.Elevation, plot, view);
    bool ring = false;
    for (int dx = 0; dx < 40 && !ring; ++dx)
        ring = ColourNear(image, q + QPointF(dx, dx), Colours::Present);
    EXPECT_TRUE(ring);
}

// The rotator's square stands round its reported direction (not at the
// present position), in its own colour; without a rotator there is none.
TEST_P(SkyChartGeometry, RotatorSquareAtItsReportedDirection) {
    const auto [view, size] = GetParam();
    ChartScene scene = Scene();
    const QImage without = Render(scene, size, view);
    scene.Rotator = QPointF(150.0, 30.0);
    const QImage with = Render(scene, size, view);
    const QRectF plot = PlotArea(QSizeF(size), view);
    const QPointF q = ChartPoint(150.0, 30.0, plot, view);
    auto count = [&](const QImage& image, QRectF within) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (within.contains(x, y) && image.pixelColor(x, y) == Colours::Rotator) ++n;
        return n;
    };
    const QRectF everywhere(0, 0, size.width(), size.height());
    const QRectF around(q - QPointF(40, 40), QSizeF(80, 80));
    EXPECT_EQ(count(without, everywhere), 0);
    EXPECT_GT(count(with, around), 20);
    // Beyond the square only the legend's entry: the same wherever the
    // rotator points.
    scene.Rotator = QPointF(60.0, 20.0);
    const QImage elsewhere = Render(scene, size, view);
    const QPointF q2 = ChartPoint(60.0, 20.0, plot, view);
    const QRectF around2(q2 - QPointF(40, 40), QSizeF(80, 80));
    EXPECT_GT(count(elsewhere, around2), 20);
    EXPECT_EQ(count(with, everywhere) - count(with, around),
              count(elsewhere, everywhere) - count(elsewhere, around2));
    EXPECT_FALSE(ColourNear(with, q, Colours::Rotator));  // open: the place itself stays visible
}

// The legend stands beside the plot, never on it: its sample dots lie
// outside the plot (and no track passes under it).
TEST_P(SkyChartGeometry, LegendBesideThePlot) {
    const auto [view, size] = GetParam();
    ChartScene scene = Scene();
    scene.Track.clear();
    scene.ShowGeostationary = false;
    scene.ShowHorizon = false;
    const QImage image = Render(scene, size, view);
    const QRectF plot = PlotArea(QSizeF(size), view);
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == Colours::Visible) ++(plot.contains(x, y) ? inside : outside);
    EXPECT_EQ(inside, 0) << size.width() << " x " << size.height();
    EXPECT_GT(outside, 10);  // the legend's dot for the track
}

// The Sun and the Moon in their own marks where they stand, above the
// horizon only.
TEST_P(SkyChartGeometry, SunAndMoonMarkedWhereTheyStand) {
    const auto [view, size] = GetParam();
    ChartScene scene = Scene();
    const QRectF plot = PlotArea(QSizeF(size), view);
    auto count = [&](const QImage& image, QPointF at, QColor colour) {
        int n = 0;
        for (int y = static_cast<int>(at.y()) - 30; y < at.y() + 30; ++y)
            for (int x = static_cast<int>(at.x()) - 30; x < at.x() + 30; ++x)
                if (image.valid(x, y) && image.pixelColor(x, y) == colour) ++n;
        return n;
    };
    const QPointF sun = ChartPoint(200.0, 25.0, plot, view), moon = ChartPoint(100.0, 40.0, plot, view);
    EXPECT_EQ(count(Render(scene, size, view), sun, Colours::Sun), 0);
    scene.Sun = QPointF(200.0, 25.0);
    scene.Moon = QPointF(100.0, 40.0);
    const QImage image = Render(scene, size, view);
    EXPECT_GT(count(image, sun, Colours::Sun), 10);
    EXPECT_GT(count(image, moon, Colours::Moon), 10);
    scene.Sun = QPointF(200.0, -5.0);  // below the horizon: no mark
    EXPECT_EQ(count(Render(scene, size, view), ChartPoint(200.0, 0.0, plot, view), Colours::Sun), 0);
}

TEST_P(SkyChartGeometry, HorizonFillReachesTheProfile) {
    const auto [view, size] = GetParam();
    const QImage image = Render(Scene(), size, view);
    const QRectF plot = PlotArea(QSizeF(size), view);
    // Within the hill, just below and well above its 20 degrees.
    EXPECT_TRUE(ColourNear(image, ChartPoint(105, 19.0, plot, view), Colours::Horizon));
    EXPECT_FALSE(ColourNear(image, ChartPoint(105, 21.5, plot, view), Colours::Horizon));
    // Beside it only the 2-degree rim.
    EXPECT_FALSE(ColourNear(image, ChartPoint(130, 5.0, plot, view), Colours::Horizon));
    EXPECT_TRUE(ColourNear(image, ChartPoint(130, 1.0, plot, view), Colours::Horizon));
}

INSTANTIATE_TEST_SUITE_P(
    Views, SkyChartGeometry,
    ::testing::Values(ViewSize{ChartView::Rectangular, QSize(800, 500)},
                      ViewSize{ChartView::Rectangular, QSize(1600, 1000)},
                      ViewSize{ChartView::Polar, QSize(800, 500)},
                      ViewSize{ChartView::Polar, QSize(1200, 1200)},
                      ViewSize{ChartView::RectangularNorth, QSize(1600, 1000)}));

TEST(SkyChart, BeltPeaksWhereTheLookAnglesPutIt) {
    ChartScene scene = Scene();
    scene.Track.clear();
    scene.ShowHorizon = false;
    const QSize size(1600, 1000);
    const QImage image = Render(scene, size, ChartView::Rectangular);
    const QRectF plot = PlotArea(QSizeF(size), ChartView::Rectangular);
    // The topmost belt pixel about the south point (the legend's sample dot
    // lies elsewhere).
    const int from = static_cast<int>(ChartPoint(170, 0, plot, ChartView::Rectangular).x());
    const int to = static_cast<int>(ChartPoint(190, 0, plot, ChartView::Rectangular).x());
    int top = size.height();
    for (int y = 0; y < size.height() && top == size.height(); ++y)
        for (int x = from; x < to; ++x)
            if (image.pixelColor(x, y) == Colours::Belt) {
                top = y;
                break;
            }
    float a = 0, e = 0;
    GeostationaryElevation(-15.0f, 250, 50, -15, a, e);  // due south, the top
    const double expected = ChartPoint(a, e, plot, ChartView::Rectangular).y();
    const double dot = 1000 / 45.0 * 0.18;  // the dots' radius
    EXPECT_NEAR(top, expected - dot, 2.0);
}

TEST(SkyChart, SvgIsXmlWithTheSameTextsAsThePicture) {
    ScratchDir dir("kelvo-svg");
    const std::string svg = (dir.path() / "chart.svg").string();
    const std::string png = (dir.path() / "chart.png").string();
    const ChartScene scene = Scene();
    ASSERT_FALSE(ExportSkyChart(svg, 1200, 800, scene, ChartView::Rectangular));
    ASSERT_FALSE(ExportSkyChart(png, 1200, 800, scene, ChartView::Polar));
    QImage picture(QString::fromStdString(png));
    EXPECT_EQ(picture.size(), QSize(1200, 800));

    std::ifstream in(svg);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    std::set<QString> texts;
    QString title;
    bool inText = false, inTitle = false;
    int circles = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            inText = xml.name() == u"text";
            inTitle = xml.name() == u"title";
            circles += xml.name() == u"circle" || xml.name() == u"ellipse";
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            if (inText) texts.insert(xml.text().toString().trimmed());
            if (inTitle) title = xml.text().toString();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Its size in pixels, as asked (not millimetres that viewers rescale).
    EXPECT_NE(text.find("width=\"1200px\" height=\"800px\""), std::string::npos)
        << text.substr(0, 400);
    EXPECT_EQ(title, scene.Title);
    for (const char* t : {"N", "E", "S", "W", "9h", "10h", "11h", "80\u00B0", "event ring",
                          "geostationary belt"})
        EXPECT_TRUE(texts.count(QString::fromUtf8(t))) << t;
    EXPECT_GT(circles, 100);  // the belt's dots among them

    // Bad names and sizes leave nothing behind.
    EXPECT_TRUE(ExportSkyChart((dir.path() / "chart.bmp").string(), 800, 500, scene,
                               ChartView::Polar));
    EXPECT_TRUE(ExportSkyChart(svg, 20, 500, scene, ChartView::Polar));
    EXPECT_TRUE(ExportSkyChart((dir.path() / "no" / "such.png").string(), 800, 500, scene,
                               ChartView::Polar));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "chart.bmp"));
}

// A name with markup (a catalogue entry, a site) stays text in the SVG:
// the document parses, holds no element of the name's, and its title and
// note read back as written.
TEST(SkyChart, NamesWithMarkupStayTextInTheSvg) {
    ChartScene scene = Scene();
    scene.Title = "Site  \u2014  <script>location='/pwned'</script> & \"Cas A\"";
    scene.Note = "<img src=x onerror=alert(1)>";
    std::string why;
    const std::optional<QByteArray> svg = PictureBytes(
        true, 900, 600, scene.Title, [&](QPainter& p, QSizeF size) { PaintSkyChart(p, size, scene, ChartView::Rectangular); },
        why);
    ASSERT_TRUE(svg) << why;
    QXmlStreamReader xml(*svg);
    QString title, texts;
    bool inTitle = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            EXPECT_NE(xml.name(), u"script");
            EXPECT_NE(xml.name(), u"img");
            inTitle = xml.name() == u"title";
        } else if (xml.isCharacters()) {
            if (inTitle) title += xml.text();
            texts += xml.text();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(title.trimmed().toStdString(), scene.Title.toStdString());
    EXPECT_TRUE(texts.contains("<script>location='/pwned'</script>"));
}

TEST(SkyChart, ChartPointMapsTheSky) {
    const QRectF r(40, 30, 720, 450);
    EXPECT_EQ(ChartPoint(0, 0, r, ChartView::Rectangular), QPointF(40, 480));
    EXPECT_EQ(ChartPoint(360, 90, r, ChartView::Rectangular), QPointF(760, 30));
    EXPECT_EQ(ChartPoint(90, 45, r, ChartView::Rectangular), QPointF(220, 255));
    const QRectF d(100, 50, 400, 400);  // centre (300, 250), radius 200
    const auto near = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-9; };
    EXPECT_TRUE(near(ChartPoint(123, 90, d, ChartView::Polar), QPointF(300, 250)));  // zenith
    EXPECT_TRUE(near(ChartPoint(0, 0, d, ChartView::Polar), QPointF(300, 50)));      // north up
    EXPECT_TRUE(near(ChartPoint(90, 0, d, ChartView::Polar), QPointF(500, 250)));    // east right
    EXPECT_TRUE(near(ChartPoint(180, 45, d, ChartView::Polar), QPointF(300, 350)));  // south, half way
    // The plot keeps its aspect: a square dome, the rectangle within the picture.
    const QRectF polar = PlotArea(QSizeF(1600, 1000), ChartView::Polar);
    EXPECT_DOUBLE_EQ(polar.width(), polar.height());
    EXPECT_TRUE(QRectF(0, 0, 1600, 1000).contains(polar));
    EXPECT_TRUE(QRectF(0, 0, 800, 500).contains(PlotArea(QSizeF(800, 500), ChartView::Rectangular)));
}

TEST(SkyChart, NorthCentredViewKeepsATrackRoundThePoleWhole) {
    const QRectF r(40, 30, 720, 450);
    EXPECT_EQ(ChartPoint(0, 45, r, ChartView::RectangularNorth), QPointF(400, 255));  // north mid
    EXPECT_EQ(ChartPoint(180, 0, r, ChartView::RectangularNorth), QPointF(40, 480));  // south left
    EXPECT_EQ(ChartPoint(90, 0, r, ChartView::RectangularNorth).x(), 580);             // east right
    // A circumpolar track through north at 20 degrees: unbroken across the
    // middle of the north-centred view, broken at the edges of the other.
    ChartScene scene = Scene();
    scene.ShowHorizon = false;
    scene.Track.clear();
    for (int k = 0; k <= 8; ++k)
        scene.Track.push_back(Point(k, std::fmod(348.0 + 3 * k, 360.0), 20.0, true));
    scene.Track.push_back(Point(30, 0, -5, false));  // the present moment, down
    const QSize size(1600, 1000);
    for (const auto& [view, drawn] :
         {std::pair{ChartView::RectangularNorth, true}, std::pair{ChartView::Rectangular, false}}) {
        const QImage image = Render(scene, size, view);
        const QRectF plot = PlotArea(QSizeF(size), view);
        // Half way from 357 to 0 degrees (the south-centred view's edge).
        EXPECT_EQ(ColourNear(image, ChartPoint(358.5, 20.0, plot, view), Colours::Visible), drawn)
            << static_cast<int>(view);
    }
}

TEST(SkyChart, ElevationAgainstTimeView) {
    ChartScene scene = Scene();
    scene.Track.clear();
    // A source climbing from 5 to 65 degrees by 20 h at azimuth 100..119, in
    // front of the 20-degree hill from 100 to 109.
    for (int k = 0; k <= 24 * 30; ++k) {
        const double h = k / 30.0, el = 5.0 + 3.0 * std::min(h, 20.0);
        scene.Track.push_back(Point(h, 100.0 + h * 0.8, el, el > (h < 11.25 ? 20.0 : 2.0)));
    }
    scene.Track.push_back(Point(15.5, 112.4, 51.5, true));  // now
    scene.Sun = QPointF(200.0, 10.0);
    const QSize size(1600, 1000);
    const QImage image = Render(scene, size, ChartView::ElevationTime);
    const QRectF plot = PlotArea(QSizeF(size), ChartView::ElevationTime);
    EXPECT_EQ(TimePoint(0, 90, plot), plot.topLeft());
    EXPECT_EQ(TimePoint(24, 0, plot), plot.bottomRight());
    // Hour dots on their hours, in the colour of their visibility.
    EXPECT_TRUE(ColourNear(image, TimePoint(3, 14, plot), Colours::Hidden));
    EXPECT_TRUE(ColourNear(image, TimePoint(14, 47, plot), Colours::Visible));
    // The ground under the source: the hill (20) until 11.25 h, then 2.
    EXPECT_TRUE(ColourNear(image, TimePoint(5, 18, plot), Colours::Horizon));
    EXPECT_FALSE(ColourNear(image, TimePoint(12.5, 5, plot), Colours::Horizon));
    EXPECT_TRUE(ColourNear(image, TimePoint(12.5, 1, plot), Colours::Horizon));
    // The line of the moment (dashed: a pixel of it in a few).
    int now = 0;
    const double x = TimePoint(15.5, 0, plot).x();
    for (double el = 60; el < 88; el += 0.25)
        now += image.pixelColor(static_cast<int>(std::lround(x)),
                                static_cast<int>(std::lround(TimePoint(0, el, plot).y()))) ==
               Colours::Present;
    EXPECT_GT(now, 10);
    // The Sun on that line at its elevation.
    int sun = 0;
    const QPointF q = TimePoint(15.5, 10.0, plot);
    for (int dy = -15; dy <= 15; ++dy)
        for (int dx = -15; dx <= 15; ++dx)
            sun += image.pixelColor(static_cast<int>(q.x()) + dx, static_cast<int>(q.y()) + dy) ==
                   Colours::Sun;
    EXPECT_GT(sun, 10);
}

namespace {

// A paint device that records every text drawn: where its font puts it.
class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<std::pair<QString, QRectF>>& Texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            const QFontMetricsF m(item.font());
            const QPointF origin = painter()->transform().map(at);
            texts.emplace_back(item.text(),
                               QRectF(origin.x(), origin.y() - m.ascent(),
                                      m.horizontalAdvance(item.text()), m.ascent() + m.descent()));
        }
        Type type() const override { return User; }
        std::vector<std::pair<QString, QRectF>> texts;
    };
    QSize size_;
    mutable Engine engine_;
};

// A crowded sky: hour labels bunched at transit near the zenith, a cluster
// of other sources, the Sun, the Moon, the rotator and the present moment
// where the polar view's ring labels go, a long title.
ChartScene Crowded() {
    ChartScene s = Scene();
    s.Title = "A station with a very long name indeed  \u2014  12-12-2026 21:13:07 (UT 20:13:07, "
              "LST 02:39:17)  \u2014  Cygn A  \u2014  Timezone: MEZ";
    s.Track.clear();
    for (int k = 0; k <= 24 * 30; ++k) {
        const double h = k / 30.0;
        const double ha = (h - 12.0) * 15.0 * DegToRad;
        const double el = 88.0 - 70.0 * std::fabs(std::sin(ha / 2));
        const double az = std::fmod(180.0 + (h - 12.0) * 40.0 + 720.0, 360.0);
        s.Track.push_back(Point(h, az, el, el > 2));
    }
    s.Track.push_back(Point(13.0, 45.0, 40.0, true));  // now: on the ring labels' diagonal
    s.Events = {QPointF(60, 18), QPointF(180, 88), QPointF(300, 18)};
    s.Rotator = QPointF(46.0, 41.0);
    s.Sun = QPointF(135.0, 30.0);
    s.Moon = QPointF(225.0, 50.0);
    for (int k = 0; k < 30; ++k)
        s.Others.push_back({QString("Source %1").arg(k), 100.0 + (k % 6) * 2.0, 30.0 + (k / 6) * 1.5});
    for (int h = 0; h <= 24; ++h)
        s.TimeTicks.push_back({static_cast<double>(h), QString("%1:00").arg((h + 23) % 24, 2, 10, QChar('0')),
                               QString("%1:23").arg((h + 5) % 24, 2, 10, QChar('0'))});
    return s;
}

}  // namespace

struct LabelCase {
    ChartView view;
    QSize size;
};

class SkyChartLabels : public ::testing::TestWithParam<LabelCase> {};

// Every text drawn, as the paint engine receives it: none over another, all
// within the picture, each one placed through the chart's labels.
TEST_P(SkyChartLabels, NoTextOverlapsAnother) {
    const auto [view, size] = GetParam();
    TextRecorder device(size);
    std::vector<QRectF> placed;
    {
        QPainter p(&device);
        PaintSkyChart(p, QSizeF(size), Crowded(), view, &placed);
    }
    const auto& texts = device.Texts();
    ASSERT_GT(texts.size(), 20u);
    EXPECT_EQ(texts.size(), placed.size());
    const QRectF picture(QPointF(0, 0), QSizeF(size));
    bool hours = false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& [text, r] = texts[i];
        EXPECT_TRUE(picture.contains(r)) << text.toStdString();
        hours = hours || text == "12h" || text == "14h" || text == "12" || text == "14";
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const QRectF overlap = r.intersected(texts[j].second);
            EXPECT_LT(overlap.width() * overlap.height(), 0.01)
                << text.toStdString() << " over " << texts[j].first.toStdString();
        }
    }
    EXPECT_TRUE(hours);  // the hours are labelled, not all left out
}

INSTANTIATE_TEST_SUITE_P(
    AllViews, SkyChartLabels,
    ::testing::Values(LabelCase{ChartView::Rectangular, QSize(1600, 1000)},
                      LabelCase{ChartView::RectangularNorth, QSize(1600, 1000)},
                      LabelCase{ChartView::Polar, QSize(1600, 1000)},
                      LabelCase{ChartView::ElevationTime, QSize(1600, 1000)},
                      LabelCase{ChartView::Polar, QSize(640, 400)},
                      LabelCase{ChartView::ElevationTime, QSize(640, 400)}));

TEST(SkyChart, PolarRingLabelsMoveOffThePresentPosition) {
    // The present moment and the rotator sit on the north-east diagonal,
    // where the ring labels go first: the 40-degree label goes elsewhere.
    const QSize size(1600, 1000);
    TextRecorder device(size);
    {
        QPainter p(&device);
        PaintSkyChart(p, QSizeF(size), Crowded(), ChartView::Polar);
    }
    const QRectF plot = PlotArea(QSizeF(size), ChartView::Polar);
    const QPointF usual = ChartPoint(45, 40, plot, ChartView::Polar);
    bool found = false;
    for (const auto& [text, r] : device.Texts())
        if (text == QString::fromUtf8("40\u00B0")) {
            found = true;
            EXPECT_GT(std::hypot(r.left() - usual.x(), r.bottom() - usual.y()), 50.0);
        }
    EXPECT_TRUE(found);
}

namespace {

ObservationState Tarnwick() {
    ObservationState s;
    s.SiteLongitude = -15.0;
    s.SiteLatitude = 50.0;
    s.SiteHeight = 250.0;
    s.TimeZoneCode = -1;  // MEZ
    s.Terms = TermsSource{KELVO_DATA_DIR, {}};
    s.Horizon.fill(0.0f);
    s.Horizon[200] = 85.0f;  // a mast
    return s;
}

}  // namespace

TEST(DayScene, TimeAxisExtrasAndOtherSources) {
    ObservationState s = Tarnwick();
    SelectSource(s, *FindSource("Cygn A"));
    const ClockReading clock{2026, 12, 12, 21, 0, 0, 0};  // 20:00 UT
    const ChartScene plain = DaySceneOf(s, clock, "when", "MEZ");
    EXPECT_TRUE(plain.SunTrack.empty());
    EXPECT_TRUE(plain.Others.empty());
    ASSERT_EQ(plain.TimeTicks.size(), 25u);
    // UT an hour behind the clock; LST at 21:00 the moment's.
    EXPECT_EQ(plain.TimeTicks[0].Ut, "23:00");
    EXPECT_EQ(plain.TimeTicks[21].Ut, "20:00");
    const Place now = PlaceAtUt(RequestFor(s, {2026, 12, 12, 21.0}), UtOfClock(s, clock));
    const int minutes = static_cast<int>(std::lround(now.LstRad / DegToRad / 15.0 * 60.0)) % 1440;
    EXPECT_EQ(plain.TimeTicks[21].Lst,
              QString("%1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0')));
    // A sidereal day is 3 m 56 s short: 24 clock hours on, LST is that much
    // further.
    const auto minutesOf = [](const QString& t) { return t.left(2).toInt() * 60 + t.right(2).toInt(); };
    EXPECT_NEAR((minutesOf(plain.TimeTicks[24].Lst) - minutesOf(plain.TimeTicks[0].Lst) + 1440) % 1440,
                4, 1);

    const Catalogue catalogue = ParseCatalogue(
        "3C 48, 01:37:41.30, +33:09:35.1, J2000, quasar\n"
        "Far south, 12:00:00, -70:00:00, J2000, never up here\n", "sources.cat");
    const ChartScene full = DaySceneOf(s, clock, "when", "MEZ", {true, true, &catalogue});
    EXPECT_GT(full.SunTrack.size(), 300u);
    EXPECT_GT(full.MoonTrack.size(), 300u);
    std::set<QString> names;
    for (const ChartMark& m : full.Others) {
        names.insert(m.Name);
        EXPECT_GT(m.Elevation, 0.0) << m.Name.toStdString();
        EXPECT_FALSE(m.Azimuth >= 200.0 && m.Azimuth < 201.0);  // behind the mast
    }
    EXPECT_TRUE(names.count("3C 48"));       // from the catalogue, up at 21:00
    EXPECT_FALSE(names.count("Far south"));  // never up
    EXPECT_FALSE(names.count("Cygn A"));     // the source itself
    EXPECT_FALSE(names.count("Sun"));        // marked on its own (and down)
    EXPECT_TRUE(names.count("Cass A"));      // the menu's, circumpolar here
}

// The chart's title fitted to its width: whole when it fits; else the
// source's name kept whole, the long site name before it and the zone after
// it shortened (a 39-character site name at 800 pixels, the polar chart's
// width); only a name wider than the room is itself shortened.
TEST(ChartTitle, TheSourcesNameKeptTheRestShortened) {
    QFont font;
    font.setPixelSize(18);
    font.setBold(true);
    const QFontMetricsF m(font);
    const QString site = "Observatorio Radioastronomico del Valle";  // 39 characters
    const QString title = site + "  \u2014  2026-12-14  \u2014  PLANNING: Cas A  \u2014  MEZ (UT+1)";
    const QString keep = "PLANNING: Cas A";
    EXPECT_EQ(FittedTitle(m, title, keep, 4000.0), title);
    for (const double width : {800.0, 500.0, 300.0}) {
        const QString fitted = FittedTitle(m, title, keep, width);
        EXPECT_LE(m.horizontalAdvance(fitted), width) << width;
        EXPECT_TRUE(fitted.contains(keep)) << fitted.toStdString();
        EXPECT_TRUE(fitted.startsWith("Obs")) << fitted.toStdString();
        EXPECT_TRUE(fitted.contains("2026-12-14") || width < 700.0) << fitted.toStdString();
        EXPECT_TRUE(fitted.contains(QChar(0x2026))) << fitted.toStdString();
    }
    const QString narrow = FittedTitle(m, title, "Cas A", m.horizontalAdvance("Cas") + 1.0);
    EXPECT_LE(m.horizontalAdvance(narrow), m.horizontalAdvance("Cas") + 1.0);
}
