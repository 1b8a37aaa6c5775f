#!/usr/bin/env bash
# Measures how long the built viewer takes from its start until its main window is mapped, on a private X server
# (xvfb-run -a) with the software GPU, inside a private network namespace with only loopback up, and with a fresh home
# and fresh XDG folders per run (so no settings file, pipeline cache or session cache from an earlier run). The
# window is looked for every 10 ms among the viewable windows whose name matches the title (each look starts xdotool,
# a few milliseconds more), the clock starting just before the viewer is started on the already running server; once
# the window is there the viewer is ended with SIGTERM (status 143; SIGKILL after 5 s). Prints one line per run, with
# the window's name and size, and the median.
#
# Usage: tools/measure-viewer-startup.sh [--runs <n>] [--viewer <path>] [--title <regex>] [--timeout <s>]
#   --runs     runs to make (3)
#   --viewer   the viewer's executable (build/bin/Vantrel)
#   --title    regular expression (xdotool's, case-insensitive) the main window's name must match ('^Vantrel')
#   --timeout  seconds to wait for the window before a run counts as failed (30)
# Aim: under 2,000 ms. Exit status 0 when every run mapped its window, 1 otherwise, 2 for a usage error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runs=3
viewer="$root/build/bin/Vantrel"
title='^Vantrel'
timeout=30
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --viewer) viewer=$2; shift 2 ;;
        --title) title=$2; shift 2 ;;
        --timeout) timeout=$2; shift 2 ;;
        *) sed -n '10,15p' "$0" >&2; exit 2 ;;
    esac
done
viewer=$(realpath "$viewer")
if [ ! -x "$viewer" ]; then
    echo "no viewer at $viewer (build the Vantrel target first)" >&2
    exit 2
fi
for tool in xvfb-run xdotool unshare ip; do
    if ! command -v "$tool" > /dev/null; then
        echo "$tool is missing (apt-get install xvfb xdotool util-linux iproute2)" >&2
        exit 2
    fi
done
# Without root the namespace needs a user namespace of its own, in which this user is root.
namespace=(unshare --net)
if [ "$(id -u)" -ne 0 ]; then
    namespace=(unshare --net --map-root-user)
fi

# One run, inside the namespace and on the private X server: prints "mapped <ms>" or "failed <reason>", and the
# viewer's exit as "ended <how>". Expanded by the inner shell, hence single quotes.
# shellcheck disable=SC2016
one_run='
set -u
viewer=$1; title=$2; timeout=$3; log=$4
start=$(date +%s%N)
"$viewer" > "$log" 2>&1 &
pid=$!
deadline=$((start + timeout * 1000000000))
result="failed no window within ${timeout} s"
while :; do
    if window=$(xdotool search --onlyvisible --name "$title" 2> /dev/null); then
        result="mapped $(( ($(date +%s%N) - start) / 1000000 ))"
        window=$(head -1 <<< "$window")
        size=$(xwininfo -id "$window" | awk '"'"'/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'"'"')
        result="$result (\"$(xdotool getwindowname "$window")\", $size)"
        break
    fi
    if ! kill -0 "$pid" 2> /dev/null; then
        result="failed the viewer ended before its window was mapped"
        break
    fi
    if [ "$(date +%s%N)" -ge "$deadline" ]; then
        break
    fi
    sleep 0.01
done
echo "$result"
ended="by SIGTERM"
kill -TERM "$pid" 2> /dev/null || ended="by itself"
for _ in $(seq 500); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.01
done
if kill -0 "$pid" 2> /dev/null; then
    kill -KILL "$pid" 2> /dev/null || true
    ended="by SIGKILL (SIGTERM ignored for 5 s)"
fi
status=0
wait "$pid" || status=$?
echo "ended $ended, status $status"
'

scratch=$(mktemp -d /tmp/measure-viewer-startup-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
echo "viewer: $viewer; software GPU; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
times=()
failed=0
for run in $(seq "$runs"); do
    home="$scratch/run$run"
    mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    # shellcheck disable=SC2016
    output=$(env -i PATH="$PATH" HOME="$home" USER="${USER:-root}" XDG_CONFIG_HOME="$home/config" \
        XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
        VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.json \
        "${namespace[@]}" bash -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$0" \
            _ "$1" "$2" "$3" "$4"' "$one_run" "$viewer" "$title" "$timeout" "$home/viewer.log" 2>&1) || true
    result=$(grep -E '^(mapped|failed) ' <<< "$output" | head -1 || true)
    ended=$(grep -E '^ended ' <<< "$output" | head -1 || true)
    case "$result" in
        mapped*)
            ms=$(cut -d' ' -f2 <<< "$result")
            times+=("$ms")
            echo "run $run: main window mapped after $ms ms ${result#mapped "$ms" }; viewer $ended"
            ;;
        *)
            failed=1
            echo "run $run: ${result:-failed: $output} (viewer $ended); its output:"
            sed 's/^/    /' "$home/viewer.log" 2> /dev/null | tail -20 || true
            ;;
    esac
done
if [ ${#times[@]} -gt 0 ]; then
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')
    verdict="within"
    [ "$median" -lt 2000 ] || verdict="over"
    echo "median: $median ms over ${#times[@]} runs ($verdict the aim of 2000 ms)"
fi
exit "$failed"
