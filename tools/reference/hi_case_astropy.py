#!/usr/bin/python3
# A two-component hydrogen profile for the reduction's end-to-end check:
# a site, an instant and a direction, and for each Gaussian component given
# in LSR radio velocity its centre and half-power width as sky frequencies
# at the site, computed once with astropy's SpectralCoord (an LSRK observer
# moved to the site, the ICRS target). The test synthesises hot, cold and
# on-source recordings from these frequencies and reduces them with
# kelvo-ephem --reduce. No downloads.
#   Run: /usr/bin/python3 tools/reference/hi_case_astropy.py > tests/data/hi_two_components.json
import json
import warnings

import astropy
import astropy.units as u
from astropy.coordinates import EarthLocation, SkyCoord, SpectralCoord
from astropy.time import Time
from astropy.utils import iers

iers.conf.auto_download = False
warnings.simplefilter("ignore")
REST = 1420.405751768e6
site = {"lon_east": 11.9167, "lat": 57.3936, "height": 20.0}  # a coastal station
when = "2019-10-03T21:17:00"
l, b = 60.0, 0.5
components = [{"peak_k": 60.0, "vlsr_kms": 8.5, "fwhm_kms": 22.0},
              {"peak_k": 30.0, "vlsr_kms": 41.0, "fwhm_kms": 14.0}]
loc = EarthLocation.from_geodetic(site["lon_east"] * u.deg, site["lat"] * u.deg, site["height"] * u.m)
t = Time(when, scale="utc")
target = SkyCoord(l=l * u.deg, b=b * u.deg, frame="galactic").icrs
for c in components:
    v = [c["vlsr_kms"], c["vlsr_kms"] - c["fwhm_kms"] / 2, c["vlsr_kms"] + c["fwhm_kms"] / 2]
    sc = SpectralCoord(v * u.km / u.s, doppler_convention="radio", doppler_rest=REST * u.Hz,
                       observer=SkyCoord(0 * u.deg, 0 * u.deg, 0 * u.pc, frame="lsrk").frame.realize_frame(
                           SkyCoord(0 * u.deg, 0 * u.deg, 0 * u.pc, frame="lsrk").frame.data),
                       target=target)
    sky = sc.with_observer_stationary_relative_to(loc.get_itrs(obstime=t)).to(u.Hz).value
    c["sky_centre_hz"] = sky[0]
    c["sky_fwhm_hz"] = abs(sky[1] - sky[2])
    # Back the forward way (the site's frequencies to an LSRK observer): the
    # velocities given, to a millimetre a second.
    back = SpectralCoord(sky * u.Hz, observer=loc.get_itrs(obstime=t), target=target)
    back = back.with_observer_stationary_relative_to("lsrk").to(
        u.km / u.s, doppler_convention="radio", doppler_rest=REST * u.Hz).value
    assert all(abs(a - b) < 1e-3 for a, b in zip(back, v)), (back, v)
print(json.dumps({"astropy": astropy.__version__, "site": site, "utc": when + "Z", "l_deg": l,
                  "b_deg": b, "ra_deg": target.ra.deg, "dec_deg": target.dec.deg,
                  "rest_hz": REST, "components": components}, indent=1))
