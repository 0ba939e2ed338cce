/*
 * Holds the help window: two lists of text placed in the same rectangle, one visible at a time,
 * with a Close button and a page button under them. The constructor fills the first list from
 * kHelpLines read as Latin-1 and the second from kBeyondLines read as UTF-8. It then derives the
 * window's outer size from the list's geometry, and showEvent applies that stored size again on
 * each show. HelpForm is a global pointer that starts null.
 */
#include "Help.h"

#include <QStyle>

#include "Fonts.h"
#include "ListDelegate.h"
#include "WindowSize.h"
#include "Icon.h"

THelpForm* HelpForm = nullptr;

namespace {

// The help text, line by line ("\xB0" is the degree sign).
const char* const kHelpLines[] = {
    "Abbreviations:",
    "Date = PC-date with day-month-year",
    "Time = PC-time with hour:minute:second",
    "LST  = Local Sideral Time in degree and hour:minute:second",
    "GHA  = Greenwich Hour Angle in degree and hour:minute:second",
    "AZI  = Azimut in degree, where 0\xB0"" is north, 180\xB0"" south ...(nautical method)",
    "ELE  = Elevation or altitude in degree above horizon (military method)",
    "RA   = Right Ascension in hour:minute:second",
    "DEC  = Declination in (decimal-) degree",
    "JD   = Julian Date",
    "TJD  = Tuncated Julian Date = JD-2440000.5",
    "D    = Time in decimal seconds of day",
    "",
    "Keys:",
    "TimeZone    : allows to change between UT, MEZ or MESZ",
    "Sourceobject: here, you may select one of the strongest sources or any planet.  ",
    "     The last entry allows you to put in your own rightascension, declination and sourcename,",
    "     e.g. an event taken from BATSE-experiment on COMPTON-observatory, a pulsar or any other source",
    "About       : shows version and author of this highly usefull program",
    "Redraw      : erases and redraws the graphical output",
    "Timestep    : allows to select a time-increment and redraws the table on the right side",
    "Help        : shows this listbox",
    "Horizont    : draws the horizon, if saved in horizon.prn (360 values in degree)",
    "Geostat.    : draws the geostationary curve if marked",
    "Grid        : draws gridlines and marks directions and elevation",
    "BMP         : save the entire image into a windows bmp-files",
    "Print       : prints the entire image onto a graphic printer",
    "Close       : leaves this programm",
    " ",
    "All sidereal-coordinates are taken from SIMBAD for AR2000",
    "The yellow line shows the curve of the geostationary satellites, while",
    "the green dots represent the curve of the actual source. The green",
    "cross marks the actual position of the source.",
    "If you press the left mouse cursor within the listbox a red circle will",
    "be plotted in the azimut/elevation-graphic. This may be usefull to mark",
    "gamma ray events or other fixstar-positions. The circle can be deleted by",
    "pressing the redraw button.",
};


// The second page: every control added since, one or more lines each (UTF-8).
const char* const kBeyondLines[] = {
    "Beyond the original controls:",
    "Of date     : places of date through ERFA (precession, nutation, aberration, deflection)",
    "              instead of the catalogue places; RAnow/DEC then topocentric apparent",
    "Track       : the rotator of rotator.cfg follows the source, each pass planned ahead;",
    "              under it the rotator's state (right click: Reconnect now)",
    "Stop, Esc   : stops the rotator at once and clears Track; Park: to the park position;",
    "Go to...    : an azimuth and elevation, refused outside the limits or below the horizon",
    "TimeZone    : System follows this computer's own zone, summer time included",
    "Sourceobject: Catalogue lists the sources of sources.cat (name, RA, Dec, note, flux)",
    "Chart       : double click: the large sky chart, PNG/SVG export, the Session menu for",
    "              observing sessions and their plan view. Views: Az/El south or north",
    "              centred, polar, elevation against time (clock, UT and LST axes, a line",
    "              at the moment shown); Sun/Moon tracks and Other sources up now as ticks",
    "AZI/RA      : right click: the radio panel (F8: flux, beam, S/N, Sun and Moon distances,",
    "              sky frequency of a line), the HTTP server (station.toml: listen, token),",
    "              Planning time...",
    "Date/Time   : right click: Planning time... computes the window for another time",
    "              (2027-06-21 05:00, a date, +24h); the line under the events says",
    "              PLANNING in orange; Now returns to the clock; Track waits meanwhile",
    "Time line   : UT and the source's hour angle (+ west of the meridian)",
    "Events line : cut with ... when longer than the window; the whole line in its tooltip",
    "Problems    : the location label turns red; the list beside the main window",
    "What's up   : F9 (or AZI/RA right click): every source with its next rise, set and",
    "              transit, sortable; a double click selects; also kelvo-ephem --whats-up",
    "Receiver    : F10 (or AZI/RA right click): station.toml's [receiver] live: spectrum,",
    "              waterfall, band power, Start/Stop, Export (PNG, SVG, CSV)",
    "RA/Dec boxes: the Fixstar dialog takes 20 39 01.1 and +42 19 43 as well; l,b: the",
    "              boxes take galactic longitude and latitude in degrees",
};

}  // namespace

THelpForm::THelpForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("Help");
    setWindowIcon(ProgramIcon());
    setFont(WindowFont(10));
    move(331, 216);

    ListBox1 = new QListWidget(this);
    // Geometry is absolute, with no layout; the window's size further down is worked out from this
    // rectangle.
    ListBox1->setGeometry(7, 23, 735, 280);
    ListBox1->setFont(FixedFont(12));
    // The delegate is given 15 for this list, and ListBox2 gets the same value so that both pages
    // space their rows alike.
    ListBox1->setItemDelegate(new FixedHeightDelegate(15, ListBox1));
    // White base and black text are used whatever the desktop palette is; the same palette object
    // is reused for the second page.
    QPalette palette = ListBox1->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    ListBox1->setPalette(palette);
    for (const char* line : kHelpLines) ListBox1->addItem(QString::fromLatin1(line));

    // The second page in the same place, shown by its button.
    ListBox2 = new QListWidget(this);
    // The second list copies the first one's rectangle, so switching pages shows no shift.
    ListBox2->setGeometry(ListBox1->geometry());
    ListBox2->setFont(FixedFont(12));
    ListBox2->setItemDelegate(new FixedHeightDelegate(15, ListBox2));
    ListBox2->setPalette(palette);
    for (const char* line : kBeyondLines) ListBox2->addItem(QString::fromUtf8(line));
    // Hidden at the start, so the first page is what shows.
    ListBox2->hide();
    PageButton = new QPushButton("Beyond the original controls", this);
    connect(PageButton, &QPushButton::clicked, this, [this] {
        // beyond is true while the first page is showing, so a click then shows the second. The
        // button's text always names the page the next click will bring up.
        const bool beyond = ListBox1->isVisible();
        ListBox1->setVisible(!beyond);
        ListBox2->setVisible(beyond);
        PageButton->setText(beyond ? "The original controls" : "Beyond the original controls");
    });

    BitBtn1 = new QPushButton("&Close", this);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setGeometry(7, 0, 82, 28);
    // Close only hides the window; the lists and the current page are kept for the next show.
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::hide);
    // Tab from the first list goes to Close.
    setTabOrder(ListBox1, BitBtn1);

    // Width: the list's right edge + 20; the Close button 10 below the list;
    // height: the button's bottom + 40.
    OuterSize.setWidth(ListBox1->x() + ListBox1->width() + 20);
    // With the list at 7,23 and 735 by 280, the width becomes 7+735+20 = 762. The Close button
    // moves to y 23+280+10 = 313, and the height becomes 313+28+40 = 381.
    BitBtn1->move(BitBtn1->x(), ListBox1->y() + ListBox1->height() + 10);
    // The page button sits 10 to the right of Close, at x 7+82+10 = 99, with the same top and
    // height and a width of 230.
    PageButton->setGeometry(BitBtn1->x() + BitBtn1->width() + 10, BitBtn1->y(), 230,
                            BitBtn1->height());
    OuterSize.setHeight(BitBtn1->y() + BitBtn1->height() + 40);
    resize(OuterSize);
}

void THelpForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // This runs after the base handler on every show and uses the size computed once in the
    // constructor.
    ResizeOuterOnShow(this, OuterSize);
}
