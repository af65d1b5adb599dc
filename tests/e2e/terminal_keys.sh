# Keys as a real terminal sends them: every cursor, function and control key,
# with and without modifiers, and typed letters that VISCII has or lacks,
# reach the menu as one key each. The menu refuses all of them with one bell,
# so a key that leaked stray bytes would ring more often, move the highlight
# or start a command.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

NORMAL='fg=15 bg=4 bold=0'
REVERSE='fg=4 bg=7 bold=0'

dir=$E2E_ROOT/keys
e2e_start 80 25 "$dir"
e2e_wait_for 'Q)  Quit'
e2e_wait_style 15 6 "$REVERSE"
menu=$(e2e_capture)

bells=0
refuse() {  # KIND KEY: the key rings once and changes nothing
  bells=$((bells + 1))
  if [ "$1" = key ]; then e2e_keys "$2"; else e2e_type "$2"; fi
  e2e_wait_bells "$bells"
}

for k in F1 F4 F5 F10 F11 F12 Home End PPage NPage IC DC Left Right BTab \
         C-Up C-Down C-Left S-F1 C-F5 M-Down Escape Tab BSpace Space C-a; do
  refuse key "$k"
done
refuse text 'ặ'   # a VISCII letter: a byte from 128 up, which the menu refuses
refuse text 'Đ'
refuse text '中'   # no VISCII byte: the terminal driver refuses it
refuse text $'\xff'

# All of that is behind us once a Down has moved the highlight one line.
# (Shift with a cursor key is the cursor key, as on the PC.)
e2e_keys S-Down
e2e_wait_style 15 7 "$REVERSE"
e2e_assert_eq 'file name line after the keys' "$NORMAL" "$(e2e_cell_style 15 6)"
e2e_assert_eq 'bells rung' "$bells" "$(e2e_bells)"
e2e_assert_eq 'prompt line' '' "$(e2e_row 24 | tr -d ' ')"
e2e_assert_eq 'second prompt line' '' "$(e2e_row 25 | tr -d ' ')"
e2e_keys Up
e2e_wait_style 15 6 "$REVERSE"
e2e_assert_eq 'screen after the refused keys' "$menu" "$(e2e_capture)"

# A function key on the About page only returns to the menu: its scan code
# is not taken as a command ("5" of "Esc [ 1 5 ~" would start an editor).
e2e_keys a
e2e_wait_for 'Press any key to return to main menu'
e2e_keys F5
e2e_wait_for 'Q)  Quit'
e2e_wait_style 15 19 "$REVERSE"
e2e_assert_eq 'first page number line after the About page' "$NORMAL" "$(e2e_cell_style 15 13)"
e2e_assert_eq 'no bell from the About page' "$bells" "$(e2e_bells)"
e2e_assert_eq 'prompt line after the About page' '' "$(e2e_row 24 | tr -d ' ')"

e2e_keys q
e2e_wait_exit
e2e_assert_eq 'exit status' 0 "$E2E_EXIT_STATUS"
e2e_pass
