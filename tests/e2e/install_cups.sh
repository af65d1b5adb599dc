#!/usr/bin/env bash
# `make install` puts the CUPS filter and the two printer models in place:
# the filter beside the program with a link to it in CUPS' filter folder,
# the models below the prefix where cups-driverd reads them. Installed here
# under a DESTDIR from the build folder, with the configured prefix and with
# another one given at install time.
set -eu
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
filterdir=$(sed -n 's/^KOPRAN2_CUPS_FILTER_DIR:PATH=//p' "$build/CMakeCache.txt")
fail=0
check() { if ! "$@"; then echo "FAIL: $*"; fail=1; fi; }
for prefix in "$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")" /opt/kopran2-test; do
  dest=$tmp/dest
  rm -rf "$dest"
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
  check test -x "$dest$prefix/bin/kopran2-filter"
  check cmp -s "$build/kopran2-filter" "$dest$prefix/bin/kopran2-filter"
  check test "$(readlink "$dest$filterdir/kopran2-filter")" = "$prefix/bin/kopran2-filter"
  for model in kopran2-laserjet kopran2-pdf; do
    check cmp -s "$build/cups/$model.ppd" "$dest$prefix/share/ppd/kopran2/$model.ppd"
  done
  # The install says where the filter and the models went.
  check grep -qF "CUPS filter: $dest$filterdir/kopran2-filter -> $prefix/bin/kopran2-filter" "$tmp/log"
  check grep -qF "CUPS printer models: $dest$prefix/share/ppd/kopran2" "$tmp/log"
done
# Both models pass CUPS' own check (the filter is not installed here).
for model in kopran2-laserjet kopran2-pdf; do
  check cupstestppd -q -I filters "$build/cups/$model.ppd"
done
exit $fail
