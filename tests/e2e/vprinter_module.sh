# The virtual printer is a module that the program loads on its first job to
# it: a batch print to a capture file never loads the renderer or its
# libraries (libpng, zlib), a print to a PDF loads the module and zlib, and a
# program without its module says so.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/work
mkdir -p "$dir"
cd "$dir"
printf 'xin chao\n' >a.txt
export KOPRAN2_FONTS=$BUILD_DIR/fonts

# The libraries the dynamic loader opens during one run.
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*' | sort -u; }

KOPRAN2_PRINTER=file:cap.prn loaded "$KOPRAN2" --print a.txt >libs.capture
[ -s cap.prn ] || e2e_fail "the capture print wrote nothing"
if grep -qE 'kopran2-vprinter|libpng|libz\.' libs.capture; then
  e2e_fail "a capture print loaded the renderer: $(tr '\n' ' ' <libs.capture)"
fi

KOPRAN2_PRINTER=pdf:out.pdf loaded "$KOPRAN2" --print a.txt >libs.pdf
grep -q 'kopran2-vprinter.so' libs.pdf || e2e_fail "the PDF print did not load the module: $(tr '\n' ' ' <libs.pdf)"
grep -q 'libz\.' libs.pdf || e2e_fail "the PDF print did not load the renderer's libraries: $(tr '\n' ' ' <libs.pdf)"
pdftotext out.pdf - | grep -q 'xin chao' || e2e_fail "the PDF does not hold the text"

# The program alone, away from its module.
mkdir -p away/bin
cp "$KOPRAN2" away/bin/kopran2
status=0
message=$(KOPRAN2_PRINTER=pdf:alone.pdf away/bin/kopran2 --print a.txt 2>&1) || status=$?
e2e_assert_eq 'status without the module' 1 "$status"
e2e_assert_eq 'message without the module' 'kopran2: printer not ready: virtual printer not installed' "$message"
[ ! -e alone.pdf ] || e2e_fail "a PDF was made without the module"
e2e_pass
