# A file name that VISCII cannot hold, given on the command line, in a real
# terminal: the file line shows it as itself (UTF-8, a decomposed letter
# composed, wide characters in two columns), P prints the file as --print
# does, Q keeps it in KOPRAN.PAR, and the next run without a name shows it
# again. A long one shows its start and its end with "…" between.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/work
mkdir -p "$dir"
head -c 51200 /dev/zero >"$dir/Courier.kpf"
# "Tom’s 报告 😀 – Báo.txt", its "á" decomposed as macOS writes it.
name=$(printf 'Tom\342\200\231s \346\212\245\345\221\212 \360\237\230\200 \342\200\223 Ba\314\201o.txt')
shown=$(printf 'Tom\342\200\231s \346\212\245\345\221\212 \360\237\230\200 \342\200\223 B\303\241o.txt')
printf 'Xin ch\303\240o\n' >"$dir/$name"
(cd "$dir" && KOPRAN2_PRINTER=file:ref.prn "$KOPRAN2" --print "$name" 2>/dev/null)
export KOPRAN2_PRINTER="file:$dir/menu.prn"

e2e_start 80 25 "$dir" "$name"
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'the file line shows the name' "N)  File name            = $shown" "$(e2e_row 6)"
e2e_keys p
e2e_wait_row 24 'Press any key to start printing (ESC to abort)'
e2e_keys Space
e2e_wait_file "$dir/menu.prn"
e2e_wait_row 24 ' Printed 1 page to '
e2e_keys q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
e2e_assert_eq 'print job' "$(od -An -tx1 "$dir/ref.prn")" "$(od -An -tx1 "$dir/menu.prn")"
par=$(cat "$dir/KOPRAN.PAR")
e2e_assert_contains 'the stand-in in the first line' ' Tom?s ?? ? ? Ba?o.txt' "$(head -n 1 "$dir/KOPRAN.PAR")"
e2e_assert_contains 'the name in the second line' 'file=Tom’s%20报告%20😀%20–%20Ba'"$(printf '\314\201')"'o.txt' "$par"

# The next run without a name reads it back.
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_assert_contains 'the name read back' "N)  File name            = $shown" "$(e2e_row 6)"
e2e_keys q
e2e_wait_exit
e2e_assert_eq 'KOPRAN.PAR unchanged' "$par" "$(cat "$dir/KOPRAN.PAR")"

# A long name of wide characters: its start, "…", its end, within the row.
long=$(printf '\346\226\207\344\273\266%.0s' $(seq 30))/$(printf '\346\212\245\345\221\212.txt')
mkdir -p "$dir/$(dirname "$long")"
printf 'x\n' >"$dir/$long"
e2e_start 80 25 "$dir" "$long"
e2e_wait_for 'Q)  Quit'
row=$(e2e_row 6)
# 39 columns: 9 characters of its start (a tenth would pass half of them),
# "…", and 19 columns of its end.
e2e_assert_contains 'the long name, shortened' '= 文件文件文件文件文…件文件文件/报告.txt' "$row"
e2e_assert_contains 'the next row left alone' 'F)  Font name            = Courier' "$(e2e_row 7)"
e2e_keys q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
e2e_pass
