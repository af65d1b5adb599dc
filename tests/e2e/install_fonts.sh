#!/usr/bin/env bash
# `make install` puts the program, kpfmake, the four fonts and the manual
# page in place: installed here under a DESTDIR from the build folder.
set -eu
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
DESTDIR=$tmp cmake --install "$build" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
fontdir=$(sed -n 's/^KOPRAN2_FONT_DIR:PATH=//p' "$build/CMakeCache.txt")
mandir=$(sed -n "s/^CMAKE_INSTALL_MANDIR:PATH=//p" "$build/CMakeCache.txt")
mandir=${mandir:-share/man}
case $mandir in /*) ;; *) mandir=$prefix/$mandir ;; esac
fail=0
check() { if ! "$@"; then echo "FAIL: $*"; fail=1; fi; }
check test -x "$tmp$prefix/bin/kopran2"
check test -x "$tmp$prefix/bin/kpfmake"
for f in Courier Chancery Palatino Prestige; do
  check cmp -s "$build/fonts/$f.kpf" "$tmp$fontdir/$f.kpf"
done
page=$tmp$mandir/man1/kopran2.1
check test -s "$page"
if command -v man >/dev/null; then
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$tmp/warn")
  check test ! -s "$tmp/warn"
  for word in --print --convert --help --version KOPRAN2_PRINTER socket:// cups: pdf:kopran2.pdf KOPRAN2_FONTS KOPRAN.PAR .kpf; do
    check grep -qF -- "$word" <<<"$text"
  done
fi
exit $fail
