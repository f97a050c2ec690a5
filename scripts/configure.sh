#!/usr/bin/env bash
# Configures the build folder $1 with the CMake arguments that follow, unless it was configured
# from this source tree with the same arguments before (a folder shared between clones, or a clone
# copied or moved with its build folder, is configured again for the tree that builds now). A
# configured folder is left to the build, which configures again by itself when a build file, a
# folder of sources or the installed framework changed; configuring again by hand rewrites files
# the build depends on, so an unchanged tree would not build nothing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$1
shift
arguments=$(printf '%s\n' "source: $root" "$@")
record="$build_dir/configured-with.txt"
if [ -f "$build_dir/CMakeCache.txt" ] && [ -f "$build_dir/build.ninja" ] && [ -f "$record" ] \
   && [ "$(cat "$record")" = "$arguments" ]; then
    exit 0
fi
rm -f "$record"
cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
printf '%s\n' "$arguments" > "$record"
