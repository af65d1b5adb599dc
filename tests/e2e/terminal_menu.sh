# The menu screen in a real terminal: layout on 25 and 24 rows, the colours
# of the highlight, moving it, the bell, quitting with Q and with SIGTERM, and
# a terminal that is too small.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

NORMAL='fg=15 bg=4 bold=0'   # white on blue
REVERSE='fg=4 bg=7 bold=0'   # blue on light grey
DEFAULT_PAR='0 1 10 0 1 9999 1 3 57 0 39 0 none'

# --- 80x25: the whole screen, from row 1 -------------------------------------
dir=$E2E_ROOT/quit
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'title on row 2' 'KOPRAN2' "$(e2e_row 2)"
e2e_assert_contains 'file name line on row 6' 'N)  File name' "$(e2e_row 6)"
e2e_assert_contains 'quit line on row 22' 'Q)  Quit' "$(e2e_row 22)"
e2e_assert_eq 'row 1 is blank' '' "$(e2e_row 1 | tr -d ' ')"

# The file name line is highlighted, the font line is not.
e2e_wait_style 15 6 "$REVERSE"
e2e_assert_eq 'font line in the normal colours' "$NORMAL" "$(e2e_cell_style 15 7)"
e2e_assert_eq 'title box in the reverse colours' "$REVERSE" "$(e2e_cell_style 22 2)"

# Down and Up move the highlight; Up on the first line goes to Quit.
e2e_keys Down
e2e_wait_style 15 7 "$REVERSE"
e2e_assert_eq 'file name line after Down' "$NORMAL" "$(e2e_cell_style 15 6)"
e2e_keys Up
e2e_wait_style 15 6 "$REVERSE"
e2e_assert_eq 'font line after Up' "$NORMAL" "$(e2e_cell_style 15 7)"
e2e_keys Up
e2e_wait_style 15 22 "$REVERSE"
e2e_assert_eq 'file name line after wrapping' "$NORMAL" "$(e2e_cell_style 15 6)"
e2e_keys Down
e2e_wait_style 15 6 "$REVERSE"

# An unknown key rings the terminal's bell once and changes nothing.
e2e_assert_eq 'no bell yet' 0 "$(e2e_bells)"
before=$(e2e_capture)
e2e_keys x
e2e_wait_bells 1
e2e_assert_eq 'screen after x' "$before" "$(e2e_capture)"

# Q ends the program and writes the default settings.
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'exit status after Q' 0 "$E2E_EXIT_STATUS"
[ -f "$dir/KOPRAN.PAR" ] || e2e_fail 'no KOPRAN.PAR after Q'
e2e_assert_eq 'KOPRAN.PAR after Q' "$(e2e_first_run_par "$DEFAULT_PAR")" "$(cat "$dir/KOPRAN.PAR")"
e2e_assert_eq 'KOPRAN.PAR first line size' 34 "$(head -n 1 "$dir/KOPRAN.PAR" | tr -d '\n' | wc -c)"
e2e_assert_eq 'KOPRAN.PAR size' $((34 + 1 + ${#E2E_FIRST_RUN_LAYOUT} + 1)) "$(stat -c %s "$dir/KOPRAN.PAR")"

# --- 80x24: model row 1 is left out, so the title is on the top row ---------
dir=$E2E_ROOT/rows24
e2e_start 80 24 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'title on the top row' 'KOPRAN2' "$(e2e_row 1)"
e2e_assert_contains 'file name line on row 5' 'N)  File name' "$(e2e_row 5)"
e2e_assert_contains 'quit line on row 21' 'Q)  Quit' "$(e2e_row 21)"
e2e_wait_style 15 5 "$REVERSE"
e2e_keys Up
e2e_wait_style 15 21 "$REVERSE"
e2e_keys Enter
e2e_wait_exit
e2e_assert_eq 'exit status after Enter on Quit' 0 "$E2E_EXIT_STATUS"
e2e_assert_eq 'KOPRAN.PAR on 24 rows' "$(e2e_first_run_par "$DEFAULT_PAR")" "$(cat "$dir/KOPRAN.PAR")"

# --- SIGTERM while the menu waits, from a shell ------------------------------
dir=$E2E_ROOT/sigterm
e2e_start_shell 80 25 "$dir"
e2e_run 'stty -a > before.stty; "$KOPRAN2"; echo "end""ed=$?"'
e2e_wait_for 'Q)  Quit'
e2e_wait_style 15 6 "$REVERSE"
e2e_signal TERM
e2e_wait_for 'ended='
e2e_wait_gone 'Q)  Quit'   # the alternate screen has been left
[ -f "$dir/KOPRAN.PAR" ] || e2e_fail 'no KOPRAN.PAR after SIGTERM'
e2e_assert_eq 'KOPRAN.PAR after SIGTERM' "$(e2e_first_run_par "$DEFAULT_PAR")" "$(cat "$dir/KOPRAN.PAR")"
# The terminal is back in the mode the shell had, and typed text echoes.
e2e_run 'stty -a > after.stty; cmp -s before.stty after.stty && echo "modes-kept" || echo "modes-changed"'
e2e_wait_for 'modes-'
e2e_assert_contains 'terminal modes after SIGTERM' 'modes-kept' "$(e2e_capture)"
e2e_type 'echo typed-$((6*7))'
e2e_wait_for 'echo typed-$((6*7))'
e2e_keys Enter
e2e_wait_for 'typed-42'

# --- SIGINT and SIGHUP end it the same way ----------------------------------
for sig in INT HUP; do
  dir=$E2E_ROOT/sig$sig
  e2e_start 80 25 "$dir"
  e2e_wait_for 'Q)  Quit'
  e2e_signal "$sig"
  e2e_wait_exit
  e2e_assert_eq "KOPRAN.PAR after SIG$sig" "$(e2e_first_run_par "$DEFAULT_PAR")" "$(cat "$dir/KOPRAN.PAR" 2>/dev/null)"
done

# --- Too small, then large enough -------------------------------------------
dir=$E2E_ROOT/small
e2e_start 70 20 "$dir"
e2e_wait_for 'at least 80x24'
e2e_assert_eq 'no menu on a small terminal' '' "$(e2e_capture | grep -F 'Quit')"
# A key typed while the notice shows is refused and does not move the menu.
e2e_keys Down
e2e_wait_bells 1
e2e_resize 80 25
e2e_wait_for 'Q)  Quit'
e2e_wait_gone 'at least 80x24'
e2e_wait_style 15 6 "$REVERSE"
e2e_assert_eq 'font line still normal after the refused Down' "$NORMAL" "$(e2e_cell_style 15 7)"
# Smaller again, and back to 24 rows.
e2e_resize 79 25
e2e_wait_for 'at least 80x24'
e2e_resize 80 24
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'title on the top row after resizing' 'KOPRAN2' "$(e2e_row 1)"
e2e_keys q
e2e_wait_exit
e2e_assert_eq 'KOPRAN.PAR after resizing' "$(e2e_first_run_par "$DEFAULT_PAR")" "$(cat "$dir/KOPRAN.PAR")"

e2e_pass
