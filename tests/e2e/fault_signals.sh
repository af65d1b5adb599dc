# The terminal goes away or the program is told to end: SIGHUP and SIGTERM
# in an editor and during a print job (to a slow and to a stalled network
# printer) restore the terminal and save the settings. A resize below 80x24
# in the middle of an editor shows the notice, and the editor comes back with
# what was typed and goes on taking keys.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# A network printer on a loopback port that reads slowly, or never.
# Writes its port number to PORTFILE.
printer() {
  local mode=$1 portfile=$2
  perl -MIO::Socket::INET -e '
    my ($mode, $portfile) = @ARGV;
    my $s = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0,
                                  ReuseAddr => 1) or die "listen: $!";
    open my $p, ">", "$portfile.tmp" or die; print $p $s->sockport; close $p;
    rename "$portfile.tmp", $portfile;
    my $c = $s->accept or exit 0;
    if ($mode eq "stall") { sleep 120; exit 0 }
    my $buf;
    while (sysread($c, $buf, 4096)) { select(undef, undef, undef, 0.01) }
  ' "$mode" "$portfile" &
  PRINTER_PID=$!
  e2e_wait_file "$portfile"
  PRINTER_URL="socket://127.0.0.1:$(cat "$portfile")"
}
stop_printer() {
  kill "$PRINTER_PID" 2>/dev/null || true
  wait "$PRINTER_PID" 2>/dev/null || true
}

# --- In an editor ------------------------------------------------------------
for sig in HUP TERM; do
  dir=$E2E_ROOT/editor-$sig
  e2e_start 80 25 "$dir"
  e2e_wait_for 'Q)  Quit'
  e2e_keys N
  e2e_wait_for 'Enter file name:'
  e2e_type 'story.txt'
  e2e_keys Enter
  e2e_wait_row 6 '= story.txt'
  # The file-name editor, left waiting for a name.
  e2e_keys N
  e2e_wait_for 'Enter file name:'
  e2e_signal "$sig"
  e2e_wait_exit
  e2e_assert_eq "SIG$sig in an editor: KOPRAN.PAR" "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 story.txt')" \
    "$(cat "$dir/KOPRAN.PAR" 2>/dev/null)"
  e2e_assert_eq "SIG$sig in an editor: the menu is gone" '' "$(e2e_capture | grep -F 'Quit')"
done

# --- During a print job, from a shell ---------------------------------------
for case in slow:TERM slow:HUP stall:TERM; do
  mode=${case%%:*}
  sig=${case#*:}
  dir=$E2E_ROOT/print-$mode-$sig
  mkdir -p "$dir"
  head -c 51200 /dev/zero >"$dir/Courier.kpf"
  # About 6 MB in lines of 60: a minute at the slow printer's pace.
  yes 'Lorem ipsum dolor sit amet, consectetur adipiscing elit sed.' | head -n 100000 >"$dir/big.txt"
  printer "$mode" "$dir/port"
  e2e_start_shell 80 25 "$dir"
  e2e_run "stty -a > before.stty; KOPRAN2_PRINTER=$PRINTER_URL \"\$KOPRAN2\" big.txt; echo \"end\"\"ed=\$?\""
  e2e_wait_for 'Q)  Quit'
  e2e_start_job
  e2e_wait_for 'Printing.... (press P to stop)'
  sleep 0.5
  e2e_signal "$sig"
  e2e_wait_for 'ended='
  e2e_wait_gone 'Q)  Quit'
  e2e_assert_eq "SIG$sig while printing to a $mode printer: KOPRAN.PAR" \
    "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 big.txt')" "$(cat "$dir/KOPRAN.PAR" 2>/dev/null)"
  e2e_run 'stty -a > after.stty; cmp -s before.stty after.stty && echo "modes-kept" || echo "modes-changed"'
  e2e_wait_for 'modes-'
  e2e_assert_contains "SIG$sig while printing to a $mode printer: terminal modes" 'modes-kept' "$(e2e_capture)"
  stop_printer
done

# --- SIGTERM while printing to the virtual printer ---------------------------
# The job stops at a page end as at P and the PDF is completed: it opens and
# has the pages printed so far. Then the settings are saved.
dir=$E2E_ROOT/print-pdf-TERM
mkdir -p "$dir"
head -c 51200 /dev/zero >"$dir/Courier.kpf"
# More lines than the 9,999 pages that a job prints: about a second of
# rendering, all of it, on a fast machine.
yes 'Lorem ipsum dolor sit amet, consectetur adipiscing elit sed.' | head -n 700000 >"$dir/big.txt"
e2e_start_shell 80 25 "$dir"
e2e_run "KOPRAN2_PRINTER=pdf:out.pdf \"\$KOPRAN2\" big.txt; echo \"end\"\"ed=\$?\""
e2e_wait_for 'Q)  Quit'
e2e_start_job
e2e_wait_for 'Printing.... (press P to stop)'
sleep 0.1
e2e_signal TERM
e2e_wait_for 'ended='
e2e_assert_eq "SIGTERM while printing to the virtual printer: KOPRAN.PAR" \
  "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 big.txt')" "$(cat "$dir/KOPRAN.PAR" 2>/dev/null)"
info=$(pdfinfo "$dir/out.pdf" 2>&1) || e2e_fail "SIGTERM while printing to the virtual printer: the PDF does not open: $info"
pages=$(printf '%s\n' "$info" | sed -n 's/^Pages: *//p')
[ -n "$pages" ] && [ "$pages" -ge 1 ] && [ "$pages" -lt 9999 ] ||
  e2e_fail "SIGTERM while printing to the virtual printer: expected the pages printed so far, got '$pages' of 9999"

# --- Resized below 80x24 and back in the middle of an editor ----------------
dir=$E2E_ROOT/resize
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_keys N
e2e_wait_for 'Enter file name:'
e2e_type 'ab'
e2e_wait_for 'Enter file name: ab'
e2e_resize 70 20
e2e_wait_for 'at least 80x24'
e2e_assert_eq 'no editor on a small terminal' '' "$(e2e_capture | grep -F 'Enter file name')"
bells=$(e2e_bells)
e2e_type 'z'   # refused while the notice shows
e2e_wait_bells $((bells + 1))
e2e_resize 80 25
e2e_wait_for 'Enter file name: ab'
e2e_wait_gone 'at least 80x24'
e2e_type 'c.txt'
e2e_wait_for 'Enter file name: abc.txt'
e2e_keys Enter
e2e_wait_row 6 '= abc.txt'
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'KOPRAN.PAR after resizing in an editor' "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 abc.txt')" \
  "$(cat "$dir/KOPRAN.PAR")"

e2e_pass
