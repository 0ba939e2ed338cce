/*
 * Gathers everything a program reads about its station into one Station. Each Read method fills
 * its part of State or its own fields and keeps that file's problems in its own vector, which
 * Problems concatenates. OpenStation fills the folder of the terms files, then reads the catalogue
 * (when asked), settings, Earth orientation table, horizon and site in turn. A new Station's
 * SaidRecord is empty, so the plain-longitude note appears only when ReadSite runs again after a
 * caller sets it.
 */
#include "Station.h"

#include <filesystem>
#include <utility>

#include "EopFile.h"
#include "SaidOnce.h"
#include "SiteFiles.h"

namespace kelvo {

void Station::ReadHorizon() {
    HorizonProblems = ReadHorizonProfile(Where.StationFile("horizon.prn"), State);
}

void Station::ReadSite(bool checkZone) {
    SiteFile = Where.StationFile("kelvo.cfg");
    bool plainLongitude = false;
    SiteProblems = ReadSiteFile(SiteFile, State, &plainLongitude);
    // The once-only key uses the absolute path, so the same kelvo.cfg reached by different
    // relative paths is noted once. The error_code overload keeps a failing path lookup from
    // throwing.
    if (plainLongitude && !SaidRecord.empty()) {
        std::error_code ignored;
        const std::string where = std::filesystem::absolute(SiteFile, ignored).string();
        if (FirstSaying(SaidRecord, "plain longitude in " + where))
            SiteProblems.push_back(PlainLongitudeNote(SiteFile, State.SiteLongitude));
    }
    // The zone check runs after ReadSiteFile, so SystemZone and TimeZoneCode reflect this reading.
    if (checkZone)
        if (std::optional<Problem> zone = ZoneProblem()) SiteProblems.push_back(*zone);
}

void Station::ReadCatalogue() {
    Catalogue = kelvo::ReadCatalogue(Where.CatalogueFile());
    // Copies of Catalogue taken earlier can compare this counter to tell that they are out of
    // date.
    ++CatalogueReads;
}

void Station::ReadSettings() {
    StationSettingsReading r = ReadStationSettings(Where.StationFile("station.toml"));
    Receiver = r.Value.Receiver;
    Server = r.Value.Server;
    Device = r.Value.Device;
    ReceiverAtStart = r.Value.ReceiverAtStart;
    InterferenceMhz = r.Value.InterferenceMhz;
    CalibrationMaxAgeDays = r.Value.CalibrationMaxAgeDays;
    SettingsProblems = std::move(r.Problems);
}

void Station::ReadEarthOrientation() {
    // Both fields are cleared first, so when no file is found, EopFile stays empty and no stale
    // problems remain.
    EopFile.clear();
    EopProblems.clear();
    std::shared_ptr<const EarthOrientationTable> table;
    for (const char* name : EopFileNames) {
        const std::string path = Where.FoundFile(name);
        if (path.empty()) continue;
        EopReading reading = kelvo::ReadEarthOrientation(path);
        EopFile = path;
        EopProblems = std::move(reading.Problems);
        table = std::move(reading.Table);
        // Only the first file found in EopFileNames is read. Later names are not tried, even when
        // that file has problems.
        break;
    }
    // This also runs with a null table when no file was found, so any table that was in use is
    // replaced.
    UseEarthOrientation(std::move(table));
}

std::optional<Problem> Station::ZoneProblem() const {
    if (State.SystemZone) return std::nullopt;
    return ZoneMismatch(SiteFile, State.TimeZoneCode, LocalUtcOffsetSeconds());
}

RotatorConfigReading Station::ReadRotator(const std::string& path) const {
    return ReadRotatorConfig(path.empty() ? Where.StationFile("rotator.cfg") : path);
}

std::vector<Problem> Station::Problems() const {
    // The problems come in the order horizon, site, catalogue, Earth orientation and settings.
    std::vector<Problem> all = HorizonProblems;
    all.insert(all.end(), SiteProblems.begin(), SiteProblems.end());
    all.insert(all.end(), Catalogue.Problems.begin(), Catalogue.Problems.end());
    all.insert(all.end(), EopProblems.begin(), EopProblems.end());
    all.insert(all.end(), SettingsProblems.begin(), SettingsProblems.end());
    return all;
}

Station OpenStation(FileLocations where, bool checkZone, bool catalogue) {
    Station s;
    s.Where = std::move(where);
    // The terms folder is set before any reading, and ReadSite runs last, so the Sun it selects is
    // the selection the caller receives.
    s.State.Terms.Directory = s.Where.TermsFolder();
    if (catalogue) s.ReadCatalogue();
    s.ReadSettings();
    s.ReadEarthOrientation();
    s.ReadHorizon();
    s.ReadSite(checkZone);
    return s;
}

}  // namespace kelvo
