# `make install` puts the program, kpfmake, the four fonts and the manual
# pages in place below PREFIX and DESTDIR, whatever prefix the build was
# configured with; the installed program finds its fonts from its own
# location, so it prints from the installed tree with no font in the
# current folder. The kpfmake examples of the manual pages work.
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=/opt/kopran2-test
DESTDIR=$tmp/dest cmake --install "$build" --prefix "$prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
root=$tmp/dest$prefix
fail=0
check() { if ! "$@"; then echo "FAIL: $*"; fail=1; fi; }
# Nothing lands outside DESTDIR and PREFIX.
check test -z "$(cd "$tmp/dest" && find . -mindepth 1 -maxdepth 1 ! -name opt)"
check test -x "$root/bin/kopran2"
check test -x "$root/bin/kpfmake"
for f in Courier Chancery Palatino Prestige; do
  check cmp -s "$build/fonts/$f.kpf" "$root/share/kopran2/fonts/$f.kpf"
done
for page in kopran2 kpfmake; do
  check test -s "$root/share/man/man1/$page.1"
done

# Run from there, moved away from the build: the download carries the
# installed Courier's glyphs.
mv "$root" "$tmp/moved"
root=$tmp/moved
work=$tmp/work
mkdir -p "$work"
printf 'one line\n' >"$work/text.txt"
(cd "$work" && env -u KOPRAN2_FONTS KOPRAN2_PRINTER=file:cap.prn "$root/bin/kopran2" --print text.txt 2>"$tmp/err") ||
  { echo "FAIL: the installed program did not print: $(cat "$tmp/err")"; fail=1; }
# The glyph of font code 65 follows "Esc * c 65 E", "Esc ( s 216 W" and
# the 16 bytes of its character descriptor.
if [ -s "$work/cap.prn" ]; then
  want=$(od -An -tx1 -v -j $((65 * 200)) -N 200 "$build/fonts/Courier.kpf" | tr -d ' \n')
  got=$(od -An -tx1 -v "$work/cap.prn" | tr -d ' \n')
  case $got in *1b2a633635451b287332313657????????????????????????????????"$want"*) ;;
    *) echo "FAIL: the installed Courier was not downloaded"; fail=1 ;; esac
else
  fail=1
fi
check grep -qF "kopran2: Printed 1 page to $work/cap.prn." "$tmp/err"
# The glyph module is installed beside the virtual printer's, and the moved
# program draws the euro sign with it: an extra font of its own.
check test -n "$(find "$root" -name kopran2-glyphs.so -path '*/kopran2/*')"
printf '\xe2\x82\xac5\n' >"$work/euro.txt"
(cd "$work" && env -u KOPRAN2_FONTS KOPRAN2_PRINTER=file:euro.prn "$root/bin/kopran2" --print euro.txt 2>"$tmp/err") ||
  { echo "FAIL: the installed program did not print the euro sign: $(cat "$tmp/err")"; fail=1; }
check grep -qa 'KOPRAN2 U+2000' "$work/euro.prn"
check test "$(dirname "$(find "$root" -name kopran2-glyphs.so)")" = "$(dirname "$(find "$root" -name kopran2-vprinter.so)")"
# The default printer, the virtual printer, is a module of the moved tree.
(cd "$work" && env -u KOPRAN2_FONTS -u KOPRAN2_PRINTER "$root/bin/kopran2" --print text.txt 2>"$tmp/err") ||
  { echo "FAIL: the installed program did not print to its PDF: $(cat "$tmp/err")"; fail=1; }
check grep -qF 'one line' <(pdftotext "$work/kopran2.pdf" - 2>/dev/null)

if command -v man >/dev/null; then
  text=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/kopran2.1" 2>"$tmp/warn")
  check test ! -s "$tmp/warn"
  for word in --print --convert --help --version KOPRAN2_PRINTER socket:// cups: pdf:kopran2.pdf KOPRAN2_FONTS KOPRAN.PAR .kpf 'kpfmake(1)'; do
    check grep -qF -- "$word" <<<"$text"
  done
  MANWIDTH=80 man --warnings -l "$root/share/man/man1/kpfmake.1" >"$tmp/kpfmake.txt" 2>"$tmp/warn"
  check test ! -s "$tmp/warn"
  for word in --size --bold --allow-missing --chars --report 'kopran2(1)'; do
    check grep -qF -- "$word" "$tmp/kpfmake.txt"
  done
fi

# Every kpfmake command of the manual pages' examples makes a font file.
mkdir -p "$tmp/examples"
grep -h '^kpfmake .*\.kpf$' "$src/docs/kopran2.1" "$src/docs/kpfmake.1" | sed 's/\\-/-/g' >"$tmp/commands"
check test -s "$tmp/commands"
while read -r cmd; do
  out=${cmd##* }
  if ! (cd "$tmp/examples" && PATH=$root/bin:$PATH eval "$cmd" >/dev/null 2>"$tmp/kpf-err"); then
    echo "FAIL: the example '$cmd' fails: $(head -1 "$tmp/kpf-err")"
    fail=1
  elif [ "$(tail -c +51201 "$tmp/examples/$out" | head -1)" != "KPF-FACE 1" ]; then
    # a font file: 51,200 bytes of glyphs, then the record of its face
    echo "FAIL: the example '$cmd' made no font file"
    fail=1
  fi
done <"$tmp/commands"
exit $fail
