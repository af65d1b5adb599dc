# Printing to a capture file and converting to the TANU format through the
# real terminal, then quitting.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

dir=$E2E_ROOT/work
mkdir -p "$dir"
# A font whose glyph bytes are their own record numbers, and a short text
# with a Vietnamese letter (VISCII 0xE1, "á") and a tab.
python3 - "$dir/Courier.kpf" <<'PY'
import sys
open(sys.argv[1], "wb").write(bytes(k for k in range(256) for _ in range(200)))
PY
printf 'hello\n\tw\341\n' >"$dir/a.txt"
export KOPRAN2_PRINTER="file:$dir/cap.prn"

e2e_start 80 25 "$dir" a.txt
e2e_wait_for 'Q)  Quit'
e2e_keys p
e2e_wait_row 24 'Press any key to start printing (ESC to abort)'
e2e_keys Space
e2e_wait_file "$dir/cap.prn"
e2e_wait_gone 'Printing....'

# The convert command: name typed at the prompt.
e2e_keys c
e2e_wait_row 24 'Enter TANU-format file name:'
e2e_type out.tan
e2e_keys Enter
e2e_wait_file "$dir/out.tan"
e2e_keys q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"

# The capture: the 60,162-byte download, then the job.
size=$(stat -c %s "$dir/cap.prn")
# "á" is font code 0x8C, printed from the secondary font (SO) as 0xAC; the
# next line's offset brings the primary font back (SI).
expected_tail=$(printf '\033&l8C\033&l66P\r\n\r\n          hello\r\n                  w\016\254\r\n\017          \014' | od -An -tx1 | tr -d ' \n')
actual_tail=$(tail -c +60163 "$dir/cap.prn" | od -An -tx1 | tr -d ' \n')
e2e_assert_eq 'job after the download' "$expected_tail" "$actual_tail"
e2e_assert_eq 'download starts with a reset' '1b451b2a633046' "$(head -c 7 "$dir/cap.prn" | od -An -tx1 | tr -d ' \n')"
# The glyph of font code 65 ("A") follows its character descriptor.
glyph_a=$(python3 - "$dir/cap.prn" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"\x1b*c65E\x1b(s216W") + 6 + 7 + 16
print(data[at:at + 200] == bytes([65]) * 200)
PY
)
e2e_assert_eq 'glyph A downloaded' True "$glyph_a"
e2e_assert_eq 'capture size' $((60162 + ${#expected_tail} / 2)) "$size"

e2e_assert_eq 'TANU output' '68656c6c6f0a2020202020202020778c0a' "$(od -An -tx1 "$dir/out.tan" | tr -d ' \n')"
e2e_pass
