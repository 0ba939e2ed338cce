// The observation log of a session: one record a second while a step is in
// force and one per event, as JSON lines or CSV, with the keys of
// data/session-log.schema.json, so that a receiver's samples can be joined
// to the antenna's pointing by time.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace kelvo {

struct LogRecord {
    double Ut = 0.0;  // Julian Date of UT (written as ISO 8601 with Z, to the millisecond)
    double LstDeg = 0.0;
    std::string Observation, Source, Pattern, Step;  // empty: none (null)
    std::optional<double> TargetAz, TargetEl, TargetRa, TargetDec;  // degrees (RA, Dec of date)
    std::optional<double> SourceAz, SourceEl;      // the source itself that second, degrees
    std::optional<double> CommandAz, CommandEl;    // the rotator's command in force, degrees
    std::optional<double> RotatorAz, RotatorEl;    // where it reports it points, degrees
    bool OnSource = false;
    bool OnTarget = false;                         // the rotator within the dead band of the target
    bool Slewing = false;                          // the step does not record yet
    std::optional<double> SunDistance;             // degrees from the target
    std::optional<double> VlsrCorrection;          // km/s, for the target
    std::optional<double> SkyFrequency;            // MHz: the receiver's line seen there
    std::optional<int> ReceiverExit;               // the step's receiver command's status
    std::optional<double> Power;                   // the band's power of the last integration (linear)
    std::optional<double> IntegrationS;            // its exposure, seconds
    std::optional<long long> SpectrumIndex;        // its line in the observation's spectra file
    std::string Event;                             // event records: what happened
    std::string Text;                              // and in words
};

// The keys of a record, in the order written (the CSV header).
extern const char* const LogKeys[];
extern const std::size_t LogKeyCount;

class SessionLog {
public:
    // out: where the records go (standard output or a file, not closed
    // here; written unbuffered, a line a write); csv: CSV with a header line
    // instead of JSON lines.
    SessionLog(std::FILE* out, bool csv);
    // Writes the record as one line, every write and the flush checked; a
    // line that cannot be written whole is taken back from a file (never a
    // line cut short). Safe from any thread.
    void Write(const LogRecord& record);
    // Whether every record so far was written whole.
    bool Good() const { return good_; }
    // Why the first record that could not be written was not (errno's
    // words: "No space left on device"); none while all are.
    std::optional<std::string> Failure() const;

private:
    std::FILE* out_;
    bool csv_;
    bool headerDone_ = false;
    std::atomic<bool> good_{true};
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
};

// Where a session's log goes unless named: beside the session file, named
// by it and by the start (UT), "NAME-YYYYMMDDTHHMMSSZ.jsonl".
std::string SessionLogPath(const std::string& sessionFile, double startUt);

}  // namespace kelvo
