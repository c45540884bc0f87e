#!/usr/bin/env bash
# Builds the .deb from the build tree with CPack and leaves it alone in the output folder, for
# the tests that check the package and that install it.
#   build-package.sh <build folder> <output folder>
# The package holds the programs as Debian builds them: optimized, with the hardening flags and
# without sanitizers. A build folder made otherwise (the dev preset is Debug, the sanitize preset
# is instrumented) is not packaged; the programs are built from the same sources in
# <output folder>/build, which is kept, so that a later run builds only what changed.
set -euo pipefail
build=$1
out=$2

for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP  : $tool is missing (scripts/install-deps installs it)"
    exit 0
  fi
done

fail() { echo "FAIL  : $*" >&2; exit 1; }
mkdir -p "$out"
# A package of an earlier run is never taken for this one's.
rm -rf "$out/deb"

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
type=$(cached CMAKE_BUILD_TYPE)
if [[ $type == Debug || $(cached QUORRIN_SANITIZE) == ON || $(cached QUORRIN_HARDENING) == OFF ]]; then
  source=$(cached CMAKE_HOME_DIRECTORY)
  echo "the build folder is $type$( [[ $(cached QUORRIN_SANITIZE) == ON ]] && echo ', sanitized'):" \
    "building the programs for the package in RelWithDebInfo"
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  packaged=$out/build
  # A folder configured with another generator is made anew.
  if [ -f "$packaged/CMakeCache.txt" ] && [ "$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$packaged/CMakeCache.txt")" \
    != "$([ ${#generator[@]} -gt 0 ] && echo Ninja || echo 'Unix Makefiles')" ]; then
    rm -rf "$packaged"
  fi
  cmake -S "$source" -B "$packaged" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; fail "configure the package's build"; }
  cmake --build "$packaged" -j "$(nproc)" >"$out/build.log" 2>&1 || { tail -50 "$out/build.log"; fail "build"; }
  build=$packaged
fi

cpack --config "$build/CPackConfig.cmake" -B "$out/deb" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
debs=("$out"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
echo "package: ${debs[0]}"
