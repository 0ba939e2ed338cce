#include "RotatorLink.h"

#include <hamlib/rotator.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace kelvo {

namespace {

// A Hamlib error code in words, one line (Hamlib's own error text carries
// its debug trace). errorNumber: the system's error of the call, if any.
std::string Words(int rc, int errorNumber) {
    switch (-rc) {
        case RIG_ETIMEOUT: return "timed out: no answer within 2 s";
        case RIG_EIO: {
            if (errorNumber == 0) return "input/output error";
            std::string words = std::strerror(errorNumber);  // "Connection refused"
            if (!words.empty()) words[0] = static_cast<char>(std::tolower(words[0]));
            return words;
        }
        case RIG_EPROTO: return "an answer outside the protocol";
        case RIG_ERJCTED: return "the rotator refused the command";
        case RIG_EINVAL: return "a value the rotator does not take";
        case RIG_EDOM: return "a value beyond the rotator's range";
        case RIG_ECONF: return "a setting Hamlib does not take for this rotator";
        case RIG_ENIMPL:
        case RIG_ENAVAIL: return "not available on this rotator";
        case RIG_BUSERROR: return "an error on the bus";
        case RIG_BUSBUSY: return "the bus is busy";
        case RIG_ENOMEM: return "out of memory";
        case RIG_EPOWER: return "the rotator is not powered on";
        default: return "Hamlib error " + std::to_string(-rc);
    }
}

// Hamlib's code of a call as its result.
DeviceResult Result(int rc, int errorNumber = 0) {
    if (rc == RIG_OK) return std::nullopt;
    const bool lost =
        rc == -RIG_ETIMEOUT || rc == -RIG_EIO || rc == -RIG_EPROTO || rc == -RIG_BUSERROR;
    return DeviceError{Words(rc, errorNumber), lost};
}

const DeviceError kNotConnected{"not connected", false};

}  // namespace

namespace {

// Hamlib keeps state of its own for the whole process (the messages it
// saves, its tables of models), written by every call and guarded by
// nothing: two threads in Hamlib at once (a follower ending while the next
// one connects) corrupt it. Every call into Hamlib is made under this lock;
// a call may hold it up to the rotator's time limit, so the window's thread
// never takes it (the models are listed once, before any link exists).
std::mutex& HamlibLock() {
    static std::mutex lock;
    return lock;
}

void Quiet() {
    static const bool quiet = [] {
        std::lock_guard lock(HamlibLock());
        rig_set_debug(RIG_DEBUG_NONE);
        return true;
    }();
    (void)quiet;
}

}  // namespace

bool HamlibKnowsModel(int model) {
    static const std::set<int> models = [] {
        Quiet();
        std::lock_guard lock(HamlibLock());
        std::set<int> known;
        rot_load_all_backends();
        rot_list_foreach(
            [](const rot_caps* caps, void* into) {
                static_cast<std::set<int>*>(into)->insert(static_cast<int>(caps->rot_model));
                return 1;  // go on
            },
            &known);
        return known;
    }();
    return models.contains(model);
}

void AddModelProblem(RotatorConfigReading& reading, const std::string& fileName) {
    if (!reading.Problems.empty() || HamlibKnowsModel(reading.Config.Model)) return;
    reading.Problems.push_back({fileName, 0, "Hamlib knows no rotator model " +
                                                 std::to_string(reading.Config.Model) +
                                                 " (rotctl -l lists them)"});
}

struct RotatorLink::Impl {
    RotatorConfig Config;
    ROT* Rot = nullptr;
    bool Open = false;
};

RotatorLink::RotatorLink(const RotatorConfig& config) : impl_(std::make_unique<Impl>()) {
    impl_->Config = config;
    Quiet();
}

RotatorLink::~RotatorLink() {
    if (impl_->Open) Stop();
    Close();
}

DeviceResult RotatorLink::Open() {
    Close();
    const RotatorConfig& c = impl_->Config;
    std::lock_guard lock(HamlibLock());
    ROT* rot = rot_init(static_cast<rot_model_t>(c.Model));
    if (!rot) return DeviceError{"Hamlib knows no rotator model " + std::to_string(c.Model)};
    auto set = [rot](const char* name, const std::string& value) {
        const token_t token = rot_token_lookup(rot, name);
        if (token != RIG_CONF_END) rot_set_conf(rot, token, value.c_str());
    };
    if (!c.Device.empty()) set("rot_pathname", c.Device);
    if (c.Speed > 0) set("serial_speed", std::to_string(c.Speed));
    // A rotator that does not answer within two seconds is lost; no retries.
    set("timeout", "2000");
    set("retry", "0");
    set("min_az", std::to_string(c.AzMin));
    set("max_az", std::to_string(c.AzMax));
    set("min_el", std::to_string(c.ElMin));
    set("max_el", std::to_string(c.ElMax));
    errno = 0;
    const int rc = rot_open(rot);
    const int openError = errno;
    if (rc != RIG_OK) {
        rot_cleanup(rot);
        return DeviceError{"cannot connect: " + Words(rc, openError)};
    }
    impl_->Rot = rot;
    impl_->Open = true;
    return std::nullopt;
}

void RotatorLink::Close() {
    if (!impl_->Rot) return;
    std::lock_guard lock(HamlibLock());
    if (impl_->Open) rot_close(impl_->Rot);
    rot_cleanup(impl_->Rot);
    impl_->Rot = nullptr;
    impl_->Open = false;
}

bool RotatorLink::IsOpen() const { return impl_->Open; }

DeviceResult RotatorLink::SetPosition(double azimuth, double elevation) {
    if (!impl_->Open) return kNotConnected;
    std::lock_guard lock(HamlibLock());
    return Result(rot_set_position(impl_->Rot, static_cast<azimuth_t>(azimuth),
                                   static_cast<elevation_t>(elevation)));
}

DeviceResult RotatorLink::GetPosition(double& azimuth, double& elevation) {
    if (!impl_->Open) return kNotConnected;
    azimuth_t az = 0;
    elevation_t el = 0;
    {
        std::lock_guard lock(HamlibLock());
        if (DeviceResult error = Result(rot_get_position(impl_->Rot, &az, &el))) return error;
    }
    if (!std::isfinite(az) || !std::isfinite(el))
        return DeviceError{"the rotator reported no number", true};
    azimuth = az;
    elevation = el;
    return std::nullopt;
}

DeviceResult RotatorLink::Stop() {
    if (!impl_->Open) return kNotConnected;
    std::lock_guard lock(HamlibLock());
    return Result(rot_stop(impl_->Rot));
}

}  // namespace kelvo
