#!/usr/bin/env bash
# Checks what the .deb holds with the validators and lintian, unpacks it and runs the unpacked
# programs. The .deb is the one in the package folder that tests/package/build-package.sh made,
# or without one it is built here from the build tree.
#   check-package.sh <build folder> [<package folder>]
set -euo pipefail
build=$1
packages=${2:-}

for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP  : $tool is missing (scripts/install-deps installs it)"
    exit 0
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL  : $*" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# The package: the one tests/package/build-package.sh left in the package folder (CTest's
# fixture "package" builds it once per run), or one built here.
if [ -n "$packages" ]; then
  debs=("$packages"/deb/*.deb)
else
  bash "$(dirname "${BASH_SOURCE[0]}")/build-package.sh" "$build" "$work/out"
  debs=("$work"/out/deb/*.deb)
fi
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb was built"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# The files.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
cat "$work/files"
expected=(
  /usr/bin/quorrin-monitor /usr/bin/quorrin-store /usr/bin/quorrin-check
  /usr/libexec/quorrin/quorrin-askpass
  /usr/share/applications/org.quorrin.Monitor.desktop
  /usr/share/metainfo/org.quorrin.Monitor.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/quorrin-monitor.svg
  /usr/share/man/man1/quorrin-monitor.1.gz /usr/share/man/man1/quorrin-store.1.gz
  /usr/share/man/man1/quorrin-check.1.gz
  /usr/share/doc/quorrin-monitor/copyright /usr/share/doc/quorrin-monitor/changelog.gz
  /usr/share/doc/quorrin-monitor/README.md.gz /usr/share/doc/quorrin-monitor/examples/backup-report
  /lib/systemd/system/quorrin-check-prometheus.service /lib/systemd/system/quorrin-check-prometheus.timer
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quorrin-monitor.png")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" "$work/files" || fail "the package lacks $file"
done

# The control data: dependencies found from the binaries, with the programs it runs.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libc6 libqt6widgets6 libsqlite3-0 putty-tools qt6-qpa-plugins; do
  [[ $depends == *"$package"* ]] || fail "Depends lacks $package"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

# Unpacked: the menu entry, the metainfo, the icons, the programs.
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.quorrin.Monitor.desktop" || fail "desktop-file-validate"
grep -qx 'Categories=System;Monitor;' "$root/usr/share/applications/org.quorrin.Monitor.desktop" \
  || fail "the desktop entry's categories"
grep -qx 'Exec=quorrin-monitor --data-store' "$root/usr/share/applications/org.quorrin.Monitor.desktop" \
  || fail "the desktop entry does not start the monitor on the data store"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quorrin.Monitor.metainfo.xml" || fail "appstreamcli validate"
# Every program the package installs is one that the metainfo says it provides, and no other.
metainfo=$root/usr/share/metainfo/org.quorrin.Monitor.metainfo.xml
provided=$(sed -n 's|^ *<binary>\(.*\)</binary> *$|\1|p' "$metainfo" | sort)
installed=$(ls "$root/usr/bin" | sort)
[ "$provided" = "$installed" ] || fail "the metainfo provides \"$(echo $provided)\", the package installs \"$(echo $installed)\""
for size in 16 48 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/quorrin-monitor.png
  # The PNG header holds the width and height, four bytes each.
  dims=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
  [ "$dims" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "the ${size}x${size} icon is $dims"
done
zcat "$root/usr/share/man/man1/quorrin-monitor.1.gz" | grep -q 'data\\-store' || fail "the manual page lacks --data-store"
# The user's guide, whole, and the backup report's example as the source holds it.
source_dir=$(cached CMAKE_HOME_DIRECTORY)
cmp -s <(zcat "$root/usr/share/doc/quorrin-monitor/README.md.gz") "$source_dir/README.md" \
  || fail "the package's README is not the source's"
cmp -s "$root/usr/share/doc/quorrin-monitor/examples/backup-report" "$source_dir/data/doc/examples/backup-report" \
  || fail "the package's backup report example is not the source's"

# The Prometheus service and timer: installed, not enabled (no link into a .wants folder, no
# maintainer script that would make one), and systemd-analyze verify says nothing of them. It
# reads the units from the unpacked tree, with the system's own units beside them (the timer
# needs timers.target, the service sysinit.target) and the package's manual page.
units=$root/lib/systemd/system
if grep -q '\.wants/' "$work/files"; then fail "the package enables a unit"; fi
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ ! -e "$work/control/$script" ] || fail "the package has a $script script"
done
if command -v systemd-analyze >/dev/null 2>&1 && [ -d /lib/systemd/system ]; then
  for unit in /lib/systemd/system/*; do
    [ -e "$units/$(basename "$unit")" ] || cp -a "$unit" "$units/"
  done
  verified=$(MANPATH=$root/usr/share/man systemd-analyze --root="$root" verify \
    "$units/quorrin-check-prometheus.timer" "$units/quorrin-check-prometheus.service" 2>&1) \
    || { echo "$verified"; fail "systemd-analyze verify"; }
  [ -z "$verified" ] || { echo "$verified"; fail "systemd-analyze verify has remarks"; }
  grep -qx 'ExecStart=/usr/bin/quorrin-check --all .*--format prometheus --output /var/lib/prometheus/node-exporter/quorrin.prom' \
    "$units/quorrin-check-prometheus.service" || fail "the service does not write the textfile folder"
  echo "systemd-analyze verify: the service and the timer"
else
  echo "systemd-analyze is missing: the units are not verified"
fi

version=$("$root/usr/bin/quorrin-store" --version)
echo "$version"
[[ $version == "quorrin-store "* ]] || fail "quorrin-store --version said: $version"
version=$("$root/usr/bin/quorrin-monitor" --version)
echo "$version"
[[ $version == "quorrin-monitor "* ]] || fail "quorrin-monitor --version said: $version"
# Each output is read whole: grep -q would end the pipe early, and pipefail would count that.
[[ $("$root/usr/bin/quorrin-monitor" --help) == *--data-store* ]] || fail "quorrin-monitor --help"
[[ $("$root/usr/bin/quorrin-check" --help) == *--hostname* ]] || fail "quorrin-check --help"

# The hardening, as lintian cannot see all of it: every program is linked with RELRO and
# BINDNOW and has the stack protector; the fortified calls show in the programs that make calls
# that are not proven safe at compile time.
# (Each listing is read whole: grep -q would end the pipe early, and pipefail would count that.)
for program in quorrin-monitor quorrin-store quorrin-check ../libexec/quorrin/quorrin-askpass; do
  binary=$root/usr/bin/$program
  [[ $(readelf -lW "$binary") == *GNU_RELRO* ]] || fail "$program has no RELRO segment"
  grep -Eq 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$(readelf -dW "$binary")" || fail "$program is not linked with BINDNOW"
  [[ $(nm -D --undefined-only "$binary") == *__stack_chk_fail* ]] || fail "$program has no stack protector"
done
for program in quorrin-monitor quorrin-store; do
  grep -Eq '__[a-z]+_chk\b' <<<"$(nm -D --undefined-only "$root/usr/bin/$program")" \
    || fail "$program calls no fortified function"
done

# lintian, pedantic and with its informational tags: no error and no hardening tag; the rest is
# shown.
lintian --fail-on error --pedantic -I "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
cat "$work/lintian.log"
if grep -E '^[EWIPX]: [^ ]+: hardening-' "$work/lintian.log"; then
  fail "lintian reports the hardening tags above"
fi
echo "PASS  : the package"
