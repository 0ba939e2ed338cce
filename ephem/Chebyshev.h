// Chebyshev series of a few smooth functions of time over one span, as the
// sweeps fit their slow parts (Numerical Recipes, 3rd ed., section 5.8): the
// coefficients from the values at the N nodes, the value at the span's
// midpoint (not a node when N is even: the fit's check) and Clenshaw's
// recurrence.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Constants.h"

namespace kelvo {

template <int N, int F>
struct ChebyshevSpan {
    static_assert(N % 2 == 0, "the midpoint must not be a node");

    double Start = 0.0, End = 0.0;
    std::array<std::array<double, F>, N> Coefficients{};  // [order][function]

    // Fits the F functions over start..end: values(t) gives them at t (an
    // array of F doubles).
    template <class Values>
    void Fit(double start, double end, Values&& values) {
        Start = start;
        End = end;
        const double mid = 0.5 * (start + end), half = 0.5 * (end - start);
        const auto& c = Cosines();
        std::array<std::array<double, N>, F> atNodes{};
        for (int k = 0; k < N; ++k) {
            const auto f = values(mid + half * c[1][k]);
            for (int i = 0; i < F; ++i) atNodes[i][k] = f[i];
        }
        for (int i = 0; i < F; ++i)
            for (int j = 0; j < N; ++j) {
                double sum = 0.0;
                for (int k = 0; k < N; ++k) sum += atNodes[i][k] * c[j][k];
                Coefficients[j][i] = 2.0 * sum / N;
            }
    }

    // cos(pi j (k + 1/2) / N) for the orders j and the nodes k, taken once.
    static const std::array<std::array<double, N>, N>& Cosines() {
        static const std::array<std::array<double, N>, N> table = [] {
            std::array<std::array<double, N>, N> t{};
            for (int j = 0; j < N; ++j)
                for (int k = 0; k < N; ++k) t[j][k] = std::cos(Pi * j * (k + 0.5) / N);
            return t;
        }();
        return table;
    }

    // Function i at the span's midpoint.
    double AtMidpoint(int i) const {
        double value = 0.5 * Coefficients[0][i];  // T_j(0): 1, 0, -1, 0, 1, ...
        for (int j = 2; j < N; j += 2) value += (j % 4 == 0 ? 1.0 : -1.0) * Coefficients[j][i];
        return value;
    }

    // The span's instant t as the series' argument, -1..1.
    double ArgumentOf(double t) const { return (t - 0.5 * (Start + End)) / (0.5 * (End - Start)); }

    // Function i at argument x.
    double At(int i, double x) const {
        double b1 = 0.0, b2 = 0.0;
        for (int j = N - 1; j >= 1; --j) {
            const double b = 2.0 * x * b1 - b2 + Coefficients[j][i];
            b2 = b1;
            b1 = b;
        }
        return x * b1 - b2 + 0.5 * Coefficients[0][i];
    }

    // All the functions at argument x, each as At gives it.
    std::array<double, F> AtAll(double x) const {
        std::array<double, F> b1{}, b2{}, f{};
        for (int j = N - 1; j >= 1; --j)
            for (int i = 0; i < F; ++i) {
                const double b = 2.0 * x * b1[i] - b2[i] + Coefficients[j][i];
                b2[i] = b1[i];
                b1[i] = b;
            }
        for (int i = 0; i < F; ++i) f[i] = x * b1[i] - b2[i] + 0.5 * Coefficients[0][i];
        return f;
    }
};

// The last N spans used (anything with Start and End), the oldest replaced
// first: the few a sweep moves through, or those a thread's sweeps share.
template <class Span, std::size_t N>
class KeptSpans {
public:
    // The kept span that holds t (Start <= t < End) and for which also(span)
    // holds; null when none does.
    template <class Also>
    const Span* Find(double t, Also&& also) const {
        for (const Span& s : spans_)
            if (s.Start <= t && t < s.End && also(s)) return &s;
        return nullptr;
    }
    const Span* Find(double t) const {
        return Find(t, [](const Span&) { return true; });
    }
    // Keeps span; the kept copy.
    const Span& Keep(const Span& span) {
        if (spans_.size() < N) {
            spans_.push_back(span);
            return spans_.back();
        }
        spans_[next_] = span;
        const Span& kept = spans_[next_];
        next_ = (next_ + 1) % N;
        return kept;
    }
    void Clear() {
        spans_.clear();
        next_ = 0;
    }

private:
    std::vector<Span> spans_;
    std::size_t next_ = 0;
};

}  // namespace kelvo
