/*
 * Opens sample sources: a SoapySDR device read by a producer thread into a fixed ring of blocks,
 * or a SigMF recording read only when asked. In DeviceStream, Run fills the slot at head_ and Next
 * empties the slot at tail_; one writer and one reader per index, with acquire/release pairs on
 * head_ and tail_, make the hand-over work without a lock, while the counts the reader asks for
 * sit under countsMutex_. A device silent for kSilentS seconds is closed and reopened on the same
 * thread with the settings first asked. OpenInput picks a device or a recording by the "soapy:"
 * prefix.
 */
#include "SampleStream.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Modules.hpp>
#include <SoapySDR/Version.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;

// A read asks for this many, but a device may return fewer; the stored block is then shrunk to
// what came.
constexpr std::size_t kBlock = 16384;  // samples a read asks
// head_ and tail_ count up without wrapping and pick a slot with % kSlots, so head - tail is the
// number of blocks waiting; full, the ring holds 256 × 16384 = 4,194,304 samples.
constexpr std::size_t kSlots = 256;    // blocks the ring holds (a second at 4 MS/s)
constexpr double kSilentS = 3.0;       // no sample for this long: the device stopped

// This program's own folder.
std::filesystem::path ProgramFolder() {
    // On Linux /proc/self/exe names the running program; on failure the empty path makes the
    // searches below relative to the working folder.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// Sets a device as the settings ask (rate, frequency, gain or AGC, the
// frequency correction, the antenna) and starts its stream; throws what the
// device throws.
SoapySDR::Stream* Configure(SoapySDR::Device* device, const DeviceSettings& s) {
    device->setSampleRate(SOAPY_SDR_RX, 0, s.SampleRateHz);
    device->setFrequency(SOAPY_SDR_RX, 0, s.FrequencyHz);
    // A fixed gain first switches automatic gain off where the device has a gain mode; with no
    // GainDb, automatic gain is switched on only where supported, and otherwise the device keeps
    // its own setting.
    if (s.GainDb) {
        if (device->hasGainMode(SOAPY_SDR_RX, 0)) device->setGainMode(SOAPY_SDR_RX, 0, false);
        device->setGain(SOAPY_SDR_RX, 0, *s.GainDb);
    } else if (device->hasGainMode(SOAPY_SDR_RX, 0)) {
        device->setGainMode(SOAPY_SDR_RX, 0, true);
    }
    // A correction of zero, or a device without frequency correction, skips this step without any
    // message.
    if (s.Ppm != 0.0 && device->hasFrequencyCorrection(SOAPY_SDR_RX, 0))
        device->setFrequencyCorrection(SOAPY_SDR_RX, 0, s.Ppm);
    if (!s.Antenna.empty()) device->setAntenna(SOAPY_SDR_RX, 0, s.Antenna);
    // CF32 lets readStream write straight into the ring's Sample buffers, so Sample must have the
    // layout of two floats.
    SoapySDR::Stream* stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32);
    device->activateStream(stream);
    return stream;
}

// The live device stream: Run, on its own thread, is the only writer of head_, the slots it
// publishes and device_; Next, on the reader's thread, is the only writer of tail_.
class DeviceStream : public SampleStream {
public:
    // asked: the settings as given (a reopened device is set so again);
    // actual: as the device took them.
    DeviceStream(SoapySDR::Device* device, SoapySDR::Stream* stream, const DeviceSettings& asked,
                 const DeviceSettings& actual, bool simulated)
        : device_(device), stream_(stream), asked_(asked), settings_(actual), simulated_(simulated),
          slots_(kSlots) {
        // Slots are sized before the thread starts, because Run writes into them at once.
        for (SampleBlock& b : slots_) b.Samples.resize(kBlock);
        thread_ = std::thread([this] { Run(); });
    }
    // The thread is joined before Close, since Run also calls Close and uses device_ until it
    // returns.
    ~DeviceStream() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        Close();
    }
    // Polls every 500 µs until the deadline; it also returns false once stop_ is set, so a stream
    // being destroyed never holds up its reader.
    bool Next(SampleBlock& block, double timeoutS) override {
        const auto limit = Clock::now() + std::chrono::duration<double>(timeoutS);
        while (true) {
            // A relaxed load is enough here because only this reader writes tail_; the acquire on
            // head_ pairs with Run's release, so the slot's samples are complete when read.
            const std::size_t tail = tail_.load(std::memory_order_relaxed);
            if (tail != head_.load(std::memory_order_acquire)) {
                SampleBlock& slot = slots_[tail % kSlots];
                block.Samples.swap(slot.Samples);  // the caller's buffer serves the slot next
                block.GapBefore = slot.GapBefore;
                block.LostBefore = slot.LostBefore;
                // The release makes the swap visible before Run may see this slot as free and
                // write into it again.
                tail_.store(tail + 1, std::memory_order_release);
                delivered_ += static_cast<std::int64_t>(block.Samples.size());
                return true;
            }
            if (Clock::now() >= limit || stop_) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    StreamCounts Counts() const override {
        std::lock_guard lock(countsMutex_);
        StreamCounts c = counts_;
        c.Samples = delivered_;
        return c;
    }
    double SampleRateHz() const override { return settings_.SampleRateHz; }
    double FrequencyHz() const override { return settings_.FrequencyHz; }
    bool Simulated() const override { return simulated_; }
    // A device never reaches an end; only a recording does.
    bool Finished() const override { return false; }

private:
    // device_ set to null makes a second call do nothing. Errors from deactivating or closing are
    // swallowed so that unmake still runs.
    void Close() {
        if (!device_) return;
        try {
            device_->deactivateStream(stream_);
            device_->closeStream(stream_);
        } catch (...) {
        }
        SoapySDR::Device::unmake(device_);
        device_ = nullptr;
    }
    // Each pass either waits and tries to reopen a closed device or reads one block. gap and lost
    // collect what went missing until a block is stored, then travel with that block as GapBefore
    // and LostBefore.
    void Run() {
        std::vector<Sample> scratch(kBlock);
        bool gap = false;
        std::int64_t lost = 0;
        auto lastSample = Clock::now();
        double backoff = 1.0;
        while (!stop_) {
            if (!device_) {  // reopening after a device that stopped
                // The wait doubles after each try and is capped at 30 s: 1, 2, 4, 8, 16, 30, 30 s.
                // A sample read successfully resets it to 1.
                std::this_thread::sleep_for(std::chrono::duration<double>(backoff));
                backoff = std::min(30.0, backoff * 2.0);
                std::string why;
                if (Reopen(why)) {
                    lastSample = Clock::now();
                    // The first block after a reopen is marked as following a gap.
                    gap = true;
                } else {
                    std::lock_guard lock(countsMutex_);
                    counts_.Problem = why;
                }
                continue;
            }
            const std::size_t head = head_.load(std::memory_order_relaxed);
            // Unsigned subtraction gives the number of blocks waiting, even after size_t wraps.
            // With no room, the read goes into scratch so the device is still drained, and the
            // block is counted as dropped.
            const bool room = head - tail_.load(std::memory_order_acquire) < kSlots;
            // A short earlier read, or a buffer swapped in by Next, may have left the slot at
            // another size.
            if (room) slots_[head % kSlots].Samples.resize(kBlock);  // (its room kept: no allocation)
            Sample* into = room ? slots_[head % kSlots].Samples.data() : scratch.data();
            void* buffers[] = {into};
            int flags = 0;
            long long timeNs = 0;
            // The last argument is the read timeout in microseconds: 100000 is 0.1 s.
            const int got = device_->readStream(stream_, buffers, kBlock, flags, timeNs, 100000);
            if (got > 0) {
                lastSample = Clock::now();
                backoff = 1.0;
                // Each sample read into scratch adds to lost, and the next block stored reports
                // them all.
                if (!room) {
                    std::lock_guard lock(countsMutex_);
                    ++counts_.DroppedBlocks;
                    counts_.DroppedSamples += got;
                    gap = true;
                    lost += got;
                    continue;
                }
                SampleBlock& b = slots_[head % kSlots];
                b.Samples.resize(static_cast<std::size_t>(got));
                b.GapBefore = gap;
                b.LostBefore = lost;
                gap = false;
                lost = 0;
                // Published only after the samples, size and gap fields are set; the release pairs
                // with Next's acquire.
                head_.store(head + 1, std::memory_order_release);
                continue;
            }
            std::lock_guard lock(countsMutex_);
            // An overflow marks a gap but adds nothing to lost, because the device does not say
            // how many samples went.
            if (got == SOAPY_SDR_OVERFLOW) {
                ++counts_.Overflows;
                gap = true;
            } else if (got == SOAPY_SDR_TIMEOUT) {
                ++counts_.Timeouts;
            } else {
                counts_.Problem = std::string("the device says: ") + SoapySDR::errToStr(got);
                gap = true;
            }
            // Checked only after reads that return no samples: at 0.1 s per timed-out read, about
            // 30 of them in a row pass 3 s. Close leaves device_ null, so the next pass of the
            // loop starts reopening.
            if (std::chrono::duration<double>(Clock::now() - lastSample).count() > kSilentS) {
                counts_.Failed = true;
                counts_.Problem = "the receiver stopped delivering samples (nothing for 3 s): "
                                  "reopening it";
                gap = true;
                Close();
            }
        }
    }
    // Uses asked_, not the settings the device took, so a reopened device is asked the same as the
    // first time. stream_ and device_ change only after Configure succeeds.
    bool Reopen(std::string& why) {
        SoapySDR::Device* d = nullptr;
        try {
            d = SoapySDR::Device::make(asked_.Args);
            stream_ = Configure(d, asked_);
            device_ = d;
            return true;
        } catch (const std::exception& e) {
            if (d) SoapySDR::Device::unmake(d);
            why = std::string("the receiver cannot be reopened: ") + e.what();
            return false;
        }
    }

    SoapySDR::Device* device_;
    SoapySDR::Stream* stream_;
    DeviceSettings asked_, settings_;
    bool simulated_;
    std::vector<SampleBlock> slots_;
    std::atomic<std::size_t> head_{0}, tail_{0};
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> delivered_{0};
    mutable std::mutex countsMutex_;
    StreamCounts counts_;
    std::thread thread_;
};

// A recording read synchronously: the timeout is ignored, and blocks never carry a gap.
class RecordingStream : public SampleStream {
public:
    explicit RecordingStream(std::unique_ptr<SigmfReader> reader) : reader_(std::move(reader)) {}
    bool Next(SampleBlock& b, double) override {
        b.Samples.resize(kBlock);
        b.GapBefore = false;
        b.LostBefore = 0;
        const std::size_t got = reader_->Read(b.Samples.data(), kBlock);
        b.Samples.resize(got);
        // Zero samples ends the stream for good, whether from the end of the file or from a read
        // problem; Counts then shows a problem as Failed.
        if (got == 0) {
            finished_ = true;
            return false;
        }
        samples_ += static_cast<std::int64_t>(got);
        return true;
    }
    StreamCounts Counts() const override {
        StreamCounts c;
        c.Samples = samples_;
        if (reader_->Problem()) {
            c.Failed = true;
            c.Problem = *reader_->Problem();
        }
        return c;
    }
    double SampleRateHz() const override { return reader_->Meta().SampleRateHz; }
    // A recording without core:frequency reports 0 Hz.
    double FrequencyHz() const override { return reader_->Meta().FrequencyHz.value_or(0.0); }
    bool Simulated() const override { return reader_->Meta().Simulated; }
    bool Finished() const override { return finished_; }
    std::optional<std::string> Datetime() const override { return reader_->Meta().Datetime; }

private:
    std::unique_ptr<SigmfReader> reader_;
    std::int64_t samples_ = 0;
    bool finished_ = false;
};

}  // namespace

// Runs once per process; every later call returns the problems found the first time. The places
// are tried in this order: the KELVO_SOAPY_MODULE variable, the build folder, then two installed
// layouts.
std::vector<std::string> LoadOwnModules() {
    static std::once_flag once;
    static std::vector<std::string> problems;
    std::call_once(once, [] {
        const std::string name = "libkelvoskySupport.so";
        std::vector<std::filesystem::path> places;
        if (const char* own = std::getenv("KELVO_SOAPY_MODULE"); own && *own) places.emplace_back(own);
#ifdef KELVO_MODULE_BUILD_DIR
        places.emplace_back(std::filesystem::path(KELVO_MODULE_BUILD_DIR) / name);
#endif
        const std::filesystem::path folder = ProgramFolder();
        // Installed: PREFIX/bin or PREFIX/libexec/kelvo beside PREFIX/lib/.../SoapySDR.
        for (const char* up : {"..", "../.."})
            places.emplace_back(folder / up / "lib" / "x86_64-linux-gnu" / "SoapySDR" /
                                ("modules" + SoapySDR::getABIVersion()) / name);
        for (const std::filesystem::path& p : places) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(p, error)) continue;
            // Made canonical so that it compares equal to the paths SoapySDR::listModules reports.
            const std::string path = std::filesystem::weakly_canonical(p, error).string();
            // Already loaded by SoapySDR's own search (an installed module).
            const std::vector<std::string> known = SoapySDR::listModules();
            // A module SoapySDR already loaded from this path is not loaded a second time.
            if (std::find(known.begin(), known.end(), path) != known.end()) break;
            const std::string failed = SoapySDR::loadModule(path);
            if (!failed.empty()) problems.push_back(path + ": " + failed);
            for (const auto& [entry, result] : SoapySDR::getLoaderResult(path))
                if (!result.empty()) problems.push_back(path + ": " + entry + ": " + result);
            // Only the first existing file is tried; if it fails, the later places are not tried.
            break;
        }
    });
    return problems;
}

// why first collects any module problems as a prefix, then gets the reason the device failed;
// success clears it. A module problem alone does not stop a device from opening.
std::unique_ptr<SampleStream> OpenDevice(const DeviceSettings& s, std::string& why) {
    MakeFftwThreadSafe();  // (before a module plans on its own thread)
    for (const std::string& p : LoadOwnModules()) why += (why.empty() ? "" : "; ") + p;
    if (!why.empty()) why = "a receiver module cannot be used: " + why + "; ";
    // Written with ! so that NaN is rejected too.
    if (!(s.SampleRateHz > 0.0) || !std::isfinite(s.SampleRateHz)) {
        why += "the sample rate must be a positive number of hertz";
        return nullptr;
    }
    // Enumerating first gives a clearer message when nothing matches than a failing make would.
    const SoapySDR::KwargsList found = SoapySDR::Device::enumerate(s.Args);
    if (found.empty()) {
        why += "no receiver answers to \"" + s.Args +
               "\" (SoapySDRUtil --find lists the receivers SoapySDR sees; a device's module, "
               "e.g. soapysdr-module-rtlsdr, must be installed)";
        return nullptr;
    }
    SoapySDR::Device* device = nullptr;
    try {
        device = SoapySDR::Device::make(s.Args);
        SoapySDR::Stream* stream = Configure(device, s);
        const bool simulated = device->getDriverKey() == "kelvosky";
        DeviceSettings actual = s;
        // The rate and frequency are read back because the device may round what it was asked; the
        // stream reports these values.
        actual.SampleRateHz = device->getSampleRate(SOAPY_SDR_RX, 0);
        actual.FrequencyHz = device->getFrequency(SOAPY_SDR_RX, 0);
        why.clear();
        return std::make_unique<DeviceStream>(device, stream, s, actual, simulated);
    } catch (const std::exception& e) {
        why += std::string("the receiver \"") + s.Args + "\" cannot be used: " + e.what();
        if (device) SoapySDR::Device::unmake(device);
        return nullptr;
    }
}

std::unique_ptr<SampleStream> OpenRecording(const std::string& path, std::string& why) {
    std::unique_ptr<SigmfReader> r = SigmfReader::Open(path, why);
    if (!r) return nullptr;
    return std::make_unique<RecordingStream>(std::move(r));
}

// For example "soapy:driver=rtlsdr" opens a device with Args "driver=rtlsdr" and the other
// settings as given; the 6 is the prefix's length. Any other text is treated as the path of a
// recording.
std::unique_ptr<SampleStream> OpenInput(const std::string& input, const DeviceSettings& settings,
                                        std::string& why) {
    if (input.rfind("soapy:", 0) == 0) {
        DeviceSettings s = settings;
        s.Args = input.substr(6);
        return OpenDevice(s, why);
    }
    return OpenRecording(input, why);
}

}  // namespace kelvo
