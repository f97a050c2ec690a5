#!/usr/bin/env bash
# Installs what is missing, builds, and runs the Solvaran DJ application.
# Arguments are passed to the application unchanged, for example:
#   ./run.sh --solvaran-detect --solvaran-detect-path=song.flac
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Installing and building report on standard error, so that a mode's report on standard output stays
# the only thing there (./run.sh --solvaran-scan ... > report.json).
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" --target SolvaranDJ_Standalone >&2
app="${BUILD_DIR:-$root/build}/SolvaranDJ_artefacts/${BUILD_TYPE:-Release}/Standalone/ZOV Solvaran DJ"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display is available, so the window cannot open. Usage:"
    exec "$app" --help
fi
exec "$app" "$@"
