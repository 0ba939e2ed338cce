#!/usr/bin/python3
# Reads a single-dish FITS table of kelvo as the field's tools do: astropy's
# verify('exception'), the 'SINGLE DISH' binary table through astropy's
# Table, its columns and units. Prints as JSON the rows, the channels, the
# unit of DATA, VELDEF, RESTFREQ, CTYPE1 and CRPIX1 of the first row, the
# columns, and the sky frequency (from the row's own CRVAL1, CDELT1 and
# CRPIX1) of the brightest channel of the rows' mean; exit status 1 with the
# reason on any problem.
import json
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.table import Table

warnings.simplefilter("error")
path = sys.argv[1]
with fits.open(path) as hdul:
    hdul.verify("exception")
    names = [h.name for h in hdul]
table = Table.read(path, hdu="SINGLE DISH")
warnings.simplefilter("ignore")  # (a channel flagged in every row has no mean)
data = np.asarray(table["DATA"], dtype=float)
mean = np.nanmean(data, axis=0)
row = table[0]
smooth = np.convolve(np.nan_to_num(mean), np.ones(9) / 9, mode="same")
peak = int(np.argmax(smooth))
peak_hz = float(row["CRVAL1"] + (peak + 1 - row["CRPIX1"]) * row["CDELT1"])
out = {"hdus": names, "rows": len(table), "channels": int(data.shape[1]),
       "data_unit": str(table["DATA"].unit), "veldef": str(row["VELDEF"]).strip(),
       "restfreq": float(row["RESTFREQ"]), "ctype1": str(row["CTYPE1"]).strip(),
       "crpix1": float(row["CRPIX1"]), "columns": table.colnames,
       "peak_frequency_hz": peak_hz, "object": str(row["OBJECT"]).strip(),
       "date_obs": str(row["DATE-OBS"]).strip()}
print(json.dumps(out))
