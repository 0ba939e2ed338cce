// A connection to any rotator Hamlib drives: its library in-process, or a
// rotctld through Hamlib's network model.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "RotatorConfig.h"

namespace kelvo {

// What went wrong in a call to a device: its words, and whether the
// connection itself is gone (no answer within the time limit, an I/O error,
// a reply outside the protocol) rather than the device refusing: a lost
// link is closed and opened again.
struct DeviceError {
    std::string Text;
    bool LinkLost = false;
    bool operator==(const DeviceError&) const = default;
};

// Whether Hamlib drives a rotator of this model number. A reading of
// rotator.cfg whose model it does not know gets that as a problem (a
// setting that no retry can heal): AddModelProblem.
bool HamlibKnowsModel(int model);
void AddModelProblem(RotatorConfigReading& reading, const std::string& fileName);

// The result of a device call: nothing on success.
using DeviceResult = std::optional<DeviceError>;

class RotatorLink {
public:
    explicit RotatorLink(const RotatorConfig& config);
    ~RotatorLink();  // stops and closes
    RotatorLink(const RotatorLink&) = delete;
    RotatorLink& operator=(const RotatorLink&) = delete;

    DeviceResult Open();
    void Close();
    bool IsOpen() const;
    DeviceResult SetPosition(double azimuth, double elevation);
    DeviceResult GetPosition(double& azimuth, double& elevation);
    DeviceResult Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo
