#!/usr/bin/env bash
# `make install` puts the CUPS filter and the two printer models in place
# below PREFIX and DESTDIR: the filter beside the program, a link to it in
# the filter folder of CUPS' layout below the prefix (CUPS' own folder when
# the prefix is CUPS' own), the models in share/ppd/kopran2. The install
# says where they went, and how to link the filter into CUPS' folder or give
# a model to lpadmin when CUPS does not look there. Installed here under a
# DESTDIR from the build folder, for CUPS' prefix and for two others.
set -eu
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
serverbin=$(cache KOPRAN2_CUPS_SERVERBIN)
cups_prefix=$(cache KOPRAN2_CUPS_PREFIX)
sub=${serverbin#"$cups_prefix"/}/filter
fail=0
check() { if ! "$@"; then echo "FAIL: $*"; fail=1; fi; }
for prefix in "$cups_prefix" /usr/local /opt/kopran2-test; do
  dest=$tmp/dest
  rm -rf "$dest"
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
  # Nothing lands outside DESTDIR and PREFIX: every path is the prefix, in
  # it, or one of the folders on the way to it.
  while IFS= read -r path; do
    case $path in
      ".$prefix" | ".$prefix"/*) ;;
      *) case ".$prefix" in "$path"/*) ;; *) echo "FAIL: outside the prefix: $path"; fail=1 ;; esac ;;
    esac
  done < <(cd "$dest" && find . -mindepth 1)
  check test -x "$dest$prefix/bin/kopran2-filter"
  check cmp -s "$build/kopran2-filter" "$dest$prefix/bin/kopran2-filter"
  check test -f "$dest$prefix/share/man/man8/kopran2-filter.8"
  # The link is relative: in the stage it leads to the staged filter.
  link=$(readlink "$dest$prefix/$sub/kopran2-filter")
  check test "${link#/}" = "$link"
  check test "$(readlink -f "$dest$prefix/$sub/kopran2-filter")" = "$(readlink -f "$dest$prefix/bin/kopran2-filter")"
  check test "$(cd "$dest$prefix/$sub" && readlink -f "$link")" = "$(readlink -f "$dest$prefix/bin/kopran2-filter")"
  for model in kopran2-laserjet kopran2-pdf; do
    check cmp -s "$build/cups/$model.ppd" "$dest$prefix/share/ppd/kopran2/$model.ppd"
  done
  check grep -qF "CUPS filter: $dest$prefix/$sub/kopran2-filter -> $link" "$tmp/log"
  check grep -qF "CUPS printer models: $dest$prefix/share/ppd/kopran2" "$tmp/log"
  if [ "$prefix" = "$cups_prefix" ]; then
    check test "$prefix/$sub" = "$serverbin/filter"
    check test "$(grep -c 'link it there' "$tmp/log")" = 0
  else
    check grep -qF "link it there: ln -s $prefix/bin/kopran2-filter $serverbin/filter/" "$tmp/log"
  fi
  case $prefix in
    /usr | /usr/local | /opt) check grep -qF 'lpinfo -m | grep KOPRAN2' "$tmp/log" ;;
    *) check grep -qF "lpadmin -P $prefix/share/ppd/kopran2/kopran2-laserjet.ppd" "$tmp/log" ;;
  esac
done
# `make install` keeps the programs' symbols; `make install-strip` strips
# them, and the stripped filter still runs a job.
symbols() { readelf -S "$1" | grep -qF .symtab; }
src=$(cache CMAKE_HOME_DIRECTORY)
dest=$tmp/strip
make -s -C "$src" install-strip BUILD="$build" PREFIX=/usr/local DESTDIR="$dest" JOBS=2 >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
for program in kopran2 kopran2-filter kpfmake; do
  check symbols "$build/$program"
  check test -x "$dest/usr/local/bin/$program"
  if symbols "$dest/usr/local/bin/$program"; then echo "FAIL: $program not stripped"; fail=1; fi
done
check test "$(stat -c %s "$dest/usr/local/bin/kopran2-filter")" -lt "$(stat -c %s "$build/kopran2-filter")"
printf 'Xin chao\n' >"$tmp/job.txt"
check env PPD="$build/cups/kopran2-laserjet.ppd" "$dest/usr/local/lib/cups/filter/kopran2-filter" 1 u t 1 "" "$tmp/job.txt" >"$tmp/job.prn" 2>"$tmp/job.err"
check test "$(stat -c %s "$tmp/job.prn")" -gt 60000
# Both models pass CUPS' own check (the filter is not installed here).
for model in kopran2-laserjet kopran2-pdf; do
  check cupstestppd -q -I filters "$build/cups/$model.ppd"
done
exit $fail
