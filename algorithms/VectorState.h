// The vector registers' state before a run of computation in a process that
// also draws with Qt.
#pragma once

namespace kelvo {

// Qt leaves the upper halves of the AVX registers in use (QApplication's
// start, a widget shown); the computations, built for any x86-64 (SSE2),
// then run many times slower until they are cleared: a million sines took
// 24 times as long on the machine this was measured on, a "what's up" of
// 20,000 sources 19 s instead of 2.5 s. A thread starts with the state of
// the one that made it. Clears them (vzeroupper, where the processor has
// AVX): at the start of a thread that computes and where the window's own
// computing begins. Nothing elsewhere.
inline void ClearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) asm volatile("vzeroupper");
#endif
}

}  // namespace kelvo
