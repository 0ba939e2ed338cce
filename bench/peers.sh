#!/bin/sh
# kelvo-ephem beside its peers from Debian, in one run, on one core (CPU time,
# user + system, hyperfine's mean): one call against swetest; a year of rows
# at one-minute steps written as CSV to a file against the Swiss Ephemeris
# computing the same rows in process (kelvo_sweep_bench); a year of rises,
# transits and sets against swetest -rise and -metr (the Moon, and every
# planet); what's up over 20,000 sources, plain and of date, against
# astropy's alt/az of the same. Prints each figure and its ratio; and a
# recording's spectrum against numpy's batched FFT.
#   sh peers.sh BUILD_DIR   (make peers)
set -eu
build=$(cd "$1" && pwd)
ephem="$build/cli/kelvo-ephem"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp data/kelvo.cfg data/horizon.prn data/PLANETS.NDX data/PLANETS.DAT "$work/"
cd "$work"
core="taskset -c 0"
site="-geopos15,50,250"

# The mean CPU seconds of each command of a hyperfine JSON export.
cpu() { python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%.9f" % (r["user"] + r["system"]))' "$1"; }
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

echo "== one call (40 runs)"
$core hyperfine -N -w 5 -r 40 --export-json call.json \
    "$ephem --source Saturn --json" "swetest -b1.1.2027 -ut12:00 -p6 -head -topo15,50,250 -hor" > /dev/null
set -- $(cpu call.json)
echo "kelvo-ephem --source Saturn --json  $(python3 -c "print('%.2f ms' % ($1 * 1e3))")"
echo "swetest, Saturn topocentric          $(python3 -c "print('%.2f ms' % ($2 * 1e3))")"
echo "ratio kelvo / swetest                $(ratio "$1" "$2")"

echo "== a year of rows at one-minute steps, CSV to a file (3 runs)"
rows=525601
swiss=$(cd "$build/../data" && $core "$build/bench/kelvo_sweep_bench" --benchmark_filter=Swiss \
        --benchmark_format=json 2>/dev/null | python3 -c 'import json,sys
b={x["name"]:x["per_row"] for x in json.load(sys.stdin)["benchmarks"]}
print(b["YearSwissEphemeris/Saturn"], b["YearSwissEphemeris/Moon"], b["YearSwissEphemeris/CasA"])')
set -- $swiss
for case in "Saturn:$1" "Moon:$2" "Cas A:$3" "Cas A --of-date:$3"; do
    name=${case%%:*}
    peer=${case##*:}
    source=${name%% --*}
    extra=""
    [ "$name" != "$source" ] && extra="--of-date"
    $core hyperfine -r 3 --export-json rows.json \
        "$ephem --source '$source' $extra --from 2027-01-01 --to 2028-01-01 --every 1m --csv > rows.csv" > /dev/null
    per=$(python3 -c "import sys; print('%.3f' % ($(cpu rows.json) / $rows * 1e6))")
    echo "$name: $per us/row; Swiss Ephemeris $(python3 -c "print('%.2f' % ($peer * 1e6))") us/row in process; ratio $(ratio "$(python3 -c "print($peer*1e6)")" "$per") x below"
done

echo "== a year of rows with the radio columns (--radio) beside the same without (3 runs)"
$core hyperfine -r 3 --export-json radio.json \
    "$ephem --source 'Cas A' --from 2027-01-01 --to 2028-01-01 --every 1m --csv > rows.csv" \
    "$ephem --source 'Cas A' --from 2027-01-01 --to 2028-01-01 --every 1m --csv --radio > rows.csv" > /dev/null
set -- $(cpu radio.json)
echo "Cas A: $(python3 -c "print('%.3f s' % $1)") plain, $(python3 -c "print('%.3f s' % $2)") with --radio; ratio $(ratio "$2" "$1")"

echo "== a year of events: the Moon and every planet (5 runs each)"
ours=0
theirs=0
for body in "Moon:1" "Mercury:2" "Venus:3" "Mars:4" "Jupiter:5" "Saturn:6" "Uranus:7" "Neptune:8" "Pluto:9"; do
    name=${body%%:*}
    number=${body##*:}
    $core hyperfine -N -w 1 -r 5 --export-json events.json \
        "$ephem --source $name --events --days 365 --at 2027-01-01" \
        "swetest -rise -p$number -b1.1.2027 -n365 $site" \
        "swetest -metr -p$number -b1.1.2027 -n365 $site" > /dev/null
    set -- $(cpu events.json)
    echo "$name: kelvo-ephem $(python3 -c "print('%.3f' % ($1 / 365 * 1e3))") ms/day; swetest -rise and -metr $(python3 -c "print('%.3f' % (($2 + $3) / 365 * 1e3))") ms/day; ratio $(ratio "$1" "$(python3 -c "print($2 + $3)")")"
    if [ "$name" != Moon ]; then
        ours=$(python3 -c "print($ours + $1)")
        theirs=$(python3 -c "print($theirs + $2 + $3)")
    fi
done
echo "eight planets: kelvo-ephem $(python3 -c "print('%.3f s' % $ours)"); swetest -rise and -metr $(python3 -c "print('%.3f s' % $theirs)"); ratio $(ratio "$ours" "$theirs")"

echo "== what's up over a catalogue of 20,000 sources (3 runs)"
# Random directions over the whole sky, the same every run.
/usr/bin/python3 - <<'PY'
import numpy as np
g = np.random.default_rng(7)
ra = g.uniform(0, 360, 20000)
dec = np.degrees(np.arcsin(g.uniform(-1, 1, 20000)))
with open("sources.cat", "w") as f:
    for i, (a, d) in enumerate(zip(ra, dec)):
        f.write("S%05d, %.6f, %.6f\n" % (i, a, d))
PY
cat > altaz.py <<'PY'
# astropy's alt/az of the same 20,000 sources at one instant from the site.
import numpy as np
from astropy.utils import iers
iers.conf.auto_download = False
from astropy.coordinates import AltAz, EarthLocation, SkyCoord
from astropy.time import Time
import astropy.units as u
ra, dec = np.loadtxt("sources.cat", delimiter=",", usecols=(1, 2), unpack=True)
site = EarthLocation(lon=15 * u.deg, lat=50 * u.deg, height=250 * u.m)
when = Time("2027-01-01T12:00:00")
altaz = SkyCoord(ra=ra * u.deg, dec=dec * u.deg).transform_to(AltAz(obstime=when, location=site))
print(altaz[0].alt)
PY
$core hyperfine -N -w 1 -r 3 --export-json whatsup.json \
    "$ephem --whats-up --at 2027-01-01T12:00Z" \
    "$ephem --whats-up --at 2027-01-01T12:00Z --of-date" \
    "/usr/bin/python3 altaz.py" > /dev/null
set -- $(cpu whatsup.json)
echo "kelvo-ephem --whats-up              $(python3 -c "print('%.3f s' % $1)")"
echo "kelvo-ephem --whats-up --of-date    $(python3 -c "print('%.3f s' % $2)"); ratio to plain $(ratio "$2" "$1")"
echo "astropy alt/az of the 20,000        $(python3 -c "print('%.3f s' % $3)"); ratio kelvo / astropy $(ratio "$1" "$3")"
rm -f sources.cat

echo "== a recording's spectrum, 4096 channels, Hann (5 runs)"
# 2^24 complex samples of noise as cf32_le SigMF (128 MiB), made by numpy.
/usr/bin/python3 - <<'PY'
import json, numpy as np
x = (np.random.default_rng(1).standard_normal((1 << 24, 2)).astype(np.float32))
x.tofile("noise.sigmf-data")
json.dump({"global": {"core:datatype": "cf32_le", "core:sample_rate": 1e7},
           "captures": [{"core:sample_start": 0, "core:frequency": 1.42e9}]},
          open("noise.sigmf-meta", "w"))
PY
cat > batched.py <<'PY'
# numpy's batched way: the frames windowed, one FFT call, the powers summed.
import numpy as np
n = 4096
x = np.fromfile("noise.sigmf-data", dtype=np.complex64)
w = np.hanning(n + 1)[:-1].astype(np.float32)
p = (np.abs(np.fft.fft(x[: len(x) // n * n].reshape(-1, n) * w, axis=1)) ** 2).sum(axis=0)
print(p[:1])
PY
$core hyperfine -N -w 1 -r 5 --export-json spectrum.json \
    "$ephem --spectrum noise.sigmf-meta --channels 4096 --json" \
    "/usr/bin/python3 batched.py" > /dev/null
set -- $(cpu spectrum.json)
echo "kelvo-ephem --spectrum (2^24 samples)  $(python3 -c "print('%.0f MS/s' % ((1 << 24) / $1 / 1e6))")"
echo "numpy batched, same recording          $(python3 -c "print('%.0f MS/s' % ((1 << 24) / $2 / 1e6))")"
echo "ratio kelvo / numpy (CPU time)         $(ratio "$1" "$2")"
