#include "RadioPanel.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "Catalogue.h"
#include "Doruruve.h"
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
    const QSignalBlocker a(Line), b(Vlsr);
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
    return RestFrequencyOf(Line->currentText().toStdString());
}

std::optional<double> TRadioPanel::SkyMhz() const {
    bool ok = false;
    const double v = SkyFrequency->text().trimmed().toDouble(&ok);
    if (!ok || !(v >= 1.0 && v <= 1e6)) return std::nullopt;
    return v;
}

void TRadioPanel::SetLines(const QStringList& lines, bool nearSun) {
    QStringList html;
    for (const QString& line : lines) {
        const QString text = line.toHtmlEscaped();
        html << (nearSun && line.startsWith("Sun ") ? "<span style=\"color:#d00000\"><b>" + text +
                                                           "</b></span>"
                                                     : text);
    }
    const QString joined = html.join("<br>");
    if (Label1->text() == joined) return;
    Label1->setText(joined);
    adjustSize();
}

// The main window's part: the panel shown beside it and filled once a
// second with the radio sky of the source (its place of date).

void TForm1::ToggleRadioPanel() {
    if (RadioPanel->isVisible()) {
        RadioPanel->hide();
        return;
    }
    RadioPanel->setAttribute(Qt::WA_ShowWithoutActivating);
    RadioPanel->move(frameGeometry().right() + 8, frameGeometry().top());
    RadioPanel->show();
    ShowRadio(lastPlace_, Clock());
}

void TForm1::ShowRadio(const Place& place, const ClockReading& clock) {
    lastPlace_ = place;
    if (!RadioPanel->isVisible() || place.UtJd == 0.0) return;  // no update yet
    if (!place.InSky()) {
        RadioPanel->SetLines({place.Earth ? "The Earth has no place in the sky"
                                          : "No place: " + QString::fromStdString(
                                                               place.Status.Detail)},
                             false);
        return;
    }
    if (!sunTerms_) sunTerms_ = LoadTermsFor(State.Terms, 0);
    const std::string name = NameAsUtf8(State.SourceName);
    std::optional<OwnFlux> own;
    if (State.Kind == SourceKind::Fixstar)
        if (const CatalogueEntry* e = FindInCatalogue(station_.Catalogue, name)) own = e->Flux;
    ReceiverSettings receiver = station_.Receiver;
    if (const std::optional<double> rest = RadioPanel->RestMhz()) receiver.RestFrequencyMhz = *rest;
    receiver.VlsrKms = RadioPanel->Vlsr->value();
    const RadioSky sky =
        RadioSkyAt(RequestFor(State, clock.Year, clock.Month, clock.Day, ClockHours(clock)),
                   place.UtJd, receiver, name, own, *sunTerms_);
    QStringList lines;
    for (const std::string& line : RadioSkyLines(sky)) lines << QString::fromStdString(line);
    if (!RadioPanel->RestMhz()) lines << "Line: HI, OH1612, OH1665, OH1667, OH1720 or MHz";
    if (const std::optional<double> seen = RadioPanel->SkyMhz())
        lines << QString::asprintf("At %.6f MHz on the sky: v_LSR %+.3f km/s", *seen,
                                   LsrVelocityOf(sky.RestFrequencyMhz, *seen, sky.LsrCorrectionKms));
    RadioPanel->SetLines(lines, sky.NearSun);
}
