# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PULLFRONT_BUILD_DIR:-$ROOT/build}"

# Debian package names; the same on Ubuntu.
PF_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                   liblz4-dev qt6-websockets-dev libproj-dev libatspi2.0-dev
                   qt6-tools-dev qt6-l10n-tools qt6-translations-l10n qt6-wayland
                   libxcb1-dev)
PF_TEST_PACKAGES=(googletest clang-format libgtest-dev libgmock-dev python3 python3-xlib chromium firefox-esr
                  dbus-daemon xvfb xauth openbox weston python3-gi gir1.2-glib-2.0 at-spi2-core)
# scripts/package: the Debian package build and its checks.
PF_PACKAGE_PACKAGES=(build-essential debhelper dpkg-dev librsvg2-bin desktop-file-utils appstream lintian
                     python3 python3-xlib xvfb xauth weston)
# scripts/sanitize and scripts/fuzz: clang with its sanitizers and symbolizer.
PF_CLANG_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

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

# pf_ctest DIR ARGS...: runs ctest in DIR with ARGS, then lists every test that GoogleTest skipped,
# with its reason, from the reports the test programs left in DIR/gtest-results. A skip is never
# silent: a test that did not run is counted and named. Returns ctest's status.
pf_ctest() {
    local dir="$1"
    shift
    rm -rf "$dir/gtest-results"
    local status=0
    (cd "$dir" && ctest "$@") || status=$?
    python3 - "$dir/gtest-results" <<'PY'
import glob, os, sys
import xml.etree.ElementTree as ET

skipped = []
for report in sorted(glob.glob(os.path.join(sys.argv[1], "*.xml"))):
    program = os.path.splitext(os.path.basename(report))[0]
    try:
        root = ET.parse(report).getroot()
    except ET.ParseError:
        continue
    for case in root.iter("testcase"):
        skip = case.find("skipped")
        if case.get("result") == "skipped" and skip is not None:
            # The message is "file:line" and then the reason given to GTEST_SKIP.
            reason = (skip.get("message") or "").split("\n", 1)[-1].strip() or "no reason given"
            skipped.append(f"  {program}: {case.get('classname')}.{case.get('name')}: {reason}")
print(f"GoogleTest skipped {len(skipped)} test(s)" + (":" if skipped else "."))
for line in skipped:
    print(line)
PY
    return "$status"
}

# pf_home_listing: the real home's files and folders, three levels deep, sorted (what the tests
# may not add to).
pf_home_listing() {
    find "$HOME" -maxdepth 3 2>/dev/null | LC_ALL=C sort
}

# pf_clang_configure DIR CMAKE-ARGS...: the sanitized builds of scripts/sanitize and scripts/fuzz,
# with clang at -O1 (quick enough to run under the sanitizers; no NDEBUG, so assertions stay on).
pf_clang_configure() {
    local dir="$1"
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$dir" -G Ninja \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" "$@" >/dev/null
    fi
}

# Any sanitizer finding ends the program that made it. Leak reports cover our code;
# scripts/lsan.supp names only leaks inside Qt and the libraries it loads.
pf_sanitizer_env() {
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
    if [ -x /usr/bin/llvm-symbolizer-14 ]; then
        export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
    fi
}
