#!/usr/bin/python3
# Reads a FITS spectrum of kelvo-ephem --reduce as the field's tools do:
# astropy's verify('exception') (no fix needed), its WCS, and specutils'
# wcs1d-fits reader. Prints the unit, the frequency of the peak pixel, and
# the frequency and LSR velocity (the alternate axis V) of the centroid of
# the channels above half the peak about it (found on the spectrum smoothed),
# as JSON; exit status 1 with
# the reason on any problem.
import json
import sys
import warnings

import numpy as np
from astropy import units as u
from astropy.io import fits
from astropy.wcs import WCS

warnings.simplefilter("error")
path = sys.argv[1]
with fits.open(path) as hdul:
    hdul.verify("exception")
    header = hdul[0].header
    data = hdul[0].data
    peak = int(np.nanargmax(data))
    # The half-power extent found on the spectrum smoothed over 9 channels
    # (the noise would end it early on one side).
    smooth = np.convolve(np.nan_to_num(data), np.ones(9) / 9, mode="same")
    top = int(np.argmax(smooth))
    lo, hi = top, top
    while lo > 0 and smooth[lo - 1] > smooth[top] / 2:
        lo -= 1
    while hi + 1 < len(smooth) and smooth[hi + 1] > smooth[top] / 2:
        hi += 1
    pixels = np.arange(lo, hi + 1)
    weights = np.nan_to_num(data[lo:hi + 1])
    freqs = WCS(header).pixel_to_world_values(pixels)
    vels = WCS(header, key="V").pixel_to_world_values(pixels)
    peak_freq = float(WCS(header).pixel_to_world_values(peak))
    freq = float(np.sum(freqs * weights) / np.sum(weights))
    vel = float(np.sum(vels * weights) / np.sum(weights))
warnings.simplefilter("default")
from specutils import Spectrum1D  # noqa: E402

spectrum = Spectrum1D.read(path, format="wcs1d-fits")
out = {"unit": spectrum.flux.unit.to_string(), "peak_frequency_hz": peak_freq,
       "centroid_frequency_hz": freq, "centroid_velocity_kms": vel / 1e3,
       "specutils_peak_hz": float(spectrum.spectral_axis[peak].to(u.Hz).value)}
print(json.dumps(out))
