# A first run without KOPRAN.PAR on a system whose paper is A4 (PAPERSIZE,
# as libpaper reads it): the menu shows A4 with the bottom line as far from
# the paper's end as on Letter, and Q keeps A4 in KOPRAN.PAR.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

export PAPERSIZE=a4
dir=$E2E_ROOT/first
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'paper line' '0)  Paper size           = A4 (210 x 297mm)' "$(e2e_row 18)"
e2e_assert_contains 'bottom line' '(Bottom line = 61)' "$(e2e_row 15)"
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'KOPRAN.PAR after Q' "$(e2e_first_run_par '0 1 10 0 1 9999 1 3 61 0 39 1 none')" "$(cat "$dir/KOPRAN.PAR")"

# With that file, a system paper of Letter changes nothing.
export PAPERSIZE=letter
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'paper line kept' '0)  Paper size           = A4 (210 x 297mm)' "$(e2e_row 18)"
e2e_keys Q
e2e_wait_exit
e2e_pass 'system paper'
