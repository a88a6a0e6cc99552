#!/usr/bin/env bash
# Shared set-up of ./run and ./test: install the missing Debian packages, then
# configure and build one of the two build trees.
#   tools/setup.sh packages
#   tools/setup.sh build debug|release [TARGET...]
# ZZ_JOBS sets the parallel jobs (default: every processor); ZZ_QUIET=1 puts
# the build's output into build/<kind>/build.log and prints one line.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

install_packages() {
    local wanted missing=()
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$top/tools/debian-packages.txt")
    for p in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Instalando os pacotes do Debian de que o programa precisa: ${missing[*]} ..."
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Faltam estes pacotes e o sudo não está disponível: ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_tree() {
    local kind=$1 type werror warnings
    shift
    local targets=("$@")
    case "$kind" in
        debug) type=Debug; werror=ON; warnings=ON ;;
        # The release tree is the user's: GCC's false warnings at -O2 (such as
        # -Wrestrict inside the standard library) are no business of theirs.
        # Developers see every warning in the debug tree that ./test builds.
        release) type=RelWithDebInfo; werror=OFF; warnings=OFF ;;
        *) echo "setup.sh: unknown build '$kind'" >&2; exit 2 ;;
    esac
    local dir="$top/build/$kind" launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DZZ_WERROR=$werror \
            -DZZ_WARNINGS=$warnings "${launcher[@]}" >/dev/null
    fi
    local jobs=${ZZ_JOBS:-$(nproc)} args=()
    [ ${#targets[@]} -gt 0 ] && args=(--target "${targets[@]}")
    if [ "${ZZ_QUIET:-0}" = 1 ]; then
        # One line for the step; the compiler's output goes to a log, shown
        # only when the build fails.
        local log="$dir/build.log"
        local what="${targets[*]}"
        echo "Compilando ${what:-tudo} (compilação $kind; registro em $log) ..."
        if ! cmake --build "$dir" --parallel "$jobs" "${args[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            echo "A compilação falhou; o registro completo está em $log" >&2
            exit 1
        fi
    else
        cmake --build "$dir" --parallel "$jobs" "${args[@]}"
    fi
}

case "${1:-}" in
    packages) install_packages ;;
    build) shift; [ $# -gt 0 ] || set -- debug; build_tree "$@" ;;
    *) echo "usage: tools/setup.sh packages | build debug|release" >&2; exit 2 ;;
esac
