// The one minimum search of the program: golden-section search on an
// interval where the function has a single minimum (a rise and a fall of the
// elevation, a closest approach, the nearest point of an arc). Each step
// keeps the inner point that is lower and costs one evaluation.
// Kiefer 1953, Proc. AMS 4, 502; Press et al., Numerical Recipes (3rd ed.),
// section 10.2.
#pragma once

#include <type_traits>

namespace kelvo {

// The bracket the search ended with and the lower of its last two inner
// points, with the function's value there.
template <class Value>
struct SectionMinimum {
    double Lo, Hi;  // the final bracket: Hi - Lo at most the tolerance
    double X;       // the lower of the last two inner points
    Value At;       // f(X)
};

// Searches [lo, hi] (lo < hi) for the minimum of key(f(x)) until the bracket
// is at most tolerance wide (in the units of x). f may return any value
// (a place, a sample) and key the number to minimise of it; a maximum is
// the minimum of its negative.
template <class F, class Key>
auto GoldenSectionMinimum(F&& f, Key&& key, double lo, double hi, double tolerance)
    -> SectionMinimum<std::invoke_result_t<F&, double>> {
    using Value = std::invoke_result_t<F&, double>;
    constexpr double kGolden = 0.6180339887498949;  // (sqrt 5 - 1) / 2
    double x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    Value v1 = f(x1), v2 = f(x2);
    while (hi - lo > tolerance) {
        if (key(v1) < key(v2)) {
            hi = x2;
            x2 = x1;
            v2 = v1;
            x1 = hi - kGolden * (hi - lo);
            v1 = f(x1);
        } else {
            lo = x1;
            x1 = x2;
            v1 = v2;
            x2 = lo + kGolden * (hi - lo);
            v2 = f(x2);
        }
    }
    if (key(v1) < key(v2)) return {lo, hi, x1, v1};
    return {lo, hi, x2, v2};
}

// The same for a function that returns the number itself.
template <class F>
auto GoldenSectionMinimum(F&& f, double lo, double hi, double tolerance) {
    return GoldenSectionMinimum(f, [](double v) { return v; }, lo, hi, tolerance);
}

}  // namespace kelvo
