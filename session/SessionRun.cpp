/*
 * Runs a planned session second by second. Advance opens and closes steps at their planned times.
 * Record waits until the rotator has settled on the open step's target, then starts the receiver
 * command and logs each second. Spectra appends integrations recorded since then to one JSON-lines
 * file per observation. These calls share the open step, whether it is on position, when recording
 * began, and the latest power and spectrum index. Record takes the SessionNow that Advance
 * returned. When an observation's last step ends, its spectra file may be reduced on another
 * thread, and Drain waits for those reductions and for receiver commands still running.
 */
#include "SessionRun.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <thread>
#include <cstdio>

#include "Constants.h"
#include "Galactic.h"
#include "OfDate.h"
#include "Instants.h"

namespace kelvo {

namespace {

// "20261212T180000Z": an instant for file names.
std::string CompactUtc(double ut) {
    const ClockReading c = ClockReadingOf(ut);
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", c.Year, c.Month, c.Day, c.Hour,
                  c.Minute, c.Second);
    return text;
}

std::string Degrees(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// The target's catalogue direction (degrees): a fixed source's place with
// the step's offset; a body's astrometric place (its apparent place of date
// with the step's offset, carried back) at ut.
std::pair<double, double> TargetDirection(const PlannedObservation& o, const StepTarget& t, double ut) {
    // A body's apparent place already carries the step's offset, so it is only converted back to
    // the astrometric frame at ut.
    if (o.Body) {
        double ra = t.RaDeg * DegToRad, dec = t.DecDeg * DegToRad;
        AstrometricOfApparent(ut, ra, dec);
        return {ra / DegToRad, dec / DegToRad};
    }
    // The offset is the step's apparent place minus the source's, added to the catalogue place.
    // The remainder keeps the right-ascension difference within ±180 and the fmod brings the sum
    // into 0..360: catalogue 359.5 with +1.0 gives fmod(720.5, 360) = 0.5.
    return {std::fmod(o.RaIcrsDeg + std::remainder(t.RaDeg - t.SourceRaDeg, 360.0) + 360.0, 360.0),
            o.DecIcrsDeg + (t.DecDeg - t.SourceDecDeg)};
}

// The LSR correction (km/s) toward the target's catalogue direction.
double TargetLsrCorrection(const SessionPlan& plan, const PlannedObservation& o, const StepTarget& t,
                           double ut) {
    const auto [ra, dec] = TargetDirection(o, t, ut);
    return LsrCorrectionOf(ra * DegToRad, dec * DegToRad, plan.Where.LongitudeWestDeg,
                           plan.Where.LatitudeDeg, plan.Where.HeightM, ut)
        .Total;
}

}  // namespace

// Without a receiver there is no line to shift, and an unusable target has no direction, so both
// give nothing. The observation's own VLSR, when set, replaces the receiver's.
std::optional<double> LineSkyFrequencyMhz(const SessionPlan& plan, const PlanStep& step, double ut) {
    if (!plan.Receiver) return std::nullopt;
    const StepTarget t = TargetAt(plan, step, ut);
    if (!t.Usable) return std::nullopt;
    const double correction = TargetLsrCorrection(plan, plan.Observations[step.Observation], t, ut);
    const double vlsr = plan.Observations[step.Observation].Receiver.VlsrKms.value_or(plan.Receiver->VlsrKms);
    return SkyFrequencyMhz(plan.Receiver->RestFrequencyMhz, vlsr, correction);
}

SessionRunner::SessionRunner(const SessionPlan& plan, SessionLog* log)
    : plan_(plan), log_(log), receiver_(plan.Defaults.ReceiverTimeoutS) {}

// Files already closed by EndOpen were set to null and are skipped here.
SessionRunner::~SessionRunner() {
    for (auto& [observation, file] : spectraFiles_)
        if (file.first) std::fclose(file.first);
}

// Each integration becomes the latest power that Record logs, whether or not it is written. The
// spectrum index is cleared and is set again only when a line is written, so a skipped integration
// never keeps an old index.
void SessionRunner::Spectra(const std::vector<TimedIntegration>& list, const std::string& basePath) {
    spectraBase_ = basePath;
    for (const TimedIntegration& t : list) {
        const Integration& i = t.Value;
        power_ = i.BandPower;
        integrationS_ = i.ExposureS;
        powerStartUt_ = t.StartUt;
        spectrumIndex_.reset();
        // Only what the open step recorded: begun once it was on its position.
        if (!open_ || !onPosition_ || paused_ || !recordingUt_ || t.StartUt < *recordingUt_ - 1e-9)
            continue;
        const PlanStep& step = plan_.Steps[*open_];
        auto& [file, lines] = spectraFiles_[step.Observation];
        // Each observation's file is opened on first use and appended to. Once any open or write
        // has failed, no new file is opened and spectraFailure_ keeps the message.
        if (!file && !spectraFailure_) {
            // Observation index 0 with base "s" gives "s-1.spectra.jsonl".
            const std::string path = basePath + "-" + std::to_string(step.Observation + 1) + ".spectra.jsonl";
            file = std::fopen(path.c_str(), "a");
            if (!file) spectraFailure_ = "cannot write the spectra " + path + ": " + std::strerror(errno);
        }
        if (!file) continue;
        const SpectrometerSettings& s = t.Tuned->Settings;
        const PlannedObservation& o = plan_.Observations[step.Observation];
        // The az and el are taken at the integration's start, while the sky direction and LSR
        // correction are taken at its middle.
        const StepTarget target = TargetAt(plan_, step, t.StartUt);
        // Where the integration looked and the LSR correction at its middle:
        // each line reduces on its own.
        const double middle = t.StartUt + i.ExposureS / 2.0 / 86400.0;
        const StepTarget mid = TargetAt(plan_, step, middle);
        const auto [ra, dec] = TargetDirection(o, mid, middle);
        // Without receiver settings the rest frequency is the hydrogen line's.
        const double rest = plan_.Receiver ? plan_.Receiver->RestFrequencyMhz : HydrogenLineMhz;
        // One JSON object per integration. The index is the line number within this observation's
        // file, and the site longitude is made east-positive by negating the stored west
        // longitude.
        nlohmann::json j = {{"index", lines},
                            {"ut", IsoText(t.StartUt) + "Z"},
                            {"observation", o.Name},
                            {"source", o.SourceName},
                            {"step", step.Name},
                            {"on_source", step.OnSource()},
                            {"target_az_deg", target.Az},
                            {"target_el_deg", target.El},
                            {"ra_deg", ra},
                            {"dec_deg", dec},
                            {"lsr_correction_kms", TargetLsrCorrection(plan_, o, mid, middle)},
                            {"rest_frequency_hz", rest * 1e6},
                            {"site_lat_deg", plan_.Where.LatitudeDeg},
                            {"site_lon_east_deg", -plan_.Where.LongitudeWestDeg},
                            {"site_height_m", plan_.Where.HeightM},
                            {"exposure_s", i.ExposureS},
                            {"spectra", i.Spectra},
                            {"complete", i.Complete},
                            {"band_power", i.BandPower},
                            {"channels", s.Channels},
                            {"frequency_hz_first", t.Tuned->ChannelFrequency(0)},
                            {"channel_hz", s.SampleRateHz / s.Channels},
                            {"center_frequency_hz", s.CenterHz},
                            {"window", s.Pfb ? "pfb" : SpectralWindowName(s.Window)},
                            {"simulated", t.Tuned->Simulated},
                            {"power", i.Power}};
        // The replace handler writes invalid UTF-8 in strings as replacement characters instead of
        // throwing, and each record ends in a newline to make one line.
        const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // errno is cleared so a failure that leaves it unset is reported as EIO. Each line is
        // flushed so that the file is whole whenever it is read.
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
            spectraFailure_ = std::string("cannot write the spectra: ") + std::strerror(errno ? errno : EIO);
            continue;
        }
        // The index of the line just written, which Record logs beside the second's power.
        spectrumIndex_ = lines++;
    }
}

// Raw samples are asked for only while the open step records and its observation keeps them. The
// base name adds the 1-based observation number and the step's 1-based position in the plan's
// whole step list, such as base-2-7.
std::optional<IqOrder> SessionRunner::IqWanted(const std::string& basePath) const {
    if (!open_ || !onPosition_ || paused_ || !recordingUt_) return std::nullopt;
    const PlanStep& step = plan_.Steps[*open_];
    const PlannedObservation& o = plan_.Observations[step.Observation];
    if (!o.RecordIq) return std::nullopt;
    IqOrder order;
    order.Base = basePath + "-" + std::to_string(step.Observation + 1) + "-" + std::to_string(*open_ + 1);
    order.Meta.Description = "kelvo session " + plan_.File + ": observation " + o.Name + " (" +
                             o.SourceName + "), step " + step.Name;
    order.Meta.LongitudeEastDeg = -plan_.Where.LongitudeWestDeg;
    order.Meta.LatitudeDeg = plan_.Where.LatitudeDeg;
    order.Meta.HeightM = plan_.Where.HeightM;
    return order;
}

// With no log nothing is built. The sidereal time comes from the step's target, or, for records
// with no step, from the Moon's place computation, which is used only for its LST at ut.
void SessionRunner::Log(double ut, const PlanStep* step, const std::string& event,
                        const std::string& text, std::optional<int> exit) {
    if (!log_) return;
    LogRecord r;
    r.Ut = ut;
    r.LstDeg = std::nan("");
    if (step) {
        const PlannedObservation& o = plan_.Observations[step->Observation];
        r.Observation = o.Name;
        r.Source = o.SourceName;
        r.Pattern = PatternName(o.Pattern);
        r.Step = step->Name;
        const StepTarget t = TargetAt(plan_, *step, ut);
        r.LstDeg = t.LstDeg;
    } else {
        r.LstDeg = PlaceAtUt(plan_.Moon, ut).LstRad / DegToRad;
    }
    r.ReceiverExit = exit;
    r.Event = event;
    r.Text = text;
    log_->Write(r);
}

// An empty record_start or record_stop command means none is set, and nothing runs.
void SessionRunner::RunReceiver(const PlanStep& step, const char* event, double ut) {
    const std::string& command =
        std::string(event) == "start" ? plan_.Defaults.RecordStart : plan_.Defaults.RecordStop;
    if (command.empty()) return;
    const PlannedObservation& o = plan_.Observations[step.Observation];
    const StepTarget t = TargetAt(plan_, step, ut);
    // Every value is text, and the indices are 1-based for the command line.
    ReceiverValues v = {
        {"event", event},
        {"source", o.SourceName},
        {"observation", o.Name},
        {"observation_index", std::to_string(o.Index + 1)},
        {"pattern", PatternName(o.Pattern)},
        {"step", step.Name},
        {"step_index", std::to_string(step.Index + 1)},
        {"repeat", std::to_string(step.Repeat + 1)},
        {"utc", CompactUtc(ut)},
        {"ut", IsoText(ut) + "Z"},
        {"start_ut", IsoText(step.StartUt) + "Z"},
        {"end_ut", IsoText(step.EndUt) + "Z"},
        {"az", Degrees(t.Az)},
        {"el", Degrees(t.El)},
        {"ra", Degrees(t.RaDeg)},
        {"dec", Degrees(t.DecDeg)},
        {"on_source", step.OnSource() ? "1" : "0"},
    };
    // The command's exit comes back later through Collect and is logged by LogReceiver.
    receiver_.Run(command, v);
}

void SessionRunner::EndOpen(double ut, const std::string& why) {
    if (!open_) return;
    const PlanStep& s = plan_.Steps[*open_];
    // The stop command runs only when the step reached its position and the session is not paused.
    if (!paused_ && onPosition_) RunReceiver(s, "stop", ut);
    Log(ut, &s, "step end", why);
    // A step is the last of its observation when no step follows it or the next one belongs to
    // another observation.
    const bool last = *open_ + 1 >= plan_.Steps.size() ||
                      plan_.Steps[*open_ + 1].Observation != s.Observation;
    if (last) {
        Log(ut, &s, "observation end", plan_.Observations[s.Observation].Name);
        // Its spectra reduced off this thread (the file whole: every line
        // flushed as it was written).
        const PlannedObservation& o = plan_.Observations[s.Observation];
        const auto file = spectraFiles_.find(s.Observation);
        // Reduction needs reduction settings, at least one line written and a track or on-off
        // pattern. The file is closed first so the reader sees every line, and set to null so the
        // destructor does not close it again.
        if (reducing_ && file != spectraFiles_.end() && file->second.first && file->second.second > 0 &&
            (o.Pattern == PatternKind::Track || o.Pattern == PatternKind::OnOff)) {
            std::fclose(file->second.first);
            file->second.first = nullptr;
            const std::string base = spectraBase_ + "-" + std::to_string(s.Observation + 1);
            ObservationReducing how = *reducing_;
            how.Components = o.FitLines;
            how.BaselineOrder = o.BaselineOrder;
            // The task gets copies of base and how, so it uses none of the runner's members. The
            // step pointer stays for the log entry written when the result arrives.
            reductions_.push_back({&s, std::async(std::launch::async, [base, how] {
                                       return ReduceRecordedFile(base + ".spectra.jsonl", base, how);
                                   })});
        }
    }
    // Per-step state is cleared so the next step has to settle again from nothing.
    open_.reset();
    onPosition_ = false;
    arrivedUt_.reset();
    recordingUt_.reset();
    startExit_.reset();
}

void SessionRunner::LogReceiver(double ut, const std::vector<ReceiverExit>& exits) {
    for (const ReceiverExit& e : exits) {
        // Exits attach to the open step, or otherwise to the last step Advance showed.
        const PlanStep* at = open_ ? &plan_.Steps[*open_] : current_;
        // A start exit for the open step, matched by name, is kept so Record can log its status
        // with each recording second.
        if (!e.Note && open_ && e.Event == "start" && e.Step == plan_.Steps[*open_].Name)
            startExit_ = e.Status;
        Log(ut, at, "receiver", "record_" + e.Event + " of step " + e.Step + ": " + e.Text,
            e.Note ? std::nullopt : e.Status);
    }
}

SessionNow SessionRunner::Advance(double ut) {
    const std::vector<PlanStep>& steps = plan_.Steps;
    // The first call's ut marks when the session really began, and later steps use it to stamp a
    // late start.
    if (!firstUt_) firstUt_ = ut;
    // Finished reductions are logged without blocking.
    LogReductions(ut, false);
    SessionNow out;
    out.Paused = paused_;
    if (!stopped_) {
        // The open step is closed at its planned end and stamped with EndUt rather than now, so a
        // late call still logs the planned time.
        if (open_ && ut >= steps[*open_].EndUt)
            EndOpen(steps[*open_].EndUt,
                    onPosition_ ? "as planned"
                                : "not reached: the rotator never reported the step's position "
                                  "within its time; nothing recorded");
        // Steps whose start has come are taken in order. Any that are already over, or come up
        // while paused, are logged as skipped. The first one still running becomes open, which
        // ends the loop.
        while (!open_ && next_ < steps.size() && ut >= steps[next_].StartUt) {
            const PlanStep& s = steps[next_++];
            if (ut >= s.EndUt || paused_) {
                Log(ut, &s, "step skipped", paused_ ? "paused" : "its time passed");
                continue;
            }
            // Stamped when it begins: a session started late begins now.
            const double begun = std::max(s.StartUt, *firstUt_);
            if (s.Index == 0 && s.Repeat == 0)
                Log(begun, &s, "observation start", plan_.Observations[s.Observation].Name);
            Log(begun, &s, "step start",
                std::string(s.OnSource() ? "on the source" : "off the source") +
                    ": recording once the rotator reports the position");
            open_ = next_ - 1;
            onPosition_ = false;
            arrivedUt_.reset();
        }
    }
    LogReceiver(ut, receiver_.Collect());
    // The session is done once stopped or once every step has passed, and its end is logged only
    // once.
    if (stopped_ || (!open_ && next_ >= steps.size())) {
        out.Done = true;
        if (!ended_) {
            ended_ = true;
            Log(ut, nullptr, "session end", stopped_ ? "stopped" : "every step done");
        }
        return out;
    }
    if (open_) {
        out.Step = &steps[*open_];
        out.InStep = true;
        out.Recording = onPosition_;
        if (*open_ + 1 < steps.size()) out.Next = &steps[*open_ + 1];
    } else if (ut >= steps[next_].SlewUt) {
        out.Step = &steps[next_];
        if (next_ + 1 < steps.size()) out.Next = &steps[next_ + 1];
    } else {
        out.Idle = true;
        out.NextUt = steps[next_].SlewUt;
        out.Next = &steps[next_];
    }
    // current_ keeps the last step shown, so that events between steps are logged against it.
    current_ = out.Step ? out.Step : current_;
    // While paused the loop is told it is idle and is polled again one second later (1/86400 of a
    // day).
    if (paused_) {
        out.Idle = true;
        out.Step = nullptr;
        out.InStep = out.Recording = false;
        out.NextUt = ut + 1.0 / 86400.0;
        return out;
    }
    if (out.Step) out.Target = TargetAt(plan_, *out.Step, ut);
    return out;
}

void SessionRunner::Record(double ut, const SessionNow& s, const RotatorReport& rotator) {
    if (!s.Step || s.Idle) return;
    const PlanStep& step = *s.Step;
    const PlannedObservation& o = plan_.Observations[step.Observation];
    const StepTarget& t = s.Target;
    // Where the rotator points (a dry run: where it was commanded), and
    // whether that is the step's target within the dead band.
    const std::optional<Direction>& at = rotator.Present ? rotator.Pointing : rotator.Command;
    // The azimuth difference is wrapped: pointing at 359.8 with the target at 0.3 gives
    // remainder(359.5, 360) = -0.5, so 0.5 is compared with the dead band.
    const bool onTarget =
        t.Usable && at &&
        std::fabs(std::remainder(at->AzimuthDeg - t.Az, 360.0)) <= rotator.DeadBand &&
        std::fabs(at->ElevationDeg - t.El) <= rotator.DeadBand;
    // The open step begins to record once the rotator has been on its
    // target for the settling time (a dry run: at once).
    bool recording = s.Recording;
    // Only the open step, not yet on position and not paused, can start recording. The address
    // check keeps a slew shown between steps (InStep false) from ever starting one.
    if (s.InStep && open_ && &plan_.Steps[*open_] == &step && !onPosition_ && !paused_) {
        if (!onTarget) {
            // Leaving the target restarts the settling time.
            arrivedUt_.reset();
        } else {
            if (!arrivedUt_) arrivedUt_ = ut;
            const double settle = rotator.Present ? plan_.Defaults.SettleS : 0.0;
            // Elapsed days are turned into seconds, with 1e-3 s of rounding allowed. With a 5 s
            // settle, recording starts at the first second at least 4.999 s after arrival.
            if ((ut - *arrivedUt_) * 86400.0 >= settle - 1e-3) {
                onPosition_ = recording = true;
                recordingUt_ = ut;
                Log(ut, &step, "step recording", "the rotator at the step's position");
                RunReceiver(step, "start", ut);
                // Collecting at once lets a start command that has already finished attach to this
                // step.
                LogReceiver(ut, receiver_.Collect());
            }
        }
    }
    // The recording decision above is made even without a log.
    if (!log_) return;
    LogRecord r;
    r.Ut = ut;
    r.LstDeg = t.LstDeg;
    r.Observation = o.Name;
    r.Source = o.SourceName;
    r.Pattern = PatternName(o.Pattern);
    r.Step = s.InStep ? step.Name : "slew to " + step.Name;
    r.Slewing = !recording;
    if (t.Usable) {
        r.TargetAz = t.Az;
        r.TargetEl = t.El;
        r.TargetRa = t.RaDeg;
        r.TargetDec = t.DecDeg;
        // (A step on the source itself points at it: its place once.)
        const StepTarget source = step.How == PlanStep::Offset::None ? t : SourceAt(plan_, o, ut);
        if (source.Usable) {
            r.SourceAz = source.Az;
            r.SourceEl = source.El;
        }
        r.SunDistance = SunDistanceAt(plan_, step, ut);
        r.VlsrCorrection = TargetLsrCorrection(plan_, o, t, ut);
        if (plan_.Receiver)
            r.SkyFrequency = SkyFrequencyMhz(plan_.Receiver->RestFrequencyMhz,
                                             o.Receiver.VlsrKms.value_or(plan_.Receiver->VlsrKms),
                                             *r.VlsrCorrection);
    }
    if (rotator.Command) {
        r.CommandAz = rotator.Command->AzimuthDeg;
        r.CommandEl = rotator.Command->ElevationDeg;
    }
    if (rotator.Pointing) {
        r.RotatorAz = rotator.Pointing->AzimuthDeg;
        r.RotatorEl = rotator.Pointing->ElevationDeg;
    }
    r.OnTarget = onTarget;
    // On the source: a step on the source itself, recording, with the
    // rotator within the dead band of the target.
    r.OnSource = onTarget && recording && step.OnSource();
    // The start command's status is logged only while recording.
    r.ReceiverExit = recording ? startExit_ : std::nullopt;
    // A step that records carries only an integration begun since it did:
    // one begun while the dish was still on its way (a receiver that lags)
    // would be the wrong sky at this position.
    const bool earlier = recording && recordingUt_ && powerStartUt_ < *recordingUt_ - 1e-9;
    r.Power = earlier ? std::nullopt : power_;
    r.IntegrationS = earlier ? std::nullopt : integrationS_;
    // The index is set only when Spectra wrote the latest integration, so it marks the spectrum
    // behind this second's power.
    r.SpectrumIndex = spectrumIndex_;
    log_->Write(r);
}

// Without wait, each future is polled and left if it is not ready. With wait, get blocks until
// each task finishes. An entry is erased once it is logged.
void SessionRunner::LogReductions(double ut, bool wait) {
    for (auto i = reductions_.begin(); i != reductions_.end();) {
        if (!wait && i->Done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++i;
            continue;
        }
        const ReducedProducts done = i->Done.get();
        Log(ut, i->Step, "reduction", done.Text);
        i = reductions_.erase(i);
    }
}

void SessionRunner::Drain(double ut) {
    LogReductions(ut, true);
    // The wait is (timeout + 3 s) times the commands still running, with at least one: a 10 s
    // timeout with 2 running gives 26 s.
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(
                           (plan_.Defaults.ReceiverTimeoutS + 3.0) *
                           static_cast<double>(std::max<std::size_t>(1, receiver_.Running())));
    while (true) {
        LogReceiver(ut, receiver_.Collect());
        if (receiver_.Running() == 0 || std::chrono::steady_clock::now() > limit) return;
        // Polls every 20 ms, logging exits as they arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SessionRunner::Event(double ut, const std::string& kind, const std::string& text) {
    Log(ut, open_ ? &plan_.Steps[*open_] : current_, kind, text);
}

// A pause does not close the open step. It stays open to its planned end, Record starts no
// recording meanwhile, and Spectra drops integrations.
void SessionRunner::Pause(double ut) {
    if (paused_ || stopped_) return;
    paused_ = true;
    Log(ut, open_ ? &plan_.Steps[*open_] : current_, "pause", "paused by the observer");
}

void SessionRunner::Resume(double ut) {
    if (!paused_ || stopped_) return;
    paused_ = false;
    Log(ut, open_ ? &plan_.Steps[*open_] : current_, "resume", "resumed by the observer");
}

// The open step is ended at ut with the observer's reason. stopped_ keeps Advance from opening
// more steps, so its next call reports Done and logs the session end.
void SessionRunner::Stop(double ut) {
    if (stopped_) return;
    EndOpen(ut, onPosition_ ? "stopped by the observer"
                            : "stopped by the observer before the rotator reached the position");
    stopped_ = true;
}

}  // namespace kelvo
