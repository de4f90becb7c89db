# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PULLFRONT_BUILD_DIR:-$ROOT/build}"

# Debian package names; the same on Ubuntu.
PF_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                   liblz4-dev libcurl4-openssl-dev qt6-websockets-dev
                   qt6-tools-dev qt6-l10n-tools qt6-translations-l10n)
PF_TEST_PACKAGES=(googletest libgtest-dev libgmock-dev python3 chromium firefox-esr dbus-daemon
                  xvfb xauth)
# scripts/package: the Debian package build and its checks.
PF_PACKAGE_PACKAGES=(build-essential debhelper dpkg-dev librsvg2-bin desktop-file-utils appstream lintian
                     python3 python3-xlib xvfb xauth)

pf_missing_packages() {
    local pkg missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    echo "${missing[@]}"
}

pf_install() {
    local missing
    missing=$(pf_missing_packages "$@")
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Please install as root: $missing" >&2; exit 1; }
        sudo="sudo"
    fi
    echo "Installing: $missing"
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# pf_build ON|OFF|any: "any" keeps an existing build's choice (scripts/run after scripts/test).
pf_build() {
    local testing="$1"
    local cache="$BUILD_DIR/CMakeCache.txt"
    if [ "$testing" = any ]; then
        [ -f "$cache" ] && testing="" || testing=OFF
    fi
    if [ ! -f "$cache" ] || { [ -n "$testing" ] && ! grep -q "BUILD_TESTING:BOOL=$testing" "$cache"; }; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
              ${testing:+"-DBUILD_TESTING=$testing"} >/dev/null
    fi
    cmake --build "$BUILD_DIR"
}
