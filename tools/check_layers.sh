#!/bin/sh
# Checks that the folders depend one way. Each folder may include headers of
# its own and of the folders listed for it, nothing else:
#   algorithms  -
#   ephem       algorithms
#   station     ephem algorithms
#   reduction     station ephem algorithms
#   rotator     station ephem algorithms
#   receiver    reduction station ephem algorithms
#   session     receiver rotator reduction station ephem algorithms
#   control     session receiver rotator reduction station ephem algorithms
#   chart       session reduction station ephem algorithms
#   server      control chart session receiver rotator reduction station ephem algorithms
#   cli, app    server control chart session receiver rotator reduction station ephem algorithms
# algorithms, ephem, station, reduction, rotator, receiver, session and control
# include no Qt header (they build without Qt); only rotator/ speaks to
# Hamlib, and only receiver/ to SoapySDR and FFTW. Prints every include
# that breaks this; exit status 1 then.
cd "$(dirname "$0")/.."
layers="algorithms ephem station reduction rotator receiver session control chart server cli app"
below_server="control chart session receiver rotator reduction station ephem algorithms"
allowed() {
    case $1 in
        algorithms) echo "" ;;
        ephem) echo "algorithms" ;;
        station) echo "ephem algorithms" ;;
        reduction|rotator) echo "station ephem algorithms" ;;
        receiver) echo "reduction station ephem algorithms" ;;
        session) echo "receiver rotator reduction station ephem algorithms" ;;
        control) echo "session receiver rotator reduction station ephem algorithms" ;;
        chart) echo "session reduction station ephem algorithms" ;;
        server) echo "$below_server" ;;
        cli|app) echo "server $below_server" ;;
    esac
}
bad=0
for folder in $layers; do
    [ -d "$folder" ] || continue
    ok=" $folder $(allowed "$folder") "
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -f "$file" ] || continue
        for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
            owner=""
            for l in $layers; do
                [ -f "$l/$header" ] && owner=$l
            done
            [ -n "$owner" ] || continue
            case "$ok" in
                *" $owner "*) ;;
                *) echo "$file includes $owner/$header: $folder may not depend on $owner"
                   bad=1 ;;
            esac
        done
    done
done
for folder in algorithms ephem station reduction rotator receiver session control; do
    [ -d "$folder" ] || continue
    if grep -n '^#include <Q' "$folder"/*.h "$folder"/*.cpp 2>/dev/null; then
        echo "$folder includes Qt headers above: it must build without Qt"
        bad=1
    fi
done
for folder in $layers; do
    [ -d "$folder" ] || continue
    [ "$folder" = rotator ] && continue
    if grep -n '^#include <hamlib' "$folder"/*.h "$folder"/*.cpp 2>/dev/null ||
        grep -n -i '^[^#]*hamlib' "$folder"/CMakeLists.txt 2>/dev/null; then
        echo "$folder speaks to Hamlib above: only rotator/ may"
        bad=1
    fi
done
for folder in $layers; do
    [ -d "$folder" ] || continue
    [ "$folder" = receiver ] && continue
    if grep -n -E '^#include <(SoapySDR|fftw3)' "$folder"/*.h "$folder"/*.cpp 2>/dev/null ||
        grep -n -i -E '^[^#]*(soapysdr|fftw)' "$folder"/CMakeLists.txt 2>/dev/null; then
        echo "$folder speaks to SoapySDR or FFTW above: only receiver/ may"
        bad=1
    fi
done
[ $bad -eq 0 ] && echo "layers: every include points down; Qt, Hamlib, SoapySDR and FFTW only where they belong"
exit $bad
