// libFuzzer target: the input as a session file, read with its problem
// reports (TOML through toml++, then every key and value checked). A file
// read without a problem must hold at least one observation, each within
// the bounds a session holds. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer (cmake -DKELVO_FUZZ=ON).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SessionReading r = ParseSession(text, "session.toml");
    std::size_t said = 0;
    for (const Problem& p : r.Problems) said += Describe(p).size();
    (void)said;
    if (!r.Problems.empty()) return 0;
    const Session& s = r.Value;
    if (s.Observations.empty() || s.Observations.size() > MaxObservations) std::abort();
    for (const Observation& o : s.Observations)
        if (o.Repeat < 1 || o.Scan.N < 1 || o.Scan.M < 1 || o.Scan.Points < 2 ||
            !(o.Scan.DwellS > 0.0) || !(o.Scan.CycleS > 0.0))
            std::abort();  // a value out of its range taken
    return 0;
}
