#!/usr/bin/python3
# Fits the coefficients of Pluto's 43-term theory (Meeus, Astronomical
# Algorithms, 2nd ed., ch. 37, Table 37.A) to libnova's evaluation of it
# (tools/reference/pluto_libnova.c) by least squares, and lists the rows
# whose coefficients differ from kelvo's table (algorithms/Planets.cpp): the
# theory is linear in its coefficients, so the fit gives them back to the
# rounding of the table. Arguments J, S, P as kelvo's.
#   /tmp/pluto_libnova > /tmp/pluto_libnova.txt
#   /usr/bin/python3 tools/reference/pluto_terms.py /tmp/pluto_libnova.txt algorithms/Planets.cpp
import math
import re
import sys

import numpy as np

data = np.loadtxt(sys.argv[1])
rows = [tuple(int(v) for v in m.groups()) for m in re.finditer(
    r"\{(-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+)\}",
    open(sys.argv[2]).read())][:43]
T = (data[:, 0] - 2451545.0) / 36525.0
J = np.radians(34.35 + 3034.9057 * T)
S = np.radians(50.08 + 1222.1138 * T)
P = np.radians(238.96 + 144.96 * T)
columns = [np.ones_like(T), T]
for (j, s, p, *_rest) in rows:
    a = j * J + s * S + p * P
    columns += [np.sin(a), np.cos(a)]
A = np.stack(columns, axis=1)
# longitude unwrapped about the mean motion; units of the table: 1e-6 deg, 1e-7 au
lon = np.degrees(np.unwrap(np.radians(data[:, 1])))
fits = {}
for name, values, scale in (("l", lon, 1e6), ("b", data[:, 2], 1e6), ("r", data[:, 3], 1e7)):
    coeffs, residual, *_ = np.linalg.lstsq(A, values * scale, rcond=None)
    fitted = A @ coeffs
    print("%s: constant %.3f + %.3f T (table units), largest residual %.3f" % (
        name, coeffs[0], coeffs[1], np.max(np.abs(fitted - values * scale))))
    fits[name] = coeffs[2:]
print("rows that differ (ours -> fitted, rounded):")
for k, (j, s, p, ls, lc, bs, bc, rs, rc) in enumerate(rows):
    fitted = [round(fits["l"][2 * k]), round(fits["l"][2 * k + 1]), round(fits["b"][2 * k]),
              round(fits["b"][2 * k + 1]), round(fits["r"][2 * k]), round(fits["r"][2 * k + 1])]
    ours = [ls, lc, bs, bc, rs, rc]
    if fitted != ours:
        print("  row %2d (%d %d %d): %s -> %s" % (k + 1, j, s, p, ours, fitted))
