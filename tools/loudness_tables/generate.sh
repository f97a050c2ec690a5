#!/usr/bin/env bash
# Rebuilds the generated loudness tables in source/analysis from their definitions.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O2 -std=c++17 -I "$root/source" -o "$tmp/generate" \
    "$root/tools/loudness_tables/GenerateLoudnessTables.cpp" "$root/source/analysis/LoudnessFilterDesign.cpp"
"$tmp/generate" "$root/source/analysis" "$@"   # optional: curves | filters
