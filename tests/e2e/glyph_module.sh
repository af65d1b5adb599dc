# The drawing of the characters beyond VISCII is a module that a print job
# loads on its first such character: a capture print of a plain text loads
# neither the module nor FreeType and fontconfig; one of a text with the
# euro sign loads them and prints the sign from a soft font of its own;
# the CUPS filter does the same; a program without its module prints the
# sign as its look-alike and its report says why.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/work
mkdir -p "$dir"
cd "$dir"
printf 'xin chao\n' >plain.txt
printf 'Gi\xc3\xa1 \xe2\x82\xac5\n' >euro.txt  # "Giá €5"
export KOPRAN2_FONTS=$BUILD_DIR/fonts

# The libraries the dynamic loader opens during one run.
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*' | sort -u; }
# The euro sign (U+20AC) is code 0xAC of the extra font of block U+2000,
# 0x4000 + 2 * 0x20 = 16448: its header, its glyph downloaded, and the
# line selecting that font to print it.
euro_printed() {  # FILE
  LC_ALL=C grep -qa 'KOPRAN2 U+2000' "$1" &&
    LC_ALL=C grep -qaP '\x1b\*c16448D\x1b\)s64W' "$1" &&
    LC_ALL=C grep -qaP '\x1b\*c172E\x1b\(s\d+W' "$1" &&
    LC_ALL=C grep -qaP '\x1b\(16448X\xac\x1b\(0X' "$1"
}

KOPRAN2_PRINTER=file:plain.prn loaded "$KOPRAN2" --print plain.txt >libs.plain
[ -s plain.prn ] || e2e_fail "the plain print wrote nothing"
if grep -qE 'kopran2-glyphs|libfreetype|libfontconfig' libs.plain; then
  e2e_fail "a plain capture print loaded the glyph module: $(tr '\n' ' ' <libs.plain)"
fi
if grep -qa 'KOPRAN2 U+' plain.prn; then e2e_fail "the plain print sent an extra font"; fi

KOPRAN2_PRINTER=file:euro.prn loaded "$KOPRAN2" --print euro.txt >libs.euro
grep -q 'kopran2-glyphs\.so' libs.euro || e2e_fail "the euro print did not load the module: $(tr '\n' ' ' <libs.euro)"
grep -q 'libfreetype' libs.euro || e2e_fail "the euro print did not load FreeType: $(tr '\n' ' ' <libs.euro)"
grep -q 'kopran2-vprinter' libs.euro && e2e_fail "the euro print loaded the virtual printer"
euro_printed euro.prn || e2e_fail "the euro sign was not printed from its extra font"

# The filter prints through the same session code.
loaded "$BUILD_DIR/kopran2-filter" 1 user title 1 "" plain.txt >libs.filter.plain
grep -qE 'kopran2-glyphs|libfreetype' libs.filter.plain && e2e_fail "the filter loaded the module for a plain text"
"$BUILD_DIR/kopran2-filter" 1 user title 1 "" euro.txt >filter.prn 2>filter.err ||
  e2e_fail "the filter failed: $(cat filter.err)"
euro_printed filter.prn || e2e_fail "the filter did not print the euro sign from its extra font"
cmp -s filter.prn euro.prn || e2e_fail "the filter's stream is not the program's"

# The program alone, away from its module: the sign is its look-alike
# ("EUR"), no extra font is sent, and the report says why.
mkdir -p away/bin
cp "$KOPRAN2" away/bin/kopran2
status=0
KOPRAN2_PRINTER=file:away.prn away/bin/kopran2 --print euro.txt 2>away.err || status=$?
e2e_assert_eq 'status without the module' 0 "$status"
grep -qa 'KOPRAN2 U+' away.prn && e2e_fail "an extra font was sent without the module"
LC_ALL=C grep -qa ' EUR5' away.prn || e2e_fail "the euro sign did not print as its look-alike"
grep -qF 'kopran2: euro.txt: read as UTF-8; 1 character printed as an ASCII look-alike; glyph module not installed' away.err ||
  e2e_fail "the report without the module: $(cat away.err)"
e2e_pass
