# The text-layout line and its screen in a real terminal: L opens it, each
# line is edited by its hot key or by Enter, Esc goes back, and the menu's
# line shows the settings in short; a job then prints a paragraph wrapped at
# the margin, and KOPRAN.PAR's line stays as it was.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

NORMAL='fg=15 bg=4 bold=0'   # white on blue
REVERSE='fg=4 bg=7 bold=0'   # blue on light grey
DEFAULT_PAR='0 1 10 0 1 9999 1 3 57 0 39 0 none'

dir=$E2E_ROOT/work
mkdir -p "$dir"
printf '%s' "$DEFAULT_PAR" > "$dir/KOPRAN.PAR"
for _ in $(seq 40); do printf 'word '; done > "$dir/long.txt"
echo >> "$dir/long.txt"
export KOPRAN2_PRINTER=file:$dir/cap.prn
e2e_start 80 25 "$dir" long.txt
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'layout line on row 23' 'L)  Text layout          = cut, tab 8 blanks' "$(e2e_row 23)"
e2e_assert_eq 'layout line in the normal colours' "$NORMAL" "$(e2e_cell_style 15 23)"

# L: the screen of its own, the first line highlighted.
e2e_keys L
e2e_wait_row 6 'W)  Long lines           = cut at the right edge'
e2e_assert_contains 'title' 'KOPRAN2' "$(e2e_row 2)"
e2e_assert_contains 'tabs line' 'T)  Tabs                 = eight blanks' "$(e2e_row 7)"
e2e_assert_contains 'header line' 'H)  Header               = none' "$(e2e_row 8)"
e2e_assert_contains 'form feed line' 'F)  Form feeds           = printed as a blank' "$(e2e_row 9)"
e2e_assert_contains 'right margin line' "R)  Right margin         = the page's edge, 20.8 cm (8.2\")" "$(e2e_row 10)"
e2e_assert_contains 'orientation line' 'O)  Orientation          = portrait' "$(e2e_row 11)"
e2e_assert_contains 'pages a sheet line' 'P)  Pages a sheet        = one' "$(e2e_row 12)"
e2e_assert_contains 'back line' 'M)  Back to the main menu' "$(e2e_row 13)"
e2e_wait_style 15 6 "$REVERSE"

# W, Y: wrapped.
e2e_keys W
e2e_wait_row 24 'Wrap long lines at the last blank that fits? (Y/N)'
e2e_keys Y
e2e_wait_row 6 'W)  Long lines           = wrapped at the last blank that fits'
e2e_wait_gone 'Wrap long lines at'

# Down, Enter: the tab stops, a refused 1 rings the bell and asks again.
e2e_keys Down
e2e_wait_style 15 7 "$REVERSE"
e2e_assert_eq 'first line after Down' "$NORMAL" "$(e2e_cell_style 15 6)"
e2e_keys Enter
e2e_wait_row 24 'Tab stops every how many columns'
e2e_type 1
e2e_keys Enter
e2e_wait_bells 1
e2e_wait_row 24 'Tab stops every how many columns (2 to 16, or 0 for eight blanks)?'
e2e_type 4
e2e_keys Enter
e2e_wait_row 7 'T)  Tabs                 = stops every 4 columns'

# R: the arrows move the margin a column at a time, shown in cm and inches.
e2e_keys r
e2e_wait_row 24 'Current right margin is  20.8 cm (8.2") -- the page'"'"'s edge'
e2e_keys Left
e2e_wait_row 24 'Current right margin is  20.6 cm (8.1") -- column 85'
e2e_keys Enter
e2e_wait_row 10 'R)  Right margin         = column 85, 20.6 cm (8.1")'

# H, then Esc keeps it off.
e2e_keys H
e2e_wait_row 24 'Print a header'
e2e_keys Escape
e2e_wait_gone 'Print a header'
e2e_assert_contains 'header still off' 'H)  Header               = none' "$(e2e_row 8)"

# Esc: back to the menu, on the layout line, which shows the settings.
e2e_keys Escape
e2e_wait_for 'Q)  Quit'
e2e_wait_row 23 'L)  Text layout          = wrap, tabs 4, right 85'
e2e_wait_style 15 23 "$REVERSE"
e2e_assert_contains 'quit line stays on row 22' 'Q)  Quit' "$(e2e_row 22)"
e2e_keys Up
e2e_wait_style 15 22 "$REVERSE"

# P: the paragraph wrapped at 85 columns, seventeen words a line less the
# blank at the break; the line left after the job says so.
e2e_start_job
e2e_wait_row 24 '1 line was wrapped.'
lines=$(python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
text = data[data.rindex(b"\x1b&l"):].split(b"P", 1)[1]
print("|".join(l.decode() for l in text.split(b"\r\n")))' "$dir/cap.prn")
words17=$(printf 'word %.0s' $(seq 16))word
e2e_assert_eq 'wrapped lines' "|          $words17|          $words17|          word word word word word word |          "$'\f' "${lines#|}"

e2e_keys Q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
# The twelve numbers as ever, and the layout chosen on the screen in the
# second line.
e2e_assert_eq "KOPRAN.PAR" "${DEFAULT_PAR% none} long.txt"$'\n'"long-lines=wrap tabs=4 right=85" "$(cat "$dir/KOPRAN.PAR")"
e2e_pass 'text layout screen'
