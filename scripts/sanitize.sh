#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers into its own folder
# (${SANITIZE_BUILD_DIR:-build-sanitize}) and runs every test through ctest. Any sanitizer report
# fails the test that raised it. Arguments are passed to ctest (for example -R DetectMode).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${SANITIZE_BUILD_DIR:-$root/build-sanitize}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize=vptr"
"$root/scripts/configure.sh" "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$build_dir" --parallel "${BUILD_JOBS:-$(nproc)}"

suppressions="$root/scripts/sanitize"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:suppressions=$suppressions/asan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$suppressions/lsan.supp}
cd "$build_dir"
ctest --output-on-failure --parallel "${TEST_JOBS:-$(nproc)}" "$@"
