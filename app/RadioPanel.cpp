#include "RadioPanel.h"

#include <QVBoxLayout>

#include "Catalogue.h"
#include "Doruruve.h"
#include "Fonts.h"
#include "Text.h"

using namespace kelvo;

TRadioPanel::TRadioPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("kelvo: radio");
    Label1 = new QLabel(this);
    Label1->setFont(WindowFont(12));
    Label1->setTextFormat(Qt::RichText);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(Label1);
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
    if (lastPlace_.UtJd != 0.0) ShowRadio(lastPlace_, Clock());  // else at the next update
}

void TForm1::ShowRadio(const Place& place, const ClockReading& clock) {
    lastPlace_ = place;
    if (!RadioPanel->isVisible()) return;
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
    const RadioSky sky =
        RadioSkyAt(RequestFor(State, clock.Year, clock.Month, clock.Day, ClockHours(clock)),
                   place.UtJd, station_.Receiver, name, own, *sunTerms_);
    QStringList lines;
    for (const std::string& line : RadioSkyLines(sky)) lines << QString::fromStdString(line);
    RadioPanel->SetLines(lines, sky.NearSun);
}
