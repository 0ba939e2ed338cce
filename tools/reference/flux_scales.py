#!/usr/bin/python3
# Flux densities of the Perley & Butler 2017 (ApJS 230, 7) polynomials,
# evaluated from the coefficients as printed in the paper (typed here again,
# not taken from the code), at frequencies inside and at the edges of each
# scale's range; for the table of tests/test_radio_sky.cpp.
#   Run: /usr/bin/python3 tools/reference/flux_scales.py
import math

scales = {
    "3C 48": ([1.3253, -0.7553, -0.1914, 0.0498], 0.05, 50),
    "3C 147": ([1.4516, -0.6961, -0.2007, 0.0640, -0.0464, 0.0289], 0.05, 50),
    "3C 196": ([1.2872, -0.8530, -0.1534, -0.0200, 0.0201], 0.05, 50),
    "3C 286": ([1.2481, -0.4507, -0.1798, 0.0357], 0.05, 50),
    "3C 295": ([1.4701, -0.7658, -0.2780, -0.0347, 0.0399], 0.05, 50),
    "Cyg A": ([3.3498, -1.0022, -0.2246, 0.0227, 0.0425], 0.05, 12),
    "Tau A": ([2.9516, -0.2173, -0.0473, -0.0674], 0.05, 4),
    "Vir A": ([2.4466, -0.8116, -0.0483], 0.05, 3),
    "Cas A": ([3.3584, -0.7518, -0.0347, -0.0705], 0.2, 4),
}
for name, (a, lo, hi) in scales.items():
    for ghz in (lo, 0.408, 1.420405751768, 2.7, hi):
        if not lo <= ghz <= hi:
            continue
        x = math.log10(ghz)
        s = 10 ** sum(c * x ** i for i, c in enumerate(a))
        print('        {"%s", %.6f, %.6g},' % (name, ghz * 1000, s))
