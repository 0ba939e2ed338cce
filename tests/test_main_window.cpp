// The main window, its update cycle, menus, check boxes, the manual
// coordinates dialog and the help window, driven headless.
#include <QCoreApplication>
#include <fstream>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalSpy>
#include <QTcpSocket>

#include "Calibration.h"
#include "EphemerisConstants.h"
#include "Instants.h"
#include "RotatorPeers.h"
#include "WindowFixture.h"

using C = EphemerisConstants;

TEST_F(WindowTest, StartsAt560By333WithItsControlsAndTimer) {
    Open();
    form().show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form().frameGeometry().size(), QSize(560, 353));  // with the time line
    EXPECT_EQ(form().windowTitle(), "Brenlow Radioastronomy Group Tarnwick");
    EXPECT_EQ(form().PaintBox1->geometry(), QRect(169, 176, 189, 111));
    EXPECT_EQ(form().ListBox1->geometry(), QRect(377, 72, 163, 221));
    EXPECT_EQ(form().Button1->geometry(), QRect(13, 46, 131, 20));
    EXPECT_EQ(form().Horizont->geometry(), QRect(72, 137, 65, 13));
    EXPECT_TRUE(form().Horizont->isChecked());
    EXPECT_TRUE(form().Geostat->isChecked());
    EXPECT_EQ(form().Timer1->interval(), 10);
    EXPECT_TRUE(form().Label1->font().fixedPitch());
    EXPECT_TRUE(form().Label1->font().bold());
    EXPECT_EQ(form().Label9->text(), "Location: Tarnwick");
    const ObservationState& s = form().State;
    EXPECT_EQ(s.Kind, SourceKind::Planet);
    EXPECT_EQ(s.PlanetNumber, 0);
    EXPECT_STREQ(s.SourceName, "Sun");
    EXPECT_TRUE(s.RedrawPending);
    EXPECT_EQ(s.StepMinutes, 30);
    EXPECT_EQ(s.CurrentSecond, 65535);
    EXPECT_EQ(s.SiteLongitude, -15);
}

TEST_F(WindowTest, FirstUpdateAtTick91ThenEvery90) {
    Open();
    for (int i = 0; i < 90; ++i) form().Timer1Timer();
    EXPECT_EQ(form().Label1->text(), "Datum");
    form().Timer1Timer();  // tick 91
    EXPECT_EQ(form().Label1->text(), "Date: 10-05-2009");
    EXPECT_EQ(form().Label2->text(), "Local time: 21:13:07");
    EXPECT_EQ(form().Button1->text(), "Timezone: MEZ");
    EXPECT_EQ(form().Button3->text(), "Sourceobject: Sun");
    EXPECT_TRUE(form().Label3->text().startsWith("LST= "));
    EXPECT_TRUE(form().Label4->text().contains(QString::fromLatin1("\xB0; ELE=")));
    EXPECT_FALSE(form().State.RedrawPending);  // the first new second redrew
    EXPECT_EQ(form().ListBox1->count(), 49);
    clock.Second = 8;
    for (int i = 0; i < 89; ++i) form().Timer1Timer();
    EXPECT_EQ(form().Label2->text(), "Local time: 21:13:07");
    form().Timer1Timer();
    EXPECT_EQ(form().Label2->text(), "Local time: 21:13:08");
}

TEST_F(WindowTest, MissingConfigurationStillRuns) {
    std::filesystem::remove(File("kelvo.cfg"));
    Open();
    Update();
    EXPECT_EQ(form().Label9->text(), "Location: ");
    EXPECT_EQ(form().Button1->text(), "Timezone: UT");
}

// A site name of 39 characters (the most kelvo.cfg keeps) is shortened to
// end before the readouts, its whole text in the location's tooltip.
TEST_F(WindowTest, ALongSiteNameEndsBeforeTheReadouts) {
    const QString name = "Observatorio Radioastronomico del Valle";
    Write("kelvo.cfg", name.toStdString() + "\n500\n-15\n50\n-1\n");
    Open();
    Update();
    EXPECT_TRUE(form().Label9->text().endsWith(QChar(0x2026))) << form().Label9->text().toStdString();
    EXPECT_LE(form().Label9->geometry().right(), form().Label4->geometry().left());
    EXPECT_TRUE(form().Label9->toolTip().startsWith("Location: " + name + "\n")) << form().Label9->toolTip().toStdString();
}

TEST_F(WindowTest, UnknownZoneCodeIsShownAsSuch) {
    Write("kelvo.cfg", "Tarnwick\n500\n-15\n50\n1\n");
    Open();
    Update();
    EXPECT_EQ(form().Button1->text(), "Timezone:unknown");
}

TEST_F(WindowTest, SourceMenusChangeTheState) {
    Open();
    ObservationState& s = form().State;
    form().Jupiter->trigger();
    EXPECT_EQ(s.PlanetNumber, 5);
    form().CygnusA1->trigger();
    EXPECT_EQ(s.Kind, SourceKind::Fixstar);
    EXPECT_EQ(s.PlanetNumber, 5);
    EXPECT_EQ(s.SourceRa, 299.8681667 * C::DegToRad);
    EXPECT_STREQ(s.SourceName, "Cygn A");
    form().Sun->trigger();
    EXPECT_EQ(s.PlanetNumber, 0);
    form().Moon->trigger();
    EXPECT_EQ(s.Kind, SourceKind::Moon);
    EXPECT_EQ(s.PlanetNumber, 3);
    form().SagittariusA1->trigger();
    EXPECT_EQ(s.SourceDec, -28.8048772 * C::DegToRad);
    EXPECT_STREQ(s.SourceName, "Sagitt A");
    s.RedrawPending = false;
    form().MESZ->trigger();
    EXPECT_EQ(s.TimeZoneCode, -2);
    EXPECT_TRUE(s.RedrawPending);
    EXPECT_EQ(form().Object->actions().size(), 18);
    EXPECT_EQ(form().Object->actions().last()->text(), "Fixstar = individual");
    Update();
    EXPECT_EQ(form().Button1->text(), "Timezone: MESZ");
    EXPECT_EQ(form().Button3->text(), "Sourceobject: Sagitt A");
}

TEST_F(WindowTest, MenusOpenBesideTheirButtons) {
    Open();
    form().show();
    QCoreApplication::processEvents();
    form().Button3Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form().Object->isVisible());
    const QPoint expected(form().frameGeometry().left() + 13 + 131, form().frameGeometry().top() + 74);
    EXPECT_EQ(form().Object->pos(), expected);
    form().Object->hide();
}

TEST_F(WindowTest, TimeStepTakesEffectAtTheNextNewSecond) {
    Open();
    Update();
    ASSERT_EQ(form().ListBox1->count(), 49);
    form().INC101->trigger();
    EXPECT_EQ(form().State.StepMinutes, 12);
    EXPECT_EQ(form().ListBox1->count(), 49);
    Update();  // same second: nothing happens to the chart or the table
    EXPECT_EQ(form().ListBox1->count(), 49);
    EXPECT_TRUE(form().State.RedrawPending);
    NextSecond();
    EXPECT_EQ(form().ListBox1->count(), 121);
    EXPECT_FALSE(form().State.RedrawPending);
}

TEST_F(WindowTest, HorizontTwiceRedrawsTwiceWithoutTableRebuild) {
    Open();
    Update();
    QListWidgetItem* first = form().ListBox1->item(0);
    ClickLine(24);  // a ring that only a redraw removes
    const QImage marked = form().PaintBox1->canvas().Image();
    QTest::mouseClick(form().Horizont, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_FALSE(form().State.ShowHorizon);
    EXPECT_FALSE(form().Horizont->isChecked());
    EXPECT_NE(form().PaintBox1->canvas().Image(), marked);  // redrawn
    ClickLine(25);
    const QImage marked2 = form().PaintBox1->canvas().Image();
    QTest::mouseClick(form().Horizont, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_TRUE(form().State.ShowHorizon);
    EXPECT_TRUE(form().Horizont->isChecked());
    EXPECT_NE(form().PaintBox1->canvas().Image(), marked2);
    EXPECT_EQ(form().ListBox1->item(0), first);  // the same table, not rebuilt
    EXPECT_EQ(form().ListBox1->count(), 49);
}


TEST_F(WindowTest, ManualDialogOpensOnCygnusAAndKeepsRoundedValues) {
    Open();
    form().CygnusA1->trigger();
    WithManualDialog(form(), [&] {
        EXPECT_EQ(Manual->Edit1->text(), "299.868");
        EXPECT_EQ(Manual->Edit2->text(), "40.734");
        EXPECT_EQ(Manual->Edit3->text(), "Cygn A");
        EXPECT_EQ(Manual->windowTitle(), "Cygn A");
    });
    const ObservationState& s = form().State;
    EXPECT_EQ(s.Kind, SourceKind::Fixstar);
    EXPECT_DOUBLE_EQ(s.SourceRa, 299.868 * C::DegToRad);
    EXPECT_DOUBLE_EQ(s.SourceDec, 40.734 * C::DegToRad);
    EXPECT_STREQ(s.SourceName, "Cygn A");
    EXPECT_TRUE(s.RedrawPending);
}

// Opened on a body, the dialog names the typed place "individual" (the
// Sun's name would name it wrongly) and takes the forms of catalogues with
// spaces between the fields.
TEST_F(WindowTest, ManualDialogNamesANewPlaceAndTakesSpacedFields) {
    Open();
    form().Sun->trigger();
    WithManualDialog(form(), [&] {
        EXPECT_EQ(Manual->Edit3->text(), "individual");
        EXPECT_EQ(Manual->windowTitle(), "individual");
        EXPECT_EQ(Manual->Label1->text(), "RA");
        EXPECT_TRUE(Manual->Label2->toolTip().contains("+22 00 52"));
        Manual->Edit1->setText("20 39 01.1");
        Manual->Edit2->setText("+42 19 43");
        Manual->Edit3->setText("DR21");
        EXPECT_EQ(Manual->windowTitle(), "DR21");
    });
    const ObservationState& s = form().State;
    EXPECT_NEAR(s.SourceRa / C::DegToRad, 309.7545833, 1e-6);
    EXPECT_NEAR(s.SourceDec / C::DegToRad, 42.3286111, 1e-6);
    EXPECT_STREQ(s.SourceName, "DR21");
}

TEST_F(WindowTest, ManualDialogShowsSmallDeclinationWithLeadingBlank) {
    Open();
    WithManualDialog(form(), [&] {  // the Sun's default place after start
        EXPECT_EQ(Manual->Edit2->text(), " 1.608");
        EXPECT_EQ(Manual->Edit1->text(), "176.285");
    });
}

TEST_F(WindowTest, TypingIsLiveKeyByKey) {
    Open();
    WithManualDialog(form(), [&] {
        const double before = form().State.SourceRa;
        Manual->Edit1->clear();
        // An empty box is no right ascension: marked, the last value stays.
        EXPECT_EQ(form().State.SourceRa, before);
        EXPECT_TRUE(Manual->Edit1->property("invalid").toBool());
        std::vector<double> seen;
        QObject::connect(Manual->Edit1, &QLineEdit::textChanged,
                         [&] { seen.push_back(form().State.SourceRa / C::DegToRad); });
        QTest::keyClicks(Manual->Edit1, "83.633");
        ASSERT_EQ(seen.size(), 6u);
        EXPECT_DOUBLE_EQ(seen[0], 8.0);
        EXPECT_DOUBLE_EQ(seen[1], 83.0);
        EXPECT_DOUBLE_EQ(seen[3], 83.6);
        Manual->Edit3->setText("GRB 080319B");
        EXPECT_EQ(Manual->windowTitle(), "GRB 080319B");
        EXPECT_STREQ(form().State.SourceName, "GRB 080319B");
        const double dec = form().State.SourceDec;
        Manual->Edit2->setText("abc");  // unreadable: never read as 0
        EXPECT_EQ(form().State.SourceDec, dec);
        EXPECT_TRUE(Manual->Edit2->property("invalid").toBool());
        Manual->Edit2->setText("-05:23:28");  // sexagesimal: Orion
        EXPECT_NEAR(form().State.SourceDec / C::DegToRad, -5.3911111, 1e-7);
        EXPECT_FALSE(Manual->Edit2->property("invalid").toBool());
        Manual->close();  // the close control keeps what was typed, as OK does
    });
    EXPECT_DOUBLE_EQ(form().State.SourceRa, 83.633 * C::DegToRad);
    EXPECT_EQ(form().State.Kind, SourceKind::Fixstar);
    EXPECT_EQ(Manual->Edit1->maxLength(), 39);
}

// Galactic l and b in the dialog: the box labels change, the place of the
// boxes is shown in the other coordinates, and l = 0, b = 0 is the galactic
// centre's direction (ICRS 266.405, -28.936: Reid & Brunthaler 2004's
// realisation of the IAU system by the Hipparcos frame, as ERFA's eraG2icrs
// gives it).
TEST_F(WindowTest, ManualDialogTakesGalacticCoordinates) {
    Open();
    form().CygnusA1->trigger();
    WithManualDialog(form(), [&] {
        Manual->Galactic->setChecked(true);
        EXPECT_TRUE(Manual->Label1->text().startsWith("Galactic l"));
        EXPECT_NEAR(Manual->Edit1->text().toDouble(), 76.19, 0.01);  // Cyg A's l
        EXPECT_NEAR(Manual->Edit2->text().toDouble(), 5.76, 0.01);
        Manual->Edit1->setText("0");
        Manual->Edit2->setText("0");
        EXPECT_NEAR(form().State.SourceRa / C::DegToRad, 266.405, 0.001);
        EXPECT_NEAR(form().State.SourceDec / C::DegToRad, -28.936, 0.001);
        Manual->Edit2->setText("95");  // no latitude: marked, the place stays
        EXPECT_TRUE(Manual->Edit2->property("invalid").toBool());
        EXPECT_NEAR(form().State.SourceDec / C::DegToRad, -28.936, 0.001);
        Manual->Edit2->setText("0");
        Manual->Galactic->setChecked(false);
        EXPECT_EQ(Manual->Label1->text(), "RA");
        EXPECT_NEAR(Manual->Edit1->text().toDouble(), 266.405, 0.001);
        Manual->close();
    });
}

TEST_F(WindowTest, RestoreGivesAFixedSourceNamedSunAtTheDefaultPlace) {
    Open();
    form().Jupiter->trigger();
    WithManualDialog(form(), [&] {
        Manual->Edit1->setText("10");
        Manual->BitBtn2->click();
    });
    const ObservationState& s = form().State;
    EXPECT_EQ(s.Kind, SourceKind::Fixstar);
    EXPECT_STREQ(s.SourceName, "Sun");
    EXPECT_EQ(s.SourceRa, 3.07675);
    EXPECT_EQ(s.SourceDec, 0.0280569);
    EXPECT_EQ(s.PlanetNumber, 0);
    EXPECT_EQ(Manual->result(), TManual::ResultAll);
    EXPECT_EQ(Manual->Edit1->text(), "10");  // the boxes keep their texts
}

TEST_F(WindowTest, HelpWindowSizeAndSingleInstance) {
    Open();
    form().BitBtn2Click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(HelpForm->isVisible());
    EXPECT_EQ(HelpForm->frameGeometry().size(), QSize(762, 381));
    EXPECT_EQ(HelpForm->BitBtn1->y(), HelpForm->ListBox1->y() + HelpForm->ListBox1->height() + 10);
    EXPECT_EQ(HelpForm->ListBox1->count(), 37);
    EXPECT_EQ(HelpForm->ListBox1->item(12)->text(), "");
    EXPECT_EQ(HelpForm->ListBox1->item(28)->text(), " ");
    EXPECT_TRUE(HelpForm->ListBox1->item(16)->text().startsWith("     The last entry"));
    EXPECT_TRUE(HelpForm->ListBox1->item(15)->text().endsWith(".  "));
    // The second page, the original text kept as it is.
    EXPECT_FALSE(HelpForm->ListBox2->isVisible());
    HelpForm->PageButton->click();
    EXPECT_TRUE(HelpForm->ListBox2->isVisible());
    EXPECT_FALSE(HelpForm->ListBox1->isVisible());
    QStringList beyond;
    for (int i = 0; i < HelpForm->ListBox2->count(); ++i) beyond << HelpForm->ListBox2->item(i)->text();
    for (const char* control : {"Of date", "Track", "System", "Catalogue", "sky chart",
                                "Planning time", "whats-up", "HTTP server", "Go to"})
        EXPECT_TRUE(beyond.join('\n').contains(control)) << control;
    HelpForm->PageButton->click();
    EXPECT_TRUE(HelpForm->ListBox1->isVisible());
    EXPECT_EQ(HelpForm->frameGeometry().size(), QSize(762, 381));
    const int windows = QApplication::topLevelWidgets().size();
    form().BitBtn2Click();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    HelpForm->BitBtn1->click();
    EXPECT_FALSE(HelpForm->isVisible());
}

TEST_F(WindowTest, AboutBoxLayout) {
    Open();
    EXPECT_EQ(AboutBox->windowTitle(), "Info");
    EXPECT_EQ(AboutBox->size(), QSize(266, 243));
    EXPECT_EQ(AboutBox->BitBtn1->geometry(), QRect(98, 213, 71, 28));
    EXPECT_EQ(AboutBox->Label6->text(), "KELVO.EXE");
    EXPECT_EQ(AboutBox->Label5->text(), "Version 3.2/09.04.2008");
    QTimer::singleShot(0, [] { AboutBox->BitBtn1->click(); });
    form().AboutButtonClick();  // modal; returns once closed
    EXPECT_FALSE(AboutBox->isVisible());
}

TEST_F(WindowTest, ExitClosesTheMainWindow) {
    Open();
    form().show();
    form().BitBtn1->click();
    EXPECT_FALSE(form().isVisible());
}

TEST_F(WindowTest, OfDateBoxMarksTheReadoutAndMovesTheSource) {
    Open();
    EXPECT_FALSE(form().OfDate->isChecked());
    EXPECT_EQ(form().OfDate->geometry(), QRect(72, 170, 70, 17));
    form().CygnusA1->trigger();
    Update();
    const QString catalogue = form().Label4->text();
    EXPECT_TRUE(form().Label6->text().startsWith("RA =19:59:28"));
    QTest::mouseClick(form().OfDate, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(form().State.OfDate);
    NextSecond();
    // 2009: nine years of precession and the aberration move Cyg A by 21 s
    // of right ascension (about 5 minutes of arc).
    EXPECT_EQ(form().Label6->text(), QString::fromLatin1("RAnow=19:59:49; DEC= 40.75\xB0"));
    EXPECT_NE(form().Label4->text(), catalogue);
    EXPECT_TRUE(form().Label6->toolTip().contains("place of date"));
    QTest::mouseClick(form().OfDate, Qt::LeftButton, {}, QPoint(5, 8));
    NextSecond();
    EXPECT_TRUE(form().Label6->text().startsWith("RA =19:59:28"));  // off: the catalogue place
    EXPECT_FALSE(form().Label6->toolTip().contains("place of date"));
    EXPECT_TRUE(form().Label6->toolTip().contains("Galactic l= 76.19"));
}

TEST_F(WindowTest, SixthLineOfDateAndZoneAutoInTheSiteFile) {
    Write("kelvo.cfg", "Tarnwick\n500\n-15\n50\nauto\nof-date\n");
    SetComputerZone("IST-5:30");  // a half-hour zone: UT+5:30
    Open();
    EXPECT_TRUE(form().OfDate->isChecked());
    EXPECT_TRUE(form().State.SystemZone);
    EXPECT_TRUE(form().Problems().empty());  // "auto" never differs from the computer's zone
    Update();
    EXPECT_EQ(form().Button1->text(), "Timezone: UT+5:30");
    EXPECT_TRUE(form().Label6->text().startsWith("RAnow="));
    form().MEZ->trigger();
    NextSecond();
    EXPECT_EQ(form().Button1->text(), "Timezone: MEZ");
    EXPECT_EQ(form().TimeZone->actions().size(), 4);
    form().System->trigger();
    NextSecond();
    EXPECT_EQ(form().Button1->text(), "Timezone: UT+5:30");
}

// The radio panel: hidden without a station.toml; the readouts' context
// menu shows it beside the window with Cas A's faded flux density, the dish and the distances; a
// place 1.5 deg from the Sun has its Sun line in red while the Sun is up
// (said without red while it is down); the menu hides it again.
TEST_F(WindowTest, RadioPanelShowsTheRadioSkyOfTheSource) {
    Open();
    form().show();
    Update();
    EXPECT_FALSE(form().RadioPanel->isVisible());
    form().CassA1->trigger();
    form().Label4->actions().front()->trigger();  // the readouts' context menu
    Update();
    ASSERT_TRUE(form().RadioPanel->isVisible());
    const QString text = form().RadioPanel->Label1->text();
    EXPECT_TRUE(text.contains("Perley &amp; Butler 2017 (Cas A)")) << text.toStdString();
    EXPECT_TRUE(text.contains("faded from 2015.5")) << text.toStdString();
    EXPECT_TRUE(text.contains("Dish: HPBW 4.925")) << text.toStdString();
    EXPECT_FALSE(text.contains("color:#d00000"));
    // The line chosen in the panel: OH 1667 MHz at -30 km/s; the LSR
    // velocity of the frequency it finds on the sky is -30 again.
    form().RadioPanel->Line->setCurrentText("OH1667");
    form().RadioPanel->Vlsr->setValue(-30.0);
    const QString line = form().RadioPanel->Label1->text();
    EXPECT_TRUE(line.contains("Line 1667.359000 MHz at v_LSR -30.00 km/s: sky ")) << line.toStdString();
    const QString sky = line.section("sky ", 1).section(" MHz", 0, 0);
    form().RadioPanel->SkyFrequency->setText(sky);
    EXPECT_TRUE(form().RadioPanel->Label1->text().contains("on the sky: v_LSR -30.0"))
        << form().RadioPanel->Label1->text().toStdString();
    form().RadioPanel->Line->setCurrentText("CO");
    EXPECT_TRUE(form().RadioPanel->Label1->text().contains("Line: HI, OH1612"));
    form().RadioPanel->Line->setCurrentText("HI");
    // Beside the Sun (its place as the readouts show it, 1.5 deg north).
    auto besideTheSun = [&] {
        form().Sun->trigger();
        Update();
        const double ra = form().State.SourceRa, dec = form().State.SourceDec;
        form().State.Kind = SourceKind::Fixstar;
        form().State.SourceRa = ra;
        form().State.SourceDec = dec + 1.5 * C::DegToRad;
        Update();
    };
    besideTheSun();
    // At 21:13 in May the Sun is down: near it, but no danger; said, not red.
    EXPECT_TRUE(form().RadioPanel->Label1->text().contains("within the Sun avoidance; the Sun is down"))
        << form().RadioPanel->Label1->text().toStdString();
    EXPECT_FALSE(form().RadioPanel->Label1->text().contains("color:#d00000"));
    // At noon, in red.
    clock = {2009, 5, 10, 12, 0, 0, 0};
    besideTheSun();
    EXPECT_TRUE(form().RadioPanel->Label1->text().contains("color:#d00000"))
        << form().RadioPanel->Label1->text().toStdString();
    EXPECT_TRUE(form().RadioPanel->Label1->text().contains("too near"));
    form().Label6->actions().front()->trigger();
    EXPECT_FALSE(form().RadioPanel->isVisible());
}

namespace {

// One request to the window's own server (in this process: the event loop
// runs while waiting); the status and the body.
std::pair<int, QJsonObject> AskWindow(quint16 port, const QByteArray& raw) {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    bool sent = false;
    while (t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!sent && s.state() == QAbstractSocket::ConnectedState) {
            s.write(raw);
            sent = true;
        }
        got += s.readAll();
        if (s.error() == QAbstractSocket::ConnectionRefusedError) break;
        if (sent && s.state() == QAbstractSocket::UnconnectedState) break;  // closed after the body
        const int end = got.indexOf("\r\n\r\n");
        const int at = got.toLower().indexOf("content-length:");
        if (end >= 0 && at >= 0 &&
            got.size() >= end + 4 + got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toInt())
            break;
    }
    return {got.mid(9, 3).toInt(),
            QJsonDocument::fromJson(got.mid(got.indexOf("\r\n\r\n") + 4)).object()};
}

}  // namespace

// The window's HTTP server from the readouts' context menu: its status is
// what the window shows; a source set with the token is the window's source.
TEST_F(WindowTest, HttpServerFromTheWindow) {
    const int port = kelvo::testing::FreePort();
    Write("station.toml", "listen = \"127.0.0.1:" + std::to_string(port) + "\"\ntoken = \"w1n-token-0123456789\"\n");
    Open();
    Update();
    form().ServeAction->trigger();
    ASSERT_TRUE(form().ServeAction->isChecked());
    EXPECT_TRUE(form().ServeAction->text().contains(QString::number(port)));
    const auto [status, s] = AskWindow(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(s.value("readouts").toObject().value("source").toString(), form().Button3->text());
    EXPECT_EQ(s.value("source").toString(), "Sun");
    const QByteArray body = R"({"name": "Cyg A"})";
    const QByteArray post = "POST /api/source HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n";
    EXPECT_EQ(AskWindow(port, post + "\r\n" + body).first, 401);
    EXPECT_EQ(AskWindow(port, post + "Authorization: Bearer w1n-token-0123456789\r\n\r\n" + body).first, 200);
    EXPECT_STREQ(form().State.SourceName, "Cygn A");
    // The chart and a range (of one row) of the window's source.
    EXPECT_EQ(AskWindow(port, "GET /api/chart.svg?width=300&height=200 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").first, 200);
    const auto [rows, row] = AskWindow(
        port, "GET /api/range?from=2026-12-12T20:00Z&to=2026-12-12T20:00Z&every=1m&format=jsonl "
              "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(rows, 200);
    EXPECT_EQ(row.value("source").toString(), "Cygn A");
    EXPECT_EQ(row.value("ut").toString(), "2026-12-12T20:00:00Z");
    form().ServeAction->trigger();  // off: nobody listens
    EXPECT_FALSE(form().ServeAction->isChecked());
    EXPECT_EQ(AskWindow(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").first, 0);
}

// The planning time: everything computed for the time planned, its clock
// advancing from it, the date, the time and the line under the events in the
// planning colour; Track refused meanwhile; Now returns to the clock. UT and
// the hour angle at all times.
// The receiver window (F10) on the simulated sky: Start streams, the
// spectrum and the power come in, SIMULATED is said; the plots export as
// PNG and SVG at 1600 x 1000 and the spectrum as CSV, a channel a line;
// Stop lets the device go. Without a [receiver] it says so and cannot start.
TEST_F(WindowTest, ReceiverWindowShowsAndExportsTheData) {
    Write("station.toml", "[receiver]\ndevice = \"driver=kelvosky,l=30,b=0,lat=50,lon=15,height=500\"\n"
                          "sample_rate_hz = 250000\nchannels = 256\nintegration_s = 0.5\n");
    Open();
    form().Timer1->start();
    TReceiverWindow& w = *form().ReceiverWindow;
    w.show();
    w.StartButton->click();
    const kelvo::LiveReceiver& live = form().Control().Live();
    QElapsedTimer t;
    t.start();
    while (live.Integrations() < 3 && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GE(live.Integrations(), 3) << w.State->text().toStdString();
    while (t.elapsed() < 21000 && !w.State->text().contains(QString("%1 integrations").arg(live.Integrations())))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(w.State->text().startsWith("receiver: on, ")) << w.State->text().toStdString();
    EXPECT_FALSE(w.StartButton->isEnabled());
    const QImage shown = w.SpectrumView->grab().toImage();
    EXPECT_FALSE(shown.isNull());
    for (const char* name : {"plots.png", "plots.svg", "spectrum.csv"})
        EXPECT_FALSE(w.Export(QString::fromStdString(File(name).string()))) << name;
    EXPECT_EQ(QImage(QString::fromStdString(File("plots.png").string())).size(), QSize(1600, 1000));
    auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string svg = text(File("plots.svg"));
    EXPECT_NE(svg.find("SIMULATED"), std::string::npos);
    EXPECT_NE(svg.find("km/s (LSR)"), std::string::npos);
    const std::string csv = text(File("spectrum.csv"));
    EXPECT_EQ(csv.rfind("frequency_hz,velocity_kms,power,flagged,temperature_k\n", 0), 0u);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 257);
    w.StopButton->click();
    EXPECT_FALSE(live.On());
    EXPECT_TRUE(w.Export("/nonexistent/folder/spectrum.csv").has_value());
}

TEST_F(WindowTest, ReceiverWindowWithoutAReceiverSaysSo) {
    Open();
    TReceiverWindow& w = *form().ReceiverWindow;
    w.show();
    w.Refresh();
    EXPECT_EQ(w.State->text(), "receiver: no receiver: station.toml has no [receiver]");
    EXPECT_FALSE(w.StartButton->isEnabled());
    EXPECT_TRUE(w.Export(QString::fromStdString(File("spectrum.csv").string())).has_value());
}

// station.toml's open_at_start: the receiver window opens and the receiver
// starts with the program. The simulated sky without a direction of its own
// looks at the source shown, again when another is chosen: the 21 cm line
// of the Galaxy's rotation lies at positive LSR velocities toward l 30 and
// at negative ones toward l 330 (the mirror), so that the line's sky
// frequency rises by some 400 kHz from the one to the other (a sky that
// stayed where it looked first would show the same frequencies). Without a kept calibration the
// spectrum is in the receiver's power and says why; with one for its tuning
// it is in kelvins; one of another tuning serves nothing and says so.
TEST_F(WindowTest, ReceiverStartsWithTheProgramAndLooksAtTheSourceShown) {
    Write("station.toml", "[receiver]\ndevice = \"driver=kelvosky\"\nopen_at_start = true\nfrequency_mhz = 1420.4\n"
                          "gain_db = 0\nsample_rate_hz = 1000000\nchannels = 256\nintegration_s = 0.5\n");
    Open();
    form().Timer1->start();
    TReceiverWindow& w = *form().ReceiverWindow;
    kelvo::StationControl& control = form().Ordered();
    const kelvo::LiveReceiver& live = control.Live();
    auto spin = [&](long long integrations) {
        QElapsedTimer t;
        t.start();
        while (live.Integrations() < integrations && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return live.Integrations() >= integrations;
    };
    auto chose = [&](double l, double b) {
        ASSERT_FALSE(control.Apply(kelvo::SelectOrder{{kelvo::SourceChoice::Kind::Galactic, "", l, b}}));
        const long long from = live.Integrations();
        ASSERT_TRUE(spin(from + 3)) << w.State->text().toStdString();  // (the sky restarted on the source)
    };
    // The line's mean frequency: the channels over the band's 10th
    // percentile weighted by their excess (the band's edges left out).
    auto centroid = [](const std::vector<double>& v, const std::vector<double>& y) {
        std::vector<double> sorted(y.begin() + 8, y.end() - 8);
        std::sort(sorted.begin(), sorted.end());
        const double floor = sorted[sorted.size() / 10];
        double sum = 0.0, weight = 0.0;
        for (std::size_t i = 8; i + 8 < y.size(); ++i)
            if (y[i] > floor) sum += v[i] * (y[i] - floor), weight += y[i] - floor;
        return weight > 0.0 ? sum / weight : 0.0;
    };
    ASSERT_TRUE(spin(1)) << w.State->text().toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(live.On());

    chose(30.0, 0.0);
    std::optional<kelvo::StationControl::SpectrumView> v = control.LatestSpectrum();
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->TemperatureK.empty());
    EXPECT_NE(v->Uncalibrated.find("no calibration kept in"), std::string::npos) << v->Uncalibrated;
    EXPECT_EQ(control.Spectrum()["unit"], "power");
    const double towardL30 = centroid(v->FrequencyHz, v->Power);

    kelvo::KeptCalibration kept;
    kept.Value.TrxK = 50.0;
    kept.Value.Y = 3.0;
    kept.Value.Gain.assign(256, 1e-3);
    kept.MadeUt = live.Latest()->StartUt - 1.0;  // (the integrations on the station's clock)
    kept.CentreHz = 1420.4e6;
    kept.RateHz = 1e6;
    kept.Channels = 256;
    Write("calibration.json", kelvo::KeptCalibrationJson(kept));
    const long long before330 = live.Integrations();
    chose(330.0, 0.0);
    v = control.LatestSpectrum();
    ASSERT_TRUE(v);
    ASSERT_EQ(v->TemperatureK.size(), 256u) << v->Uncalibrated;
    const nlohmann::json j = control.Spectrum();
    EXPECT_EQ(j["unit"], "K");
    EXPECT_EQ(j["temperature_k"].size(), 256u);
    EXPECT_FALSE(j.contains("power"));
    // The simulated receiver's 1e-3 per kelvin at 0 dB and its 50 K taken
    // off: the sky's own temperature, the line standing on it.
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_NEAR(v->TemperatureK[i], v->Power[i] / 1e-3 - 50.0, 1e-9);
    EXPECT_GT(centroid(v->FrequencyHz, v->Power) - towardL30, 150e3) << "Hz, l 330 less l 30";

    // The average since the source was chosen: none of l 30's integrations
    // in it, and its noise (the scatter of neighbouring channels) falling as
    // the integrations come in.
    EXPECT_LE(live.Average().Count, live.Integrations() - before330);
    ASSERT_TRUE(spin(live.Integrations() + 6));
    EXPECT_GE(live.Average().Count, 6);
    auto scatter = [](const std::vector<double>& y) {
        double sum = 0.0;
        for (std::size_t i = 9; i + 8 < y.size(); ++i) sum += (y[i] - y[i - 1]) * (y[i] - y[i - 1]);
        return std::sqrt(sum / static_cast<double>(y.size() - 17));
    };
    const std::optional<kelvo::StationControl::SpectrumView> one = control.LatestSpectrum(false);
    const std::optional<kelvo::StationControl::SpectrumView> mean = control.LatestSpectrum(true);
    ASSERT_TRUE(one && mean);
    EXPECT_LT(scatter(mean->TemperatureK), 0.6 * scatter(one->TemperatureK));
    w.Average->setChecked(true);
    w.Refresh();
    ASSERT_TRUE(spin(live.Integrations() + 1));
    w.Refresh();
    EXPECT_FALSE(w.Export(QString::fromStdString(File("average.csv").string())));

    // A calibration of another tuning serves nothing, and says so.
    kept.CentreHz = 1421.4e6;
    Write("calibration.json", kelvo::KeptCalibrationJson(kept));
    v = control.LatestSpectrum();
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->TemperatureK.empty());
    EXPECT_NE(v->Uncalibrated.find("more than a tenth of the band"), std::string::npos) << v->Uncalibrated;
    w.StopButton->click();
    EXPECT_FALSE(live.On());
}

TEST_F(WindowTest, PlanningTimeComputesTheWindowForAnotherInstant) {
    Open();
    Update();
    EXPECT_TRUE(form().Label12->text().startsWith("UT 20:13:07   HA ")) << form().Label12->text().toStdString();
    EXPECT_FALSE(form().NowButton->isVisible());
    const QColor normal = form().Label2->palette().color(QPalette::WindowText);

    ASSERT_FALSE(form().SetPlanningTime(ClockReading{2027, 6, 21, 5, 0, 0, 0}));
    Update();
    EXPECT_EQ(form().Label1->text(), "Date: 21-06-2027");
    EXPECT_EQ(form().Label2->text(), "Local time: 05:00:00");
    EXPECT_TRUE(form().Label12->text().startsWith("PLANNING 2027-06-21 05:00:00 (not now)   UT 04:00:00"))
        << form().Label12->text().toStdString();
    EXPECT_NE(form().Label2->palette().color(QPalette::WindowText), normal);
    EXPECT_FALSE(form().NowButton->isHidden());
    EXPECT_EQ(form().Label10->toolTip().contains("Rise"), true);
    EXPECT_EQ(form().Label10->text().toStdString().substr(0, 4), "Rise");
    EXPECT_EQ(form().Label10->text(),
              QString::fromLatin1(EventsLine(EventsOfDay(form().State, 2027, 6, 21))));
    clock.Second = 17;  // ten seconds later on the computer's clock
    Update();
    EXPECT_EQ(form().Label2->text(), "Local time: 05:00:10");

    form().Follow->click();  // following runs on the computer's clock only
    EXPECT_FALSE(form().Follow->isChecked());
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().contains("while planning"));

    form().NowButton->click();
    Update();
    EXPECT_EQ(form().Label2->text(), "Local time: 21:13:17");
    EXPECT_TRUE(form().Label12->text().startsWith("UT 20:13:17"));
    EXPECT_EQ(form().Label2->palette().color(QPalette::WindowText), normal);
    EXPECT_TRUE(form().NowButton->isHidden());
}

// Runs the window's events until the what's up list has come (its title
// no longer says it is being computed); false after ms.
bool WaitForWhatsUp(TForm1Access& form, qint64 ms = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (form.WhatsUpForm->windowTitle().contains("computing")) {
        if (waited.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// "What's up": every source at the window's time (the planning time too),
// highest first, the catalogue's with them; only those up at or above the
// lowest elevation when asked; a double click makes the source the window's.
TEST_F(WindowTest, WhatsUpListsAndSelectsSources) {
    Write("sources.cat", "3C 48, 01:37:41.30, +33:09:35.1, J2000, quasar\n");
    Open();
    Update();
    ASSERT_FALSE(form().SetPlanningTime(ClockReading{2026, 12, 12, 22, 0, 0, 0}));
    form().WhatsUpClick();
    ASSERT_TRUE(WaitForWhatsUp(form()));
    QTableWidget* table = form().WhatsUpForm->Table;
    ASSERT_EQ(table->rowCount(), 16 + 1);
    EXPECT_TRUE(form().WhatsUpForm->windowTitle().contains("2026-12-12 22:00:00 (planning)"));
    for (int i = 1; i < table->rowCount(); ++i)
        EXPECT_GE(table->item(i - 1, 2)->data(Qt::UserRole).toDouble(),
                  table->item(i, 2)->data(Qt::UserRole).toDouble());
    int catalogueRow = -1;
    for (int i = 0; i < table->rowCount(); ++i)
        if (table->item(i, 0)->text() == "3C 48") catalogueRow = i;
    ASSERT_GE(catalogueRow, 0);
    emit table->cellDoubleClicked(catalogueRow, 0);
    EXPECT_STREQ(form().State.SourceName, "3C 48");
    for (int i = 0; i < table->rowCount(); ++i)
        if (table->item(i, 0)->text() == "Tau A") emit table->cellDoubleClicked(i, 3);
    EXPECT_STREQ(form().State.SourceName, "Tau A");
    Update();
    EXPECT_EQ(form().Button3->text(), "Sourceobject: Tau A");

    form().WhatsUpForm->LowestBox->setValue(30.0);
    form().WhatsUpForm->UpOnly->setChecked(true);  // filled again
    ASSERT_TRUE(WaitForWhatsUp(form()));
    ASSERT_GT(table->rowCount(), 0);
    EXPECT_LT(table->rowCount(), 17);
    for (int i = 0; i < table->rowCount(); ++i)
        EXPECT_GE(table->item(i, 2)->data(Qt::UserRole).toDouble(), 30.0);
}

// A catalogue of 20,000 entries (some seconds of events): the list is made
// off the window's thread, so neither asking for it nor the updates
// meanwhile hold the window up to 1.5 s; the table shows the first 2,000 by
// elevation and the find box reaches the rest; a newer request stops the
// one under way (and the window's end the last, in TearDown).
TEST_F(WindowTest, WhatsUpOfALargeCatalogueNeverHoldsTheWindow) {
    std::string catalogue;
    for (int i = 0; i < 20000; ++i)
        catalogue += "Src " + std::to_string(i) + ", " + std::to_string(i * 7919 % 360) + ", " +
                     std::to_string(i * 104729 % 170 - 85) + "\n";
    Write("sources.cat", catalogue);
    Open();
    Update();
    QElapsedTimer all;
    all.start();
    form().WhatsUpClick();
    qint64 longest = all.elapsed();
    EXPECT_TRUE(form().WhatsUpForm->windowTitle().contains("computing 20,016 sources"))
        << form().WhatsUpForm->windowTitle().toStdString();
    int updates = 0;
    while (form().WhatsUpForm->windowTitle().contains("computing") && all.elapsed() < 120000) {
        QElapsedTimer one;
        one.start();
        NextSecond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        longest = std::max(longest, one.elapsed());
        ++updates;
    }
    EXPECT_LT(longest, 1500) << "ms for one update while the list was made";
    EXPECT_GT(updates, 1);
    QTableWidget* table = form().WhatsUpForm->Table;
    ASSERT_EQ(table->rowCount(), TWhatsUpForm::Shown);
    EXPECT_TRUE(form().WhatsUpForm->windowTitle().contains("the first 2,000 of 20,016"))
        << form().WhatsUpForm->windowTitle().toStdString();
    form().WhatsUpForm->FindBox->setText("src 1234");  // Src 1234 and Src 12340..12349
    EXPECT_EQ(table->rowCount(), 11);
    for (int i = 0; i < table->rowCount(); ++i)
        EXPECT_TRUE(table->item(i, 0)->text().startsWith("Src 1234"));
    QElapsedTimer again;
    again.start();
    form().WhatsUpForm->RefreshButton->click();
    form().WhatsUpForm->RefreshButton->click();  // the first stopped at once
    EXPECT_LT(again.elapsed(), 1500);
    EXPECT_TRUE(form().WhatsUpForm->windowTitle().contains("computing"));
}
