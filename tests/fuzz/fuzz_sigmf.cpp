// libFuzzer target: the input as a SigMF recording, its metadata up to the
// first NUL byte and its samples after it, opened and read to the end. A
// recording that opens must give exactly the samples its data file holds.
// Built with AddressSanitizer and UndefinedBehaviorSanitizer (cmake
// -DKELVO_FUZZ=ON).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "FuzzFiles.h"
#include "SigMF.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvo;
    static const std::string folder = FuzzFolder("kelvo-fuzz-sigmf");
    std::filesystem::create_directories(folder);
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t metaSize = nul ? static_cast<std::size_t>(nul - data) : size;
    FuzzWrite(folder + "r.sigmf-meta", data, metaSize);
    if (nul) FuzzWrite(folder + "r.sigmf-data", nul + 1, size - metaSize - 1);
    else std::filesystem::remove(folder + "r.sigmf-data");
    std::string why;
    std::unique_ptr<SigmfReader> r = SigmfReader::Open(folder + "r", why);
    if (!r) return 0;
    std::vector<Sample> samples(257);
    std::int64_t total = 0;
    while (const std::size_t got = r->Read(samples.data(), samples.size())) total += static_cast<std::int64_t>(got);
    if (total != r->SampleCount() && !r->Problem()) std::abort();
    return 0;
}
