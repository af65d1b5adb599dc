# A UTF-8 text file, chosen with --encoding first on the command line, printed
# and converted from the menu in a real terminal: the job is the same as the
# VISCII file's, and the prompt rows say how the text was read until the next
# key.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/work
mkdir -p "$dir"
head -c 51200 /dev/zero >"$dir/Courier.kpf"
# "thế giới" with typographic quotes and a club (of a card game) that VISCII
# lacks and no ASCII looks like; the same in VISCII with the look-alikes.
printf '\342\200\234th\341\272\277 gi\341\273\233i\342\200\235 \342\231\243\n' >"$dir/u.txt"
printf '"th\252 gi\276i" ?\n' >"$dir/v.txt"
(cd "$dir" && KOPRAN2_PRINTER=file:v.prn "$KOPRAN2" --print v.txt && "$KOPRAN2" --convert v.txt v.tan)
export KOPRAN2_PRINTER="file:$dir/u.prn"
# A system with no face for the characters beyond VISCII (a fontconfig that
# knows no fonts): they print as their look-alikes and "?", as the VISCII
# file has them.
printf '<?xml version="1.0"?>\n<fontconfig><cachedir>%s/fc-cache</cachedir></fontconfig>\n' "$dir" >"$dir/no-faces.conf"
export FONTCONFIG_FILE="$dir/no-faces.conf"

e2e_start 80 25 "$dir" --encoding utf-8 u.txt
e2e_wait_for 'Q)  Quit'
e2e_keys p
e2e_wait_row 24 'Press any key to start printing (ESC to abort)'
e2e_keys Space
e2e_wait_file "$dir/u.prn"
e2e_wait_row 24 ' Printed 1 page to '
e2e_wait_row 25 'printed as ASCII look-alikes.'
e2e_assert_contains 'the report after the job' '. Read as UTF-8; 1 characte' "$(e2e_row 24)"
e2e_keys Down
e2e_wait_gone 'ASCII look-alikes'
e2e_keys c
e2e_wait_row 24 'Enter TANU-format file name:'
e2e_type u.tan
e2e_keys Enter
e2e_wait_row 24 ' Converted to u.tan. Read as UTF-8; 1 character not in VISCII written as "?"'
e2e_keys q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
e2e_assert_eq 'print job' "$(od -An -tx1 "$dir/v.prn")" "$(od -An -tx1 "$dir/u.prn")"
e2e_assert_eq 'TANU file' "$(od -An -tx1 "$dir/v.tan")" "$(od -An -tx1 "$dir/u.tan")"
e2e_pass
