#!/bin/sh
# Checks that the folders depend one way. Each folder may include headers of
# its own and of the folders listed for it, nothing else:
#   algorithms  -
#   ephem       algorithms
#   station     ephem algorithms
#   rotator     station ephem algorithms
#   chart       station ephem algorithms
#   server      chart rotator station ephem algorithms
#   cli         server chart rotator station ephem algorithms
#   app         server chart rotator station ephem algorithms
# algorithms, ephem, station and rotator include no Qt header (they build
# without Qt), and only rotator/ speaks to Hamlib. Prints every include that
# breaks this; exit status 1 then.
cd "$(dirname "$0")/.."
layers="algorithms ephem station rotator chart server cli app"
allowed() {
    case $1 in
        algorithms) echo "" ;;
        ephem) echo "algorithms" ;;
        station) echo "ephem algorithms" ;;
        rotator|chart) echo "station ephem algorithms" ;;
        server) echo "chart rotator station ephem algorithms" ;;
        cli|app) echo "server chart rotator station ephem algorithms" ;;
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
for folder in algorithms ephem station rotator; do
    if grep -n '^#include <Q' "$folder"/*.h "$folder"/*.cpp; then
        echo "$folder includes Qt headers above: it must build without Qt"
        bad=1
    fi
done
for folder in algorithms ephem station chart server cli app; do
    [ -d "$folder" ] || continue
    if grep -n '^#include <hamlib' "$folder"/*.h "$folder"/*.cpp 2>/dev/null ||
        grep -n -i '^[^#]*hamlib' "$folder"/CMakeLists.txt 2>/dev/null; then
        echo "$folder speaks to Hamlib above: only rotator/ may"
        bad=1
    fi
done
[ $bad -eq 0 ] && echo "layers: every include points down; Qt and Hamlib only where they belong"
exit $bad
