// Small hand-made planetary terms files for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PlanetTerms.h"
#include "ScratchDir.h"

// One start and count pair; an index record holds 18 of them.
struct IndexPair {
    int start, count;
};
using IndexRecordSpec = std::array<IndexPair, 18>;

// Writes v as a 16-bit two's-complement value, low byte first: -2 gives FE FF. Values outside
// int16 wrap.
inline void AppendInt16(std::string& out, int v) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
}

// Copies the double's bits into an integer and shifts them out low byte first, so the output is
// little-endian whatever the host order.
inline void AppendDouble(std::string& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Each pair takes 4 bytes, start before count, so each record takes 72 bytes, in order.
inline std::string IndexBytes(const std::vector<IndexRecordSpec>& records) {
    std::string out;
    for (const auto& r : records)
        for (const auto& p : r) {
            AppendInt16(out, p.start);
            AppendInt16(out, p.count);
        }
    return out;
}

// Each term takes 24 bytes: amplitude, phase, then frequency.
inline std::string TermBytes(const std::vector<kelvo::SeriesTerm>& terms) {
    std::string out;
    for (const auto& t : terms) {
        AppendDouble(out, t.Amplitude);
        AppendDouble(out, t.Phase);
        AppendDouble(out, t.Frequency);
    }
    return out;
}
