#!/usr/bin/env bash
# The builds ./test does not make: the whole suite in a Release and a
# RelWithDebInfo tree (GCC, no sanitizers, the optimiser's view of the code),
# in a Debug tree built by clang with the sanitizers, and the fuzz targets
# built by clang as real libFuzzer binaries, each run for a few seconds.
#   tools/build-matrix.sh            every build
#   tools/build-matrix.sh release    one of: release relwithdebinfo clang fuzz
# ZZ_JOBS sets the parallel jobs (default: every processor); extra
# arguments after `--` go to ctest. Exits non-zero on the first failure.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/tools/setup.sh" packages

jobs=${ZZ_JOBS:-$(nproc)}
kinds=() ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --) shift; ctest_args=("$@"); break ;;
        *) kinds+=("$1"); shift ;;
    esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(release relwithdebinfo clang fuzz)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure() {  # DIR ARGS...
    local dir=$1
    shift
    [ -f "$dir/build.ninja" ] || cmake -S "$top" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

suite() {  # DIR: build everything, run every test
    local dir=$1
    echo "== $(basename "$dir"): build"
    cmake --build "$dir" --parallel "$jobs" >"$dir/build.log" 2>&1 || {
        tail -n 40 "$dir/build.log" >&2
        echo "The build in $dir failed; the whole log is in $dir/build.log" >&2
        exit 1
    }
    echo "== $(basename "$dir"): tests"
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" ${ctest_args[@]+"${ctest_args[@]}"})
}

for kind in "${kinds[@]}"; do
    case "$kind" in
        release)
            configure "$top/build/matrix-release" -DCMAKE_BUILD_TYPE=Release -DZZ_WERROR=OFF
            suite "$top/build/matrix-release" ;;
        relwithdebinfo)
            configure "$top/build/matrix-relwithdebinfo" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_WERROR=OFF
            suite "$top/build/matrix-relwithdebinfo" ;;
        clang)
            CC=clang CXX=clang++ configure "$top/build/matrix-clang" -DCMAKE_BUILD_TYPE=Debug -DZZ_WERROR=OFF
            suite "$top/build/matrix-clang" ;;
        fuzz)
            dir="$top/build/fuzz"
            CC=clang CXX=clang++ configure "$dir" -DCMAKE_BUILD_TYPE=Debug -DZZ_FUZZ=ON
            echo "== fuzz: build"
            cmake --build "$dir" --parallel "$jobs" >"$dir/build.log" 2>&1 || {
                tail -n 40 "$dir/build.log" >&2
                exit 1
            }
            # Each target over a copy of its corpus for a few seconds: the
            # corpus in the source tree only changes by hand (new crashers).
            while read -r target corpus; do
                work=$(mktemp -d)
                cp -r "$corpus"/. "$work"/
                echo "== fuzz: $(basename "$target") (10 s)"
                "$target" -max_total_time="${ZZ_FUZZ_SECONDS:-10}" -print_final_stats=0 "$work" \
                    >"$dir/$(basename "$target").log" 2>&1 || {
                    tail -n 30 "$dir/$(basename "$target").log" >&2
                    echo "The fuzz target $target failed; crash input in the current folder" >&2
                    exit 1
                }
                rm -rf "$work"
            done < <(cd "$top" && grep -h "^zz_fuzz(" fuzz/*/CMakeLists.txt |
                sed -E 's/.*zz_fuzz\(([a-z_0-9]+) [^ ]+ ([^ )]+).*/\1 \2/' |
                while read -r name corp; do
                    bin=$(find "$dir/fuzz" -type f -name "$name" | head -n 1)
                    src=$(grep -l "zz_fuzz($name " fuzz/*/CMakeLists.txt | head -n 1)
                    echo "$bin $top/$(dirname "$src")/$corp"
                done)
            ;;
        *) echo "build-matrix.sh: unknown build '$kind'" >&2; exit 2 ;;
    esac
done
echo "All builds passed: ${kinds[*]}"
