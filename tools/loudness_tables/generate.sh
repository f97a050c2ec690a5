#!/usr/bin/env bash
# Rebuilds the generated loudness tables (source/model/levels, source/analysis/loudness) from their
# definitions.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O2 -std=c++17 -I "$root/source" -o "$tmp/generate" \
    "$root/tools/loudness_tables/GenerateLoudnessTables.cpp" "$root/source/analysis/loudness/LoudnessFilterDesign.cpp"
"$tmp/generate" "$root/source" "$@"   # optional: curves | filters
