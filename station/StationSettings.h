// The station's settings, station.toml beside kelvo.cfg (every key
// optional): the dish, the receiver's band and the line observed, and where
// the station's server listens with the token its writes need. No Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"

namespace kelvo {

// The rest frequency of the hydrogen line, MHz.
inline constexpr double HydrogenLineMhz = 1420.405751768;

// The dish, the receiver's band and the line.
struct ReceiverSettings {
    double FrequencyMhz = HydrogenLineMhz;   // the observing frequency
    double DishDiameterM = 3.0;
    double ApertureEfficiency = 0.5;
    double SystemTemperatureK = 100.0;
    double BandwidthHz = 2.4e6;
    double IntegrationS = 60.0;
    double SunAvoidHpbw = 5.0;               // half-power beam widths from the Sun
    double RestFrequencyMhz = HydrogenLineMhz;  // the line tuned to
    double VlsrKms = 0.0;                    // its LSR velocity, km/s, positive away
};

// The station's server: where it listens ("127.0.0.1:8470"; empty: the
// default) and the bearer token writes need (empty: writes refused).
struct ServerAccess {
    std::string Listen, Token;  // a token shorter than ShortestToken: none (a problem)
    // Names the server answers to beyond the addresses it listens on (the
    // Host header; a DNS name of the station's computer, say).
    std::vector<std::string> AllowedHosts;
};

// The fewest characters of a token: a shorter one is guessed too soon.
inline constexpr std::size_t ShortestToken = 16;

// The receiver a session records with ([receiver] of station.toml): a
// SoapySDR device and the spectrometer's settings.
struct ReceiverDevice {
    std::string Device = "driver=kelvosky";  // SoapySDR's device arguments
    double SampleRateHz = 2.4e6;
    // The tuned frequency; none: the line's sky frequency (rest_frequency_mhz
    // at vlsr_kms) toward the observation's source at its start.
    std::optional<double> FrequencyMhz;
    std::optional<double> GainDb;  // none: automatic gain
    double Ppm = 0.0;
    int Channels = 4096;
    std::string Window = "hann";   // hann, blackman-harris, rectangular
    bool Pfb = false;
    double IntegrationS = 1.0;
    bool operator==(const ReceiverDevice&) const = default;
};

// What an observation of a session changes of the station's [receiver]
// (its own [observation.receiver] table): each key given replaces the
// station's; vlsr_kms the line's velocity it is tuned to.
struct ReceiverOverride {
    std::optional<std::string> Device, Window;
    std::optional<double> SampleRateHz, FrequencyMhz, GainDb, Ppm, IntegrationS, VlsrKms;
    std::optional<int> Channels;
    std::optional<bool> Pfb;
    bool Empty() const {
        return !Device && !Window && !SampleRateHz && !FrequencyMhz && !GainDb && !Ppm &&
               !IntegrationS && !VlsrKms && !Channels && !Pfb;
    }
};

// The station's receiver with an observation's changes.
ReceiverDevice Overridden(ReceiverDevice device, const ReceiverOverride& change);

struct StationSettings {
    ReceiverSettings Receiver;
    // Known interference (MHz, rfi_mhz): the channels within 5 kHz of each
    // are flagged when spectra are reduced.
    std::vector<double> InterferenceMhz;
    // The oldest kept calibration a reduction takes (days,
    // calibration_max_age_days).
    double CalibrationMaxAgeDays = 7.0;
    ServerAccess Server;
    std::optional<ReceiverDevice> Device;  // a [receiver] table: sessions record spectra
    // [receiver]'s open_at_start: the window starts the receiver and opens
    // its window when the program starts.
    bool ReceiverAtStart = false;
};

struct StationSettingsReading {
    StationSettings Value;
    std::vector<Problem> Problems;  // the values of a key with a problem stay at their defaults
};

// Reads the TOML text of station.toml; fileName names it in the problems.
StationSettingsReading ParseStationSettings(std::string_view text, const std::string& fileName);
// Reads the file at path; a missing file gives the defaults without a problem.
StationSettingsReading ReadStationSettings(const std::string& path);

}  // namespace kelvo
