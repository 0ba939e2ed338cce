// driver=kelvosky: the simulated sky as a SoapySDR device. One receive
// channel of complex samples at the rate asked, paced in real time, of the
// sky the dish would see (SkySim.h): its direction from the rotator the
// station drives (rotctld=HOST:PORT, asked five times a second) or fixed (az=,
// el= or l=, b=). Arguments: trx= (K), sun_sfu=, dish= (m), efficiency=,
// hpbw= (deg), lat=, lon= (deg east), height= (m), pointing_error_az=,
// pointing_error_el= (deg), overflow_every=N (every Nth read overflows),
// stop_after=S (no sample after S seconds: a device that stops), seed=.
// Every sample it makes is SIMULATED (its hardware key says so).
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "SkySim.h"

namespace {

using namespace kelvo;
using Clock = std::chrono::steady_clock;

// Reads one keyword argument as a number, or the fallback when the key is absent. The whole value
// must parse: "dish=3m" stops at 'm' and an empty value stops at its start, so both throw, as do
// "inf" and "nan". Every argument is therefore checked when the device is made.
double Arg(const SoapySDR::Kwargs& a, const char* key, double fallback) {
    const auto it = a.find(key);
    if (it == a.end()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || *end != '\0' || !std::isfinite(v))
        throw std::runtime_error(std::string("kelvosky: ") + key + "=" + it->second + " is no number");
    return v;
}

// Unix time in days on the Julian Date scale: 2440587.5 is the date of the epoch, so 86400 s after
// it gives 2440588.5. SkyTemperatures takes its time in this form.
double JulianDateNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return 2440587.5 + std::chrono::duration<double>(since).count() / 86400.0;
}

// Asks rotctld for its position ("p": azimuth and elevation, a line each).
bool AskRotctld(const std::string& where, double& az, double& el) {
    // The split is at the last colon, so "localhost:4533" gives the host "localhost" and the port
    // "4533". A value with no colon is refused before any lookup.
    const std::size_t colon = where.rfind(':');
    if (colon == std::string::npos) return false;
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(where.substr(0, colon).c_str(), where.substr(colon + 1).c_str(), &hints, &found) != 0)
        return false;
    const int s = socket(found->ai_family, SOCK_STREAM, 0);
    // Receiving and sending each give up after 0.5 s, so a silent rotator cannot hold the watch
    // thread for long.
    timeval limit{0, 500000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // MSG_NOSIGNAL turns a closed peer into a failed send rather than a SIGPIPE.
    bool ok = s >= 0 && connect(s, found->ai_addr, found->ai_addrlen) == 0 && send(s, "p\n", 2, MSG_NOSIGNAL) == 2;
    freeaddrinfo(found);
    std::string reply;
    char buffer[128];
    // The reply is read until it holds two newlines, one per value. A closed connection, an error
    // or a timeout ends the attempt.
    while (ok && std::count(reply.begin(), reply.end(), '\n') < 2) {
        const ssize_t got = recv(s, buffer, sizeof buffer, 0);
        if (got <= 0) ok = false;
        else reply.append(buffer, static_cast<std::size_t>(got));
    }
    if (s >= 0) close(s);
    if (!ok) return false;
    // Succeeds only when the reply begins with two finite numbers. Otherwise the caller keeps its
    // last position.
    return std::sscanf(reply.c_str(), "%lf\n%lf", &az, &el) == 2 && std::isfinite(az) && std::isfinite(el);
}

// The device itself serves as its only stream handle (setupStream). Its mutex guards the tuning
// and the spectrum, and the watch thread passes positions in through watchMutex_ and moved_.
class KelvoSky : public SoapySDR::Device {
public:
    // If either l or b is given, the direction is galactic and the other defaults to 0. A rotctld
    // address overrides the fixed direction once the first position arrives (Refresh).
    explicit KelvoSky(const SoapySDR::Kwargs& args) : args_(args) {
        sky_.TrxK = Arg(args, "trx", 50.0);
        sky_.GroundK = Arg(args, "ground_k", 150.0);
        sky_.SunSfu = Arg(args, "sun_sfu", 60.0);
        sky_.DishM = Arg(args, "dish", 3.0);
        sky_.Efficiency = Arg(args, "efficiency", 0.5);
        // Set only when given, so without hpbw the beam follows from the dish and the frequency.
        if (args.count("hpbw")) sky_.HpbwDeg = Arg(args, "hpbw", 5.0);
        sky_.LatitudeDeg = Arg(args, "lat", 50.0);
        sky_.LongitudeEastDeg = Arg(args, "lon", 15.0);
        sky_.HeightM = Arg(args, "height", 250.0);
        sky_.PointingErrorAzDeg = Arg(args, "pointing_error_az", 0.0);
        sky_.PointingErrorElDeg = Arg(args, "pointing_error_el", 0.0);
        // Truncated to a whole count. 0 turns forced overflows off.
        overflowEvery_ = static_cast<long>(Arg(args, "overflow_every", 0.0));
        stopAfter_ = Arg(args, "stop_after", 0.0);
        seed_ = static_cast<std::uint64_t>(Arg(args, "seed", 1.0));
        if (args.count("l") || args.count("b")) {
            direction_.Galactic = true;
            direction_.A = Arg(args, "l", 0.0);
            direction_.B = Arg(args, "b", 0.0);
        } else {
            direction_.A = Arg(args, "az", 180.0);
            direction_.B = Arg(args, "el", 45.0);
        }
        if (const auto it = args.find("rotctld"); it != args.end()) rotctld_ = it->second;
    }
    // The watch thread must be joined before the members it reads are destroyed.
    ~KelvoSky() override { StopWatch(); }

    std::string getDriverKey() const override { return "kelvosky"; }
    std::string getHardwareKey() const override { return "kelvosky SIMULATED sky"; }
    SoapySDR::Kwargs getHardwareInfo() const override {
        return {{"simulated", "true"}, {"origin", "kelvo"}};
    }
    size_t getNumChannels(const int direction) const override { return direction == SOAPY_SDR_RX ? 1 : 0; }
    std::vector<std::string> getStreamFormats(const int, const size_t) const override {
        return {SOAPY_SDR_CF32};
    }
    std::string getNativeStreamFormat(const int, const size_t, double& fullScale) const override {
        fullScale = 1.0;
        return SOAPY_SDR_CF32;
    }
    std::vector<std::string> listAntennas(const int, const size_t) const override { return {"SKY"}; }
    void setAntenna(const int, const size_t, const std::string&) override {}
    std::string getAntenna(const int, const size_t) const override { return "SKY"; }
    bool hasGainMode(const int, const size_t) const override { return true; }
    void setGainMode(const int, const size_t, const bool automatic) override { agc_ = automatic; }
    bool getGainMode(const int, const size_t) const override { return agc_; }
    // Stored as given, with no clamp to the range below. Fill turns it into the noise power.
    void setGain(const int, const size_t, const double value) override { gainDb_ = value; }
    double getGain(const int, const size_t) const override { return gainDb_; }
    SoapySDR::Range getGainRange(const int, const size_t) const override { return {0.0, 50.0}; }
    bool hasFrequencyCorrection(const int, const size_t) const override { return true; }
    void setFrequencyCorrection(const int, const size_t, const double ppm) override { ppm_ = ppm; }
    double getFrequencyCorrection(const int, const size_t) const override { return ppm_; }
    // Marking the spectrum stale makes the next read recompute it at the new centre, instead of
    // waiting for the one-second refresh.
    void setFrequency(const int, const size_t, const double f, const SoapySDR::Kwargs&) override {
        std::lock_guard lock(mutex_);
        frequency_ = f;
        stale_ = true;
    }
    double getFrequency(const int, const size_t) const override { return frequency_; }
    SoapySDR::RangeList getFrequencyRange(const int, const size_t) const override {
        return {SoapySDR::Range(10e6, 6e9)};
    }
    void setSampleRate(const int, const size_t, const double rate) override {
        // The test is written negated so that NaN is rejected too.
        if (!(rate >= 1e3 && rate <= 61.44e6)) throw std::runtime_error("kelvosky: sample rate out of 1 kHz..61.44 MHz");
        std::lock_guard lock(mutex_);
        rate_ = rate;
        stale_ = true;
    }
    double getSampleRate(const int, const size_t) const override { return rate_; }
    SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override {
        return {SoapySDR::Range(1e3, 61.44e6)};
    }

    SoapySDR::Stream* setupStream(const int direction, const std::string& format,
                                  const std::vector<size_t>&, const SoapySDR::Kwargs&) override {
        if (direction != SOAPY_SDR_RX || format != SOAPY_SDR_CF32)
            throw std::runtime_error("kelvosky: receives CF32 only");
        return reinterpret_cast<SoapySDR::Stream*>(this);
    }
    void closeStream(SoapySDR::Stream*) override { StopWatch(); }
    size_t getStreamMTU(SoapySDR::Stream*) const override { return 16384; }
    // Restarts the pacing clock, so the sample count and the elapsed time both begin at zero. It
    // also starts the rotator watch.
    int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override {
        started_ = Clock::now();
        delivered_ = 0;
        reads_ = 0;
        StartWatch();
        return 0;
    }
    int deactivateStream(SoapySDR::Stream*, const int, const long long) override { return 0; }

    // The steps run in this order: the stop_after cutoff, the forced overflow, the check on a
    // lagging reader, the wait until the samples are due, then refresh and fill.
    int readStream(SoapySDR::Stream*, void* const* buffs, const size_t numElems, int& flags,
                   long long& timeNs, const long timeoutUs) override {
        flags = 0;
        timeNs = 0;
        ++reads_;
        const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
        // Once past stop_after, every read sleeps its full timeout and returns nothing.
        if (stopAfter_ > 0.0 && elapsed >= stopAfter_) {
            std::this_thread::sleep_for(std::chrono::microseconds(timeoutUs));
            return SOAPY_SDR_TIMEOUT;
        }
        // With overflow_every=10, reads 10, 20, 30 and so on overflow. Advancing delivered_ makes
        // pacing treat their samples as already sent.
        if (overflowEvery_ > 0 && reads_ % overflowEvery_ == 0) {
            // The samples of this read are lost, as a device's are.
            delivered_ += static_cast<long long>(numElems);
            return SOAPY_SDR_OVERFLOW;
        }
        // Paced: no sample before its time; a reader more than half a
        // second behind has lost what it did not read (an overflow).
        double due = static_cast<double>(delivered_ + static_cast<long long>(numElems)) / rate_;
        if (elapsed - due > 0.5) {
            // Pacing resumes from the present, dropping the backlog.
            delivered_ = static_cast<long long>(elapsed * rate_);
            return SOAPY_SDR_OVERFLOW;
        }
        const double wait = due - elapsed;
        // When the samples are not due within the timeout, the read sleeps out the timeout and
        // returns no samples.
        if (wait > timeoutUs / 1e6) {
            std::this_thread::sleep_for(std::chrono::microseconds(timeoutUs));
            return SOAPY_SDR_TIMEOUT;
        }
        if (wait > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        // Must run before Fill: the first call creates noise_ and kelvins_.
        Refresh();
        auto* out = static_cast<Sample*>(buffs[0]);
        {
            std::lock_guard lock(mutex_);
            // Holds mutex_ because Refresh replaces kelvins_ under the same lock.
            noise_->Fill(out, numElems, kelvins_, gainDb_);
        }
        delivered_ += static_cast<long long>(numElems);
        return static_cast<int>(numElems);
    }

private:
    // The sky's temperatures anew once a second (or when tuned).
    void Refresh() {
        // Recomputes at most once a second, unless the device was retuned or the rotator moved.
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // (A new direction from the rotator: at once, as a dish's beam moves.)
        if (moved_.exchange(false)) stale_ = true;
        if (!stale_ && now - refreshed_ < std::chrono::seconds(1)) return;
        SkyDirection d = direction_;
        {
            std::lock_guard watch(watchMutex_);
            // The latest rotator position replaces the fixed direction.
            if (pointing_) d = *pointing_;
        }
        // The spectrum has a fixed 1024 channels, so 2.4 MHz gives about 2.34 kHz per channel.
        const int channels = 1024;
        const SkyView view = SkyTemperatures(sky_, d, JulianDateNow(), frequency_, rate_, channels);
        kelvins_ = view.ChannelK;
        // Made once, so the noise's random state carries on across refreshes and retunings.
        if (!noise_) noise_ = std::make_unique<SkyNoise>(channels, seed_);
        refreshed_ = now;
        stale_ = false;
    }
    void StartWatch() {
        // Does nothing without a rotctld address, or while a thread is already running, so
        // repeated activations do not start a second one.
        if (rotctld_.empty() || watching_.joinable()) return;
        stop_ = false;
        watching_ = std::thread([this] {
            while (!stop_) {
                double az, el;
                if (AskRotctld(rotctld_, az, el)) {
                    std::lock_guard watch(watchMutex_);
                    // Only a changed position forces a recompute. Repeated identical polls do not.
                    if (!pointing_ || pointing_->A != az || pointing_->B != el) moved_ = true;
                    pointing_ = SkyDirection{false, az, el};
                }
                // Two 100 ms sleeps, with stop_ checked between them, keep StopWatch from waiting
                // out the whole pause.
                for (int i = 0; i < 2 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    // May be called more than once: closeStream and the destructor both call it, and the second
    // call finds no joinable thread.
    void StopWatch() {
        stop_ = true;
        if (watching_.joinable()) watching_.join();
    }

    SoapySDR::Kwargs args_;
    SkySettings sky_;
    SkyDirection direction_;
    std::string rotctld_;
    long overflowEvery_ = 0;
    double stopAfter_ = 0.0;
    std::uint64_t seed_ = 1;
    // Defaults to 2.4 MHz, tuned to the 21 cm line's rest frequency.
    double rate_ = 2.4e6, frequency_ = HiRestMhz * 1e6, gainDb_ = 0.0, ppm_ = 0.0;
    bool agc_ = false;
    std::mutex mutex_;
    // Starts stale, so the first read computes the spectrum.
    bool stale_ = true;
    Clock::time_point started_, refreshed_;
    long long delivered_ = 0;
    long reads_ = 0;
    std::vector<double> kelvins_;
    std::unique_ptr<SkyNoise> noise_;
    std::mutex watchMutex_;
    std::optional<SkyDirection> pointing_;
    // These two flags are shared with the watch thread without a lock.
    std::atomic<bool> stop_{false};
    std::atomic<bool> moved_{false};  // the rotator reported a new direction
    std::thread watching_;
};

SoapySDR::KwargsList FindKelvoSky(const SoapySDR::Kwargs& args) {
    // Lists nothing when another driver is asked for. Without a driver key, the device is still
    // offered.
    if (const auto it = args.find("driver"); it != args.end() && it->second != "kelvosky") return {};
    SoapySDR::Kwargs found = args;
    found["driver"] = "kelvosky";
    found["label"] = "kelvo simulated sky (SIMULATED)";
    return {found};
}

SoapySDR::Device* MakeKelvoSky(const SoapySDR::Kwargs& args) { return new KelvoSky(args); }

#ifndef KELVOSKY_ABI
// The build may set the ABI. Otherwise the SoapySDR header's version is used.
#define KELVOSKY_ABI SOAPY_SDR_ABI_VERSION
#endif
// A static registrar, so the driver is registered when the module loads.
SoapySDR::Registry registerKelvoSky("kelvosky", &FindKelvoSky, &MakeKelvoSky, KELVOSKY_ABI);

}  // namespace
