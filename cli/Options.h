// kelvo-ephem's options: what was asked for, read from the arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ChartView.h"
#include "Instants.h"

namespace kelvo::cli {

struct Options {
    std::optional<std::string> source;
    std::optional<double> ra, dec;  // degrees
    std::optional<std::string> name;
    std::optional<TypedInstant> at, from, to;
    std::optional<long long> every;  // milliseconds
    bool utc = false;
    bool events = false;
    bool csv = false, jsonl = false;
    bool follow = false, dryRun = false;  // --track, --dry-run
    bool stop = false, park = false;      // --stop, --park
    std::optional<Direction> goTo;  // --goto AZ EL, degrees
    std::optional<std::string> rotator;
    std::optional<double> duration;
    std::optional<int> zone;
    bool systemZone = false;
    bool ofDate = false;
    int step = 30;
    bool table = false;
    bool json = false;
    bool help = false;
    bool version = false;
    // --site: latitude (degrees north), longitude (degrees east), height (m).
    struct SiteGiven {
        double LatitudeDeg, LongitudeEastDeg, HeightM;
    };
    std::optional<SiteGiven> site;
    std::optional<std::string> chart;
    int width = 1600, height = 1000;
    bool polar = false;
    std::optional<ChartView> view;       // --view NAME
    bool sunMoon = false;                // --sun-moon: the Sun's and the Moon's tracks on the chart
    bool others = false;                 // --others: the other sources up now on the chart
    std::optional<std::string> session;  // --session FILE
    bool plan = false;                   // --plan: the session's plan, nothing run
    std::optional<double> speed;         // --speed N: a dry run's clock N times faster
    std::optional<std::string> log;      // --log FILE: the observation log there
    std::optional<double> l, b;          // --l, --b: galactic longitude and latitude, degrees
    std::optional<double> frequency;     // --frequency MHz: the observing frequency
    std::optional<double> rest;          // --line NAME|MHz: the rest frequency tuned to
    std::optional<double> vlsr;          // --vlsr km/s
    std::optional<double> skyFrequency;  // --sky-frequency MHz: its LSR velocity wanted
    bool radio = false;                  // --radio: the radio columns in rows
    std::optional<std::string> serve;    // --serve [ADDR:PORT] (empty: station.toml's)
    bool almanac = false;                // --almanac: events as almanacs define them
    std::optional<double> minEl;         // --min-el DEG: events and rows at or above
    int days = 1;                        // --days N: the events of N days
    bool whatsUp = false;                // --whats-up: every source at one instant
    std::optional<std::string> spectrum; // --spectrum INPUT: FILE.sigmf-meta or soapy:ARGS
    std::optional<int> channels;         // --channels N
    std::optional<double> integration;   // --integration S
    std::optional<std::string> window;   // --window hann|blackman-harris|rectangular
    bool pfb = false;                    // --pfb: the polyphase filter bank
    bool each = false;                   // --each: a line per integration
    std::optional<std::string> reduce;   // --reduce INPUT: a recording to kelvins
    std::optional<std::string> off, hot, cold;  // --off, --hot, --cold: their recordings
    std::optional<double> hotK, coldK, tsys;     // --hot-k, --cold-k, --tsys: kelvins
    std::optional<int> baseline;         // --baseline ORDER (0 to 5; -1: none)
    std::vector<std::pair<double, double>> exclude;  // --exclude V1:V2, km/s
    std::optional<int> fit;              // --fit N: Gaussian components
    std::optional<std::string> convention;  // --convention radio|optical|relativistic
    std::optional<std::string> fitsOut, csvOut;  // --fits OUT, --csv OUT (with --reduce)
    std::optional<std::string> sdfitsOut;        // --sdfits OUT: the integrations as a table
    std::optional<std::string> plotOut;          // --plot OUT.png|OUT.svg (with --reduce, --pointing)
    std::optional<std::string> fsw;              // --fsw F: the other tuning (frequency switching)
    std::optional<std::pair<double, double>> moment;  // --moment V1:V2, km/s
    std::vector<std::string> pointing;  // --pointing LOG...: sessions' logs of scans
    bool apply = false;                  // --apply: the pointing's offsets into rotator.cfg
    bool liveReceiver = false;           // --serve --receiver: station.toml's [receiver] on
    std::vector<std::string> pointingModel;  // --pointing-model LOG...: a model from many scans
    std::optional<std::string> pointingSession;  // --pointing-session SOURCE (or auto)
    std::optional<int> count;            // --count N: its crosses
    // --reduce of a session's spectra file (FILE.jsonl): its lines carry
    // their direction, site and LSR correction.
    bool ReducesSessionFile() const { return reduce && reduce->ends_with(".jsonl"); }
    // Options of the spectrometer given.
    bool SpectrumOptions() const { return channels || integration || window || pfb || each; }

    // Rows of a range are asked for (--from, --to, --every).
    bool Range() const { return from || to || every; }
    // The computer's clock is read (no instant given).
    bool ReadsClock() const { return !at && !from; }
    // An order to the rotator (--stop, --park, --goto).
    bool Order() const { return stop || park || goTo; }
    // Whether the answer needs the toolkit or the rotator library.
    bool NeedsFull() const {
        return chart || session || serve || follow || Order() || spectrum || reduce || !pointing.empty() ||
               !pointingModel.empty();
    }
};

// Reads argv into options; on a bad option returns its message.
std::optional<std::string> Parse(int argc, char** argv, Options& options);

// Whether the options go together; the message when they do not.
std::optional<std::string> Combination(const Options& options);

// The text of --help.
const char* UsageText();

// An argument as an error message shows it: one line, at most 40
// characters, control characters as '?', in quotes.
std::string Quoted(std::string_view text);

}  // namespace kelvo::cli
