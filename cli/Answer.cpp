// kelvo-ephem's answer to its arguments: the station's files read with the
// window's rules, the source chosen, then the mode asked for.
#include <cstdio>
#include <string>
#include <vector>

#include "EphemerisConstants.h"
#include "Galactic.h"
#include "Instants.h"
#include "Modes.h"
#include "Options.h"
#include "Output.h"
#include "Sources.h"
#include "Station.h"
#include "Text.h"

namespace kelvo::cli {

int Answer(int argc, char** argv, const HeavyModes* heavy) {
    Options o;
    if (const auto error = Parse(argc, argv, o)) return Fail(*error);
    if (o.help) {
        std::fputs(UsageText(), stdout);
        return Finish();
    }
    if (o.version) {
        std::fputs("kelvo-ephem " KELVO_VERSION "\n", stdout);
        return Finish();
    }
    if (o.NeedsFull() && !heavy) return HandOver(argv);
    // --pointing-session NAME observes that source.
    if (o.pointingSession && *o.pointingSession != "auto") o.source = *o.pointingSession;
    if (o.spectrum) return heavy->MeasureSpectrum(o);  // (a recording or a receiver: no site)

    // The catalogue only where a name is looked up in it or its sources are
    // listed: a call for the Sun does not read thousands of lines.
    const bool catalogue = (o.source && !FindSource(*o.source)) || o.whatsUp || o.session ||
                           o.serve || o.others;
    Station station = OpenStation(ProgramLocations(), false, catalogue);
    ObservationState& s = station.State;
    // (--pointing: the logs hold every place it needs.)
    if (!o.pointing.empty()) return heavy->FitPointing(o, station);
    if (!o.pointingModel.empty()) return heavy->FitModel(o, station);
    // Every answer depends on the site: without kelvo.cfg it must be given.
    const bool siteFile = station.Where.HasStationFile("kelvo.cfg");
    // (--reduce: a recording may say where it was made.)
    if (!siteFile && !o.site && !o.reduce) return NoSite(station.Where);
    if (o.site) {
        s.SiteLatitude = o.site->LatitudeDeg;
        s.SiteLongitude = -o.site->LongitudeEastDeg;  // positive west
        s.SiteHeight = o.site->HeightM;
        if (!siteFile) {  // nothing read: this computer's own zone, no name
            station.SiteFile.clear();
            station.SiteProblems.clear();
            s.SystemZone = true;
        }
    }
    // The configured zone matters against this computer's zone only when the
    // clock is read.
    if (o.ReadsClock() && !o.zone && !o.systemZone)
        if (std::optional<Problem> zone = station.ZoneProblem())
            station.SiteProblems.push_back(*zone);
    // Standard output carries this program's own output only. The terms
    // loader's lines are not printed: a source whose terms are unusable ends
    // the run with one line naming the file and the problem.
    s.Terms.Report = [](const std::vector<std::string_view>&) {};
    // A source of the menu or the catalogue; an unknown name ends the run
    // before anything else is said.
    const SourceEntry* menuEntry = o.source ? FindSource(*o.source) : nullptr;
    const CatalogueEntry* catalogueEntry =
        o.source && !menuEntry ? FindInCatalogue(station.Catalogue, *o.source) : nullptr;
    if (o.source && !menuEntry && !catalogueEntry) {
        // The catalogue's own problems may be why (a line not read, a file
        // read only in part).
        for (const Problem& p : station.Catalogue.Problems) Warn(Describe(p));
        return Fail("unknown source " + Quoted(*o.source));
    }
    std::vector<std::string> warnings;
    for (const Problem& p : station.Problems()) warnings.push_back(Describe(p));
    for (const std::string& w : warnings) Warn(w);

    if (o.zone) {
        s.TimeZoneCode = *o.zone;
        s.SystemZone = false;
    }
    if (o.systemZone) s.SystemZone = true;
    // A clock time this computer's clock never shows is refused; one it
    // shows twice is said, with the one taken.
    for (const auto& [name, when] :
         {std::pair{"--at", &o.at}, std::pair{"--from", &o.from}, std::pair{"--to", &o.to}}) {
        if (!*when) continue;
        const LocalTimeCheck check = CheckLocalTime(s, **when, o.utc);
        const std::string typed = ReadingText((*when)->Clock);
        if (check.Kind == LocalTimeCheck::Missing)
            return Fail(std::string(name) + " " + typed +
                        ": this computer's clock never shows that time (summer time begins "
                        "then): give another, or UT with Z");
        if (check.Kind == LocalTimeCheck::Twice)
            Warn(std::string(name) + " " + typed +
                 ": this computer's clock shows that time twice (summer time ends); the " +
                 (check.Taken < check.Other ? "first" : "second") + ", " + IsoText(check.Taken) +
                 "Z, is taken");
    }
    if (o.ofDate) s.OfDate = true;
    s.StepMinutes = o.step;
    if (menuEntry) SelectSource(s, *menuEntry);
    if (catalogueEntry) SelectCatalogueEntry(s, *catalogueEntry);
    if (o.ra) {
        s.Kind = SourceKind::Fixstar;
        s.SourceRa = *o.ra * EphemerisConstants::DegToRad;
        s.SourceDec = *o.dec * EphemerisConstants::DegToRad;
        SetText(s.SourceName, o.name ? *o.name : "individual");
    }
    if (o.l) {
        double ra = 0.0, dec = 0.0;
        IcrsOfGalactic(*o.l * EphemerisConstants::DegToRad, *o.b * EphemerisConstants::DegToRad, ra,
                       dec);
        s.Kind = SourceKind::Fixstar;
        s.SourceRa = ra;
        s.SourceDec = dec;
        char name[40];
        std::snprintf(name, sizeof name, "l=%.2f b=%+.2f", *o.l, *o.b);
        SetText(s.SourceName, o.name ? *o.name : name);
    }
    RadioInputs radio;
    radio.Receiver = station.Receiver;
    if (o.frequency) radio.Receiver.FrequencyMhz = *o.frequency;
    if (o.rest) radio.Receiver.RestFrequencyMhz = *o.rest;
    if (o.vlsr) radio.Receiver.VlsrKms = *o.vlsr;
    radio.SkyMhz = o.skyFrequency;
    if (catalogueEntry) radio.Own = catalogueEntry->Flux;
    if (o.reduce) return heavy->ReduceSpectrum(o, station, s);
    if (o.pointingSession) return WritePointingSession(o, station, s);
    if (o.session && !o.serve)
        return o.plan ? heavy->PlanSessionFile(o, station, s) : heavy->RunSession(o, station, s);
    if (o.serve) return heavy->Serve(o, station, s, radio);
    if (o.Range()) return PrintRows(o, s, radio);
    if (o.whatsUp) return PrintWhatsUp(o, station, s);
    if (o.follow) return heavy->FollowSource(o, station, s);
    if (o.Order()) return heavy->OrderRotator(o, station, s);
    return PrintInstant(o, station, s, warnings, radio, heavy);
}

}  // namespace kelvo::cli
