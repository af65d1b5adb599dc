# The virtual printer is a module that the program loads on its first job to
# it: a batch print to a capture file never loads the renderer or its
# libraries (libpng, zlib), a print to a PDF loads the module and zlib, a
# signal ends a print whose PDF waits, and a program without its module says
# so.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
examples=$(cd "$(dirname "$0")/../../examples" && pwd)

dir=$E2E_ROOT/work
mkdir -p "$dir"
cd "$dir"
printf 'xin chao\n' >a.txt
export KOPRAN2_FONTS=$BUILD_DIR/fonts

# The libraries the dynamic loader opens during one run.
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*' | sort -u; }

KOPRAN2_PRINTER=file:cap.prn loaded "$KOPRAN2" --print a.txt >libs.capture
[ -s cap.prn ] || e2e_fail "the capture print wrote nothing"
# The renderer's libraries, less those the program links itself: FreeType,
# which draws a font's glyphs for the compressed pitch, brings libpng and
# zlib with it on some systems.
renderer='kopran2-vprinter'
for lib in 'libpng' 'libz\.'; do
  ldd "$KOPRAN2" | grep -qE "$lib" || renderer="$renderer|$lib"
done
if grep -qE "$renderer" libs.capture; then
  e2e_fail "a capture print loaded the renderer: $(tr '\n' ' ' <libs.capture)"
fi

KOPRAN2_PRINTER=pdf:out.pdf loaded "$KOPRAN2" --print a.txt >libs.pdf
grep -q 'kopran2-vprinter.so' libs.pdf || e2e_fail "the PDF print did not load the module: $(tr '\n' ' ' <libs.pdf)"
grep -q 'libz\.' libs.pdf || e2e_fail "the PDF print did not load the renderer's libraries: $(tr '\n' ' ' <libs.pdf)"
pdftotext out.pdf - | grep -q 'xin chao' || e2e_fail "the PDF does not hold the text"

# A print whose PDF waits on a FIFO (nobody opens it for reading, or a
# reader that never reads) ends on SIGTERM at once, with the reason: the
# module's waits see the program's termination flag.
for i in $(seq 40); do
  cat "$examples/vanban.txt"
done >long.txt
ends_on_term() {  # WHAT TEXT MESSAGE: the print of TEXT to the FIFO fifo.pdf, and its message (a regex)
  KOPRAN2_PRINTER=pdf:fifo.pdf "$KOPRAN2" --print "$2" 2>term.err &
  local pid=$! status=0 tries=0
  sleep 1
  kill -0 "$pid" 2>/dev/null || e2e_fail "$1: the print did not wait on the FIFO: $(cat term.err)"
  kill -TERM "$pid"
  while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    e2e_fail "$1: the print was still waiting 5 s after SIGTERM"
  fi
  wait "$pid" || status=$?
  e2e_assert_eq "$1: status" 143 "$status"
  grep -qxE "$3" term.err || e2e_fail "$1: message: expected /$3/, got '$(cat term.err)'"
}
mkfifo fifo.pdf
# With no reader the PDF is not even opened; a reader that takes part of it
# has the pages so far, and the job tells where it stopped.
ends_on_term 'no reader' a.txt 'kopran2: printer not ready: .*/fifo\.pdf: interrupted'

sleep 30 <fifo.pdf &
reader=$!
ends_on_term 'a reader that never reads' long.txt \
  'kopran2: Printed [0-9]+ pages? to .*/fifo\.pdf\. Stopped after page [0-9]+\.'
kill "$reader" 2>/dev/null || true
wait "$reader" 2>/dev/null || true

# The program alone, away from its module.
mkdir -p away/bin
cp "$KOPRAN2" away/bin/kopran2
status=0
message=$(KOPRAN2_PRINTER=pdf:alone.pdf away/bin/kopran2 --print a.txt 2>&1) || status=$?
e2e_assert_eq 'status without the module' 1 "$status"
e2e_assert_eq 'message without the module' "kopran2: printer not ready: $PWD/alone.pdf: virtual printer not installed" "$message"
[ ! -e alone.pdf ] || e2e_fail "a PDF was made without the module"
e2e_pass
