#!/usr/bin/env bash
# Shared set-up of ./run and ./test: install the missing Debian packages, then
# configure and build one of the two build trees.
#   tools/setup.sh packages
#   tools/setup.sh build debug|release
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
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "These packages are missing and sudo is not available: ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_tree() {
    local kind=$1 type werror
    case "$kind" in
        debug) type=Debug; werror=ON ;;
        release) type=RelWithDebInfo; werror=OFF ;;
        *) echo "setup.sh: unknown build '$kind'" >&2; exit 2 ;;
    esac
    local dir="$top/build/$kind" launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DZZ_WERROR=$werror "${launcher[@]}" >/dev/null
    fi
    cmake --build "$dir" --parallel "$(nproc)"
}

case "${1:-}" in
    packages) install_packages ;;
    build) build_tree "${2:-debug}" ;;
    *) echo "usage: tools/setup.sh packages | build debug|release" >&2; exit 2 ;;
esac
