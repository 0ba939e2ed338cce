// kelvo-ephem's three ways of answering: the readouts of one instant (with
// the table, the events and the chart), rows of a range, and following the
// source with the rotator. Each returns the program's exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ObservationState.h"
#include "Options.h"
#include "Station.h"

namespace kelvo::cli {

// What the radio readouts need beside the place: the receiver (station.toml
// with the options' overrides), a catalogue entry's own flux, and a sky
// frequency whose LSR velocity is wanted (--sky-frequency).
struct RadioInputs {
    ReceiverSettings Receiver;
    std::optional<OwnFlux> Own;
    std::optional<double> SkyMhz;
};

struct HeavyModes;

// The readouts at --at (or now), as text or JSON; warnings: the problems of
// the station's files, as said on standard error; with --chart the chart
// through heavy.
int PrintInstant(const Options& options, const Station& station, ObservationState& state,
                 const std::vector<std::string>& warnings, const RadioInputs& radio,
                 const HeavyModes* heavy);

// --whats-up: every source of the menu and the catalogue at --at (or now),
// highest first; with --min-el only those at or above it.
int PrintWhatsUp(const Options& options, const Station& station, const ObservationState& state);

// --from, --to, --every: one row per instant, streamed through a sweep.
int PrintRows(const Options& options, const ObservationState& state, const RadioInputs& radio);

// --track: follows the source with the rotator until --duration ends or
// Ctrl+C or SIGTERM arrives, then stops the rotator.
int FollowSource(const Options& options, const Station& station, const ObservationState& state);

// --stop, --park, --goto AZ EL: the observer's order to the rotator of
// rotator.cfg, with the safety of following; park and go to wait until the
// rotator reports the position within the dead band (or --duration ends).
int OrderRotator(const Options& options, const Station& station, const ObservationState& state);

// --session FILE --plan: the session resolved to times, as text or JSON
// (and its plan view with --chart); --session FILE: runs it (the rotator of
// rotator.cfg, or none with --dry-run), the log on standard output or --log.
// --serve [ADDR:PORT]: the station over HTTP until Ctrl+C, SIGTERM or
// --duration ends (station.toml's listen and token; 127.0.0.1:8470), with
// --session FILE running that session meanwhile (its log beside the file,
// or --log).
int Serve(const Options& options, const Station& station, ObservationState& state,
          const RadioInputs& radio);

int PlanSessionFile(const Options& options, const Station& station,
                    const ObservationState& state);
int RunSession(const Options& options, const Station& station, const ObservationState& state);

// --chart: the sky chart of the day into the file, drawn without a display;
// the reason when it cannot be written.
std::optional<Problem> DrawChart(const Options& options, const Station& station,
                                 const ObservationState& state, const Readouts& shown,
                                 const ClockReading& clock);

// --spectrum INPUT: the average spectrum of a recording or a receiver (or,
// with --each, every integration), as text, JSON or CSV.
int MeasureSpectrum(const Options& options);

// --reduce INPUT: a recording to antenna temperature against LSR velocity
// (calibrated by --hot/--cold or --off/--tsys), its baseline and lines, as
// text or JSON and into --fits and --csv files. The site is the
// recording's core:geolocation, else --site or kelvo.cfg; the direction
// the state's source.
int ReduceSpectrum(const Options& options, const Station& station, const ObservationState& state);

// --pointing LOG...: the pointing error and the beam's width of every scan
// (a drift, cross or raster observation) of the logs and their weighted
// mean, as text or JSON (peak in K with --tsys); --apply writes the
// offsets less the mean error into rotator.cfg (or --rotator), the old file
// kept as rotator.cfg~. "cannot fit: why" and exit status 1 for a scan
// that cannot be fitted; nothing written then.
int FitPointing(const Options& options, const Station& station);

// --pointing-model LOG...: the pointing model's terms (RotatorConfig.h)
// fitted to the scans of the logs (six at least, in different directions)
// with their errors and the rms before and after, the terms of
// rotator.cfg's model in force added; --apply writes pointing_model.
int FitModel(const Options& options, const Station& station);

// --pointing-session SOURCE (a name, or auto: the Sun when up, else the
// strongest calibrator up): a session file of --count (6) crosses sized
// from the station's beam, spread over the source's time above --min-el
// (20 deg) from --at (now), on standard output.
int WritePointingSession(const Options& options, const Station& station, const ObservationState& state);

// The modes that need the toolkit or the rotator library: kelvo-ephem-full's.
struct HeavyModes {
    std::optional<Problem> (*DrawChart)(const Options&, const Station&, const ObservationState&,
                                        const Readouts&, const ClockReading&);
    int (*PlanSessionFile)(const Options&, const Station&, const ObservationState&);
    int (*RunSession)(const Options&, const Station&, const ObservationState&);
    int (*Serve)(const Options&, const Station&, ObservationState&, const RadioInputs&);
    int (*FollowSource)(const Options&, const Station&, const ObservationState&);
    int (*OrderRotator)(const Options&, const Station&, const ObservationState&);
    int (*MeasureSpectrum)(const Options&);
    int (*ReduceSpectrum)(const Options&, const Station&, const ObservationState&);
    int (*FitPointing)(const Options&, const Station&);
    int (*FitModel)(const Options&, const Station&);
};

// The whole of kelvo-ephem: parses the arguments and answers them; without
// heavy, hands over to kelvo-ephem-full where they need it.
int Answer(int argc, char** argv, const HeavyModes* heavy);

// Replaces this process by kelvo-ephem-full with the same arguments (beside
// this program, or in ../libexec/kelvo/ from it as installed); returns only
// when it cannot, having said why.
int HandOver(char** argv);

}  // namespace kelvo::cli
