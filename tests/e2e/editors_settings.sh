# Settings changed through their editors in a real terminal: a Vietnamese
# file name typed in UTF-8, Pica, page numbers on, Legal paper, 3 lines per
# inch, and a left-edge change abandoned with Esc; Q then writes exactly
# those settings to KOPRAN.PAR.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

NORMAL='fg=15 bg=4 bold=0'   # white on blue
REVERSE='fg=4 bg=7 bold=0'   # blue on light grey

dir=$E2E_ROOT/work
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'

# N: a name typed in UTF-8 arrives as VISCII and is shown as typed.
e2e_keys N
e2e_wait_row 24 'Enter file name:'
e2e_type 'Kiều.txt'
e2e_wait_row 24 'Enter file name: Kiều.txt'
e2e_keys Enter
e2e_wait_row 6 'N)  File name            = Kiều.txt'
e2e_wait_gone 'Enter file name:'

# I then 0: Pica, with the left edge and the page-number column rescaled.
e2e_keys I
e2e_wait_row 24 'Enter selection:'
e2e_assert_contains 'first pitch choice' '0 = Pica (10 characters/inch)' "$(e2e_row 24)"
e2e_assert_contains 'second pitch choice' '1 = Elite (12 characters/inch)' "$(e2e_row 25)"
e2e_keys 0
e2e_wait_row 8 'I)  Pitch                = Pica (10 characters/inch)'
e2e_wait_row 9 '1)  Left edge offset     = 2.5 cm (1.0")'
e2e_assert_contains 'page-number line' '9)  Page-number position = 10.9 cm (4.3") from left edge' "$(e2e_row 17)"
e2e_wait_style 15 8 "$REVERSE"

# 1: the live display follows the arrow; Esc puts the offset back.
e2e_keys 1
e2e_wait_row 24 'Current left-edge offset is 2.5 cm (1.0")'
e2e_assert_contains 'arrow help' 'Use L/R arrow keys to change.  <Enter> to accept new value.' "$(e2e_row 25)"
e2e_keys Right
e2e_wait_row 24 'Current left-edge offset is 2.8 cm (1.1")'
e2e_keys Escape
e2e_wait_gone 'Current left-edge offset'
e2e_wait_row 9 '1)  Left edge offset     = 2.5 cm (1.0")'

# 8 then Y: page numbers on; the bottom line 57 already leaves room.
e2e_keys 8
e2e_wait_row 24 'Print page numbers? (Y/N)'
e2e_keys Y
e2e_wait_row 16 '8)  Print page numbers   = yes'

# 0 then G: Legal, the bottom line keeps its whole lines to the end.
e2e_keys 0
e2e_wait_row 24 'Select paper size:'
e2e_wait_style 2 25 "$REVERSE"
e2e_assert_eq 'A4 not highlighted' "$NORMAL" "$(e2e_cell_style 23 25)"
e2e_keys G
e2e_wait_row 18 '0)  Paper size           = Legal (8.5 x 14")'
e2e_wait_row 15 '(Bottom line = 75)'

# 2 then 3: 3 lines per inch, top and bottom lines rescaled.
e2e_keys 2
e2e_wait_row 24 'Vertical line spacing:'
e2e_assert_contains 'spacing choice 3' '3) 8 mm (3 lines/inch)' "$(e2e_row 25)"
e2e_wait_style 28 24 "$REVERSE"
e2e_keys 3
e2e_wait_row 10 '2)  Line spacing         = 8 mm (3 lines/inch)'
e2e_wait_row 14 '6)  Top margin           = 2.1 cm (0.8") (Top line = 2)'
e2e_wait_row 15 '7)  Bottom margin        = 2.1 cm (0.8") (Bottom line = 38)'

e2e_assert_eq 'no bell rang' 0 "$(e2e_bells)"
e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
[ -f "$dir/KOPRAN.PAR" ] || e2e_fail 'no KOPRAN.PAR after Q'
# The name is stored in VISCII: the letter ề is the byte 0xAB.
# A first run: the second line holds the first run's layout.
expected=$(printf '0 0 8 3 1 9999 1 2 38 1 33 2 Ki\xabu.txt\n%s\n' "$E2E_FIRST_RUN_LAYOUT" | od -An -tx1 | tr -s ' \n' ' ')
actual=$(od -An -tx1 <"$dir/KOPRAN.PAR" | tr -s ' \n' ' ')
e2e_assert_eq 'KOPRAN.PAR bytes' "$expected" "$actual"

e2e_pass
