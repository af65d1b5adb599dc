# A printer that is not ready, in a real terminal: the Print line says why,
# with the bell, the menu goes on taking keys, and once the printer is back
# the next P prints the whole job.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/printer
mkdir -p "$dir/cap.prn"   # a folder where the capture file should be
head -c 51200 /dev/zero >"$dir/Courier.kpf"
printf 'first line\nsecond line\n' >"$dir/text.txt"
export KOPRAN2_PRINTER="file:$dir/cap.prn"
e2e_start 80 25 "$dir" text.txt
e2e_wait_for 'Q)  Quit'
e2e_start_job
e2e_wait_for 'P)  Print (printer not ready: is a folder)'
e2e_wait_bells 1
e2e_wait_gone 'Press any key'
# The menu goes on: the highlight moves.
e2e_keys Up
e2e_wait_style 15 20 'fg=4 bg=7 bold=0'
# The printer is back.
rmdir "$dir/cap.prn"
e2e_start_job
e2e_wait_file "$dir/cap.prn"
e2e_wait_gone 'Printing....'
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
cap=$(od -An -c "$dir/cap.prn" | tr -d ' \n')
e2e_assert_contains 'the job begins with the font download' '033E' "${cap:0:8}"
e2e_assert_contains 'the text was printed' 'secondline' "$(tr -d ' ' <"$dir/cap.prn" | tr -dc 'a-z')"
e2e_assert_eq 'the job ends with a form feed' '\f' "$(tail -c 1 "$dir/cap.prn" | od -An -c | tr -d ' ')"
e2e_assert_eq 'KOPRAN.PAR' "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 57 0 39 0 text.txt')" "$(cat "$dir/KOPRAN.PAR")"
e2e_pass
