// libFuzzer target: the input as a rotator.cfg, read with its problem
// reports; settings read without a problem are fed into the safe command
// for targets all round the sky, which must stay within the limits and never
// below the lowest elevation allowed. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer (cmake -DKELVO_FUZZ=ON).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RotatorCommands.h"
#include "RotatorConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RotatorConfigReading r = ParseRotatorConfig(text, "rotator.cfg");
    std::size_t said = 0;
    for (const Problem& p : r.Problems) said += Describe(p).size();
    (void)said;
    if (!r.Problems.empty()) return 0;
    const RotatorConfig& c = r.Config;
    HorizonProfile profile;
    for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<float>(i % 17);
    for (double az = -30.0; az <= 390.0; az += 37.0)
        for (double el = -20.0; el <= 100.0; el += 11.0) {
            const RotatorCommand m = CommandFor(c, &profile, Direction{az, el}, std::nullopt, c.AzMin);
            if (m.What != RotatorCommand::Action::Move) continue;
            // Commands are true directions: the limits less the offsets.
            if (m.Azimuth < c.AzMin - c.AzOffset || m.Azimuth > c.AzMax - c.AzOffset ||
                m.Elevation > c.ElMax - c.ElOffset ||
                m.Elevation < LowestElevation(c, &profile, m.Azimuth))
                std::abort();  // a command outside the limits or below the lowest elevation
        }
    return 0;
}
