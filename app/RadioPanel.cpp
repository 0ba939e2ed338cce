/*
 * Implements the radio panel as a tool window: a rich-text label of lines above a row holding the
 * line combo, the LSR velocity and a sky-frequency box. An edit to any of those controls emits
 * Changed. Show computes the radio sky from the station's state and receiver settings, with the
 * rest frequency and velocity replaced by the panel's own. It hands the text lines to SetLines,
 * which escapes them and marks the Sun's line. SetLine sets the line and velocity from outside
 * without emitting Changed.
 */
#include "RadioPanel.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "Fonts.h"
#include "RadioSky.h"
#include "Text.h"

using namespace kelvo;

TRadioPanel::TRadioPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("kelvo: radio");
    setFont(WindowFont(12));
    Label1 = new QLabel(this);
    Label1->setTextFormat(Qt::RichText);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Line = new QComboBox(this);
    // Editable, so a rest frequency in MHz can be typed besides the listed names.
    Line->setEditable(true);
    Line->addItems({"HI", "OH1612", "OH1665", "OH1667", "OH1720"});
    Line->setToolTip("The line's rest frequency: HI, an OH line, or MHz");
    Vlsr = new QDoubleSpinBox(this);
    Vlsr->setRange(-3000.0, 3000.0);
    Vlsr->setDecimals(1);
    Vlsr->setSuffix(" km/s");
    Vlsr->setToolTip("The line's velocity relative to the LSR, positive away");
    SkyFrequency = new QLineEdit(this);
    SkyFrequency->setPlaceholderText("sky MHz");
    SkyFrequency->setToolTip("A frequency seen (MHz): its LSR velocity for the line");
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Line", this));
    controls->addWidget(Line);
    controls->addWidget(new QLabel("v_LSR", this));
    controls->addWidget(Vlsr);
    controls->addWidget(SkyFrequency);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(Label1);
    layout->addLayout(controls);
    connect(Line, &QComboBox::currentTextChanged, this, &TRadioPanel::Changed);
    connect(Vlsr, &QDoubleSpinBox::valueChanged, this, &TRadioPanel::Changed);
    connect(SkyFrequency, &QLineEdit::textChanged, this, &TRadioPanel::Changed);
}

void TRadioPanel::SetLine(double restMhz, double vlsrKms) {
    // The blockers keep Changed from firing while the line and velocity are set from outside; they
    // release when the method returns.
    const QSignalBlocker a(Line), b(Vlsr);
    // Only an exact match with a listed frequency selects its name; any other value is written as
    // text with six decimals, so 1420.5 shows as 1420.500000. No item is empty, so findText("")
    // gives -1.
    const int known = Line->findText(
        restMhz == HydrogenLineMhz ? "HI"
        : restMhz == 1612.231      ? "OH1612"
        : restMhz == 1665.4018     ? "OH1665"
        : restMhz == 1667.3590     ? "OH1667"
        : restMhz == 1720.5300     ? "OH1720"
                                   : "");
    if (known >= 0)
        Line->setCurrentIndex(known);
    else
        Line->setEditText(QString::number(restMhz, 'f', 6));
    Vlsr->setValue(vlsrKms);
}

std::optional<double> TRadioPanel::RestMhz() const {
    // The text is parsed again on every call, so typing takes effect at once.
    return RestFrequencyOf(Line->currentText().toStdString());
}

std::optional<double> TRadioPanel::SkyMhz() const {
    bool ok = false;
    const double v = SkyFrequency->text().trimmed().toDouble(&ok);
    // Only values from 1 to 1e6 MHz count; the negated test also turns away NaN.
    if (!ok || !(v >= 1.0 && v <= 1e6)) return std::nullopt;
    return v;
}

void TRadioPanel::SetLines(const QStringList& lines, bool nearSun) {
    QStringList html;
    for (const QString& line : lines) {
        // Lines are HTML-escaped because the label is rich text. Only a line starting with "Sun "
        // is wrapped in red bold, and only when nearSun is set.
        const QString text = line.toHtmlEscaped();
        html << (nearSun && line.startsWith("Sun ") ? "<span style=\"color:#d00000\"><b>" + text +
                                                           "</b></span>"
                                                     : text);
    }
    const QString joined = html.join("<br>");
    // Unchanged text skips both setText and adjustSize, so repeated updates with the same lines do
    // not resize the window.
    if (Label1->text() == joined) return;
    Label1->setText(joined);
    adjustSize();
}

// The radio sky of the source at its place of date (the place of the
// window's update), the panel's line and velocity with the station's dish.
void TRadioPanel::Show(const Place& place, const ClockReading& clock, StationControl& control) {
    if (!isVisible() || place.UtJd == 0.0) return;  // no update yet
    if (!place.InSky()) {
        SetLines({place.Earth ? "The Earth has no place in the sky"
                              : "No place: " + QString::fromStdString(place.Status.Detail)},
                 false);
        return;
    }
    const ObservationState& state = control.Observed();
    // A copy of the station's receiver settings is made, so the panel's line and velocity override
    // them for this computation only.
    ReceiverSettings receiver = control.Receiver();
    if (const std::optional<double> rest = RestMhz()) receiver.RestFrequencyMhz = *rest;
    receiver.VlsrKms = Vlsr->value();
    const RadioSky sky =
        RadioSkyAt(RequestFor(state, InstantOf(clock)), place.UtJd, receiver,
                   NameAsUtf8(state.SourceName), control.OwnFluxShown(), control.SunTerms());
    QStringList lines;
    for (const std::string& line : RadioSkyLines(sky)) lines << QString::fromStdString(line);
    // When the line text gives no rest frequency, a hint is added after the computed lines.
    if (!RestMhz()) lines << "Line: HI, OH1612, OH1665, OH1667, OH1720 or MHz";
    if (const std::optional<double> seen = SkyMhz())
        lines << QString::asprintf("At %.6f MHz on the sky: v_LSR %+.3f km/s", *seen,
                                   LsrVelocityOf(sky.RestFrequencyMhz, *seen, sky.LsrCorrectionKms));
    // Red is used only when the source is near the Sun and the Sun is up.
    SetLines(lines, sky.NearSun && sky.SunUp);
}
