#!/usr/bin/env bash
# What the README's two commands install. scripts/run-monitor installs only what building and
# running the monitor need: every package of it is one that scripts/test installs too, none is a
# test-only one, and the package's own dependencies and what the build needs are among them.
#   check-install-lists.sh <source folder>
set -euo pipefail
root=$1
fail() { echo "FAIL  : $*" >&2; exit 1; }

run=$(bash "$root/scripts/run-monitor" --packages | sort -u)
test=$(bash "$root/scripts/test" --packages | sort -u)
test_only=$(bash "$root/scripts/install-deps" --list test | sort -u)
echo "run-monitor installs: $(echo $run)"
[ -n "$run" ] || fail "scripts/run-monitor --packages names no package"

extra=$(comm -23 <(echo "$run") <(echo "$test"))
[ -z "$extra" ] || fail "scripts/run-monitor installs what scripts/test does not: $(echo $extra)"
both=$(comm -12 <(echo "$run") <(echo "$test_only"))
[ -z "$both" ] || fail "scripts/run-monitor installs test-only packages: $(echo $both)"

# The tools of the tests, the checks and the package test, by name: scripts/test installs them,
# scripts/run-monitor does not.
for tool in nagios4-core icinga2-bin prometheus weston qt6-wayland clang clang-tidy clang-format lintian \
  xvfb xdotool libxcb1-dev openssh-server dunst dbus-daemon appstream desktop-file-utils; do
  if grep -qxF "$tool" <<<"$run"; then fail "scripts/run-monitor installs the test-only $tool"; fi
  grep -qxF "$tool" <<<"$test" || fail "scripts/test does not install $tool"
done

# What the build needs, and what the package depends on or recommends (the first of each choice).
needed=(g++ cmake pkg-config qt6-base-dev libsqlite3-dev)
packaging=$root/cmake/Packaging.cmake
for field in DEPENDS RECOMMENDS; do
  value=$(sed -n "s/^set(CPACK_DEBIAN_PACKAGE_$field \"\(.*\)\")\$/\1/p" "$packaging")
  [ -n "$value" ] || fail "no CPACK_DEBIAN_PACKAGE_$field in $packaging"
  IFS=, read -ra choices <<<"$value"
  for choice in "${choices[@]}"; do
    first=${choice%%|*}
    first=${first// /}
    needed+=("$first")
  done
done
for package in "${needed[@]}"; do
  grep -qxF "$package" <<<"$run" || fail "scripts/run-monitor does not install $package"
done
echo "PASS  : the install lists"
