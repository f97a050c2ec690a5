#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build_dir=${BUILD_DIR:-$root/build}
cd "$build_dir"
# A test that fails is run once more before the run counts it as failed: the end-to-end tests start
# real applications, X servers and sockets, and a machine under heavy load can make one of them
# miss a deadline. A test that fails twice fails the run.
ctest --output-on-failure --parallel "${TEST_JOBS:-$(nproc)}" --repeat until-pass:2 "$@"
