// The station's files, found where the programs look for them (Locations.h)
// and read with their problems: kelvo.cfg, horizon.prn, sources.cat, the
// folder of the terms files and, when following is asked for, rotator.cfg.
// Both programs start with OpenStation; the window reads kelvo.cfg again on
// Restore and rotator.cfg whenever Track is ticked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Files.h"
#include "Locations.h"
#include "ObservationState.h"
#include "RadioSky.h"
#include "RotatorConfig.h"

namespace kelvo {

struct Station {
    FileLocations Where;
    // Site, zone and horizon as read, the Sun selected, the terms' folder.
    ObservationState State;
    std::string SiteFile;                  // the kelvo.cfg in use
    std::vector<Problem> HorizonProblems;  // of horizon.prn
    std::vector<Problem> SiteProblems;     // of kelvo.cfg (and a zone that differs from the
                                           // computer's, when checked)
    kelvo::Catalogue Catalogue;            // sources.cat: its entries and problems
    std::uint64_t CatalogueReads = 0;      // times read (a copy made before is out of date)
    std::string EopFile;                   // the IERS table in use (empty: none)
    std::vector<Problem> EopProblems;      // of that file
    ReceiverSettings Receiver;             // station.toml (the defaults without one): the dish
    ServerAccess Server;                   // and the server's address and token
    std::optional<ReceiverDevice> Device;  // its [receiver]: what sessions record with
    bool ReceiverAtStart = false;          // [receiver] open_at_start
    std::vector<double> InterferenceMhz;   // its known interference (rfi_mhz)
    double CalibrationMaxAgeDays = 7.0;    // the oldest kept calibration taken
    std::vector<Problem> SettingsProblems; // of station.toml
    std::string SaidRecord;                // where what is said once is kept (SaidOnce.h);
                                           // empty: such notes are not said

    // Reads horizon.prn into State.
    void ReadHorizon();
    // Reads kelvo.cfg into State (the Sun selected again). checkZone: a zone
    // code that differs from this computer's own zone is a problem too. A
    // plain longitude is noted the first time SaidRecord sees this file.
    void ReadSite(bool checkZone);
    // Reads sources.cat.
    void ReadCatalogue();
    // Reads station.toml: the receiver's and the server's settings.
    void ReadSettings();
    // Reads the first IERS Earth orientation file found (EopFile.h) and puts
    // its table in use for the places of date of the whole program; without
    // one, none is in use (UT1 = UTC).
    void ReadEarthOrientation();
    // The problem of a zone code that differs from this computer's own zone
    // now (every position would be off by the difference); none for the
    // system zone.
    std::optional<Problem> ZoneProblem() const;
    // Reads rotator.cfg: the file at path, else the station's.
    RotatorConfigReading ReadRotator(const std::string& path = {}) const;

    // Every problem of the files read, in the order horizon, site, catalogue,
    // IERS table.
    std::vector<Problem> Problems() const;
};

// What a program reads at start: horizon.prn, kelvo.cfg (checkZone as for
// ReadSite), sources.cat (unless catalogue is false: a call that needs no
// name looked up in it) and an IERS table where found, and the folder of
// the terms files.
Station OpenStation(FileLocations where, bool checkZone, bool catalogue = true);

}  // namespace kelvo
