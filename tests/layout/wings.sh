# The folders below the program (terminal/, port/, vprinter/, text/, paper/,
# job/) and the tools include nothing of the program's own folders, and the
# wings include one another without a circle. The print job and the printer
# (output/, printer/) include nothing of the menu (shell/, console/,
# settings_ui/) nor of the terminal: they read a job's settings and tell
# what happens through its events.
# Usage: bash wings.sh SOURCE_DIR
set -eu
cd "$1"
status=0
for wing in terminal port vprinter text paper job glyph tools sys; do
  bad=$(grep -rnE '#include "(shell|console|settings_ui|printer|output|filter)/' "$wing" || true)
  if [ -n "$bad" ]; then
    echo "$wing/ includes a folder of the program:"
    echo "$bad"
    status=1
  fi
done
for part in output printer; do
  bad=$(grep -rnE '#include "(shell|console|settings_ui|terminal)/' "$part" || true)
  if [ -n "$bad" ]; then
    echo "$part/ includes the menu or the terminal:"
    echo "$bad"
    status=1
  fi
done
# The system helpers are the lowest wing: they include nothing of the
# program's but themselves.
bad=$(grep -rnE '#include "[a-z_]+/' sys | grep -v '#include "sys/' || true)
if [ -n "$bad" ]; then
  echo "sys/ includes another folder of the program:"
  echo "$bad"
  status=1
fi
# The print job writes through sys/ and reaches the printer through the
# port's one public header, never through its destinations' interface.
bad=$(grep -rnE '#include "port/' output | grep -v '#include "port/printer_port.h"' || true)
if [ -n "$bad" ]; then
  echo "output/ includes an internal header of port/:"
  echo "$bad"
  status=1
fi
# The menu's store holds settings, not the printer's state.
bad=$(grep -nE '#include "printer/' shell/settings.h || true)
if [ -n "$bad" ]; then
  echo "shell/settings.h includes printer/:"
  echo "$bad"
  status=1
fi
# Folder-level arrows among the wings, then a depth-first search for a circle.
edges=$(for wing in terminal port vprinter text paper job glyph; do
  grep -rhoE '#include "(terminal|port|vprinter|text|paper|job|glyph)/' "$wing" | sed -E 's/#include "//; s#/##' |
    sort -u | grep -vx "$wing" | sed "s/^/$wing /" || true
done)
circle=$(printf '%s\n' "$edges" | awk '
  NF == 2 { out[$1] = out[$1] " " $2 }
  function visit(n, path,   i, k, next_) {
    if (found) return
    if (state[n] == 1) { print path " " n; found = 1; return }
    if (state[n] == 2 || found) return
    state[n] = 1
    k = split(out[n], next_, " ")
    for (i = 1; i <= k; i++) visit(next_[i], path " " n)
    state[n] = 2
  }
  END { for (n in out) if (!found) visit(n, "") }')
if [ -n "$circle" ]; then
  echo "the wings include one another in a circle:$circle"
  status=1
fi
[ $status -eq 0 ] && echo "wings: no include of the program's folders, no circle; the job includes no menu"
exit $status
