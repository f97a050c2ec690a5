#!/usr/bin/env bash
# Captures the application's window into a folder of PNG screenshots, one per named view at the
# default size and at 1440 x 900 (".wide"), each from a fresh, empty capture state folder.
#
#   scripts/capture-views.sh OUTPUT_FOLDER [VIEW ...]
#
# Without views it captures the window as it opens ("window.png") and every named view, as the
# application lists them ("--listCaptureViews"). A view that fails is reported with everything the
# application wrote on standard error, and skipped; the exit code is 1 when any capture failed.
# Without DISPLAY a private Xvfb server is started for the run. APP names the application binary
# (default: the build's standalone application).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
app=${APP:-$root/build/SolvaranDJ_artefacts/${BUILD_TYPE:-Release}/Standalone/ZOV Solvaran DJ}

if [ $# -lt 1 ]; then
    echo "usage: $0 OUTPUT_FOLDER [VIEW ...]" >&2
    exit 2
fi

out=$(mkdir -p "$1" && cd "$1" && pwd) || { echo "cannot create $1" >&2; exit 2; }
shift

if [ ! -x "$app" ]; then
    echo "no application at $app (build it first)" >&2
    exit 2
fi

views=("$@")
if [ ${#views[@]} -eq 0 ]; then
    # The application's own list, so a view added to the window is captured without a change here.
    mapfile -t views < <("$app" --listCaptureViews)
    if [ ${#views[@]} -eq 0 ]; then
        echo "the application listed no capture views" >&2
        exit 1
    fi
    with_window=1
else
    with_window=0
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 140 199); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
        export DISPLAY=":$n"
        break
    done
fi

# One tenth of a second of silence is enough for the first frame.
input="$work/input.wav"
ffmpeg -loglevel error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 0.1 "$input" || exit 1

failed=0

capture() { # name, extra arguments...
    local name=$1; shift
    local run="$work/run-$name"
    mkdir -p "$run/state"
    if (cd "$run" && "$app" --capture --captureState="$run/state" --inputPath="$input" \
            --outputPath="$run/out.wav" --novideo --novideo-write --screenshot "$@" 2>"$run/errors.txt"); then
        mv "$run/agents/SolvaranDJ.png" "$out/$name.png"
        echo "captured $name"
    else
        local code=$?
        # All of standard error: the application names the real reason first and may add a
        # consequence of it ("The capture rendered no frame") after.
        if [ -s "$run/errors.txt" ]; then
            echo "failed $name:" >&2
            sed 's/^/    /' "$run/errors.txt" >&2
        else
            echo "failed $name: exit code $code, nothing on standard error" >&2
        fi
        failed=1
    fi
}

[ "$with_window" = 1 ] && capture window

for view in "${views[@]}"; do
    capture "$view" "--captureView=$view"
    capture "$view.wide" "--captureView=$view.wide"
done

exit $failed
