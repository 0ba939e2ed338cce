#!/bin/sh
# Builds the fuzz targets (cmake -DKELVO_FUZZ=ON: clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer over the same libraries as
# the programs) and runs each over its seed corpus:
#   terms     - the planetary terms loader and the series evaluation;
#   site      - the kelvo.cfg and horizon.prn readers, their output fed into
#               every driver;
#   catalogue - the sources.cat reader, its entries fed into the drivers;
#   rotator   - the rotator.cfg reader, its settings fed into the safe command;
#   session   - the session file reader (TOML), its bounds checked.
#   sh tools/fuzz.sh [SECONDS] [TARGET...]   (default 600 s each, all targets)
# New inputs go to build-fuzz/tests/fuzz/found/TARGET.
set -e
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
[ $# -gt 0 ] && shift
TARGETS=${*:-terms site catalogue rotator session}
BUILD=${FUZZ_BUILD:-build-fuzz}
[ -f "$BUILD/CMakeCache.txt" ] ||
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
          -DKELVO_FUZZ=ON
cmake --build "$BUILD" -j2
for target in $TARGETS; do
    case $target in
        terms|site|catalogue|rotator|session) ;;
        *) echo "fuzz.sh: no target $target (terms, site, catalogue, rotator, session)"; exit 2 ;;
    esac
    echo "fuzz.sh: $target for $SECONDS_TO_RUN s"
    "$BUILD/tests/fuzz/fuzz_$target" -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -timeout=10 \
        -print_final_stats=1 "$BUILD/tests/fuzz/found/$target" "tests/fuzz/$target-corpus"
done
