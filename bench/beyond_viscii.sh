#!/usr/bin/env bash
# Characters beyond VISCII against the same text without them, both printed
# to a capture file in one run: Vietnamese prose (UTF-8, about 10 MB) with
# every tenth word in typographic quotes and a box-drawing tree every 40
# lines, against the same text with ASCII quotes and +-| in their place
# (goal: at most 1.25); and 1 MB of prose holding 3,000 distinct Han
# characters, each drawn and sent once, against the same text with "xx" in
# their place (goal: at most 2.0). Prints table rows.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
export KOPRAN2_FONTS=$BUILD/fonts
python3 - "$BENCH_ROOT/bench/prose/vanxuoi.txt" <<'PY'
import sys
prose = open(sys.argv[1], encoding="utf-8", errors="replace").read().split()
tree = ["├── docs", "│   ├── README.md", "│   └── hướng-dẫn.txt", "└── Makefile"]
def text(quotes, boxes, size):
    out, line, n, lines = [], [], 0, 0
    while sum(map(len, out)) < size:
        for w in prose:
            n += 1
            line.append(quotes[0] + w + quotes[1] if n % 10 == 0 else w)
            if len(line) == 12:
                out.append(" ".join(line) + "\n"); line = []; lines += 1
                if lines % 40 == 0:
                    out.extend(t.translate(boxes) + "\n" for t in tree)
            if sum(map(len, out[-1:])) and len(out) % 1000 == 0 and sum(map(len, out)) >= size: break
    return "".join(out)
ascii = str.maketrans({"├": "+", "└": "+", "─": "-", "│": "|"})
open("quotes.txt", "w", encoding="utf-8").write(text(("\u201c", "\u201d"), {}, 10 << 20))
open("plain.txt", "w", encoding="utf-8").write(text(('"', '"'), ascii, 10 << 20))
han = [chr(0x4E00 + i) for i in range(3000)]
words, out, k = prose, [], 0
while sum(map(len, out)) < (1 << 20) - 200:
    out.append(" ".join(words[(k * 12) % (len(words) - 12):][:12]) + " " + han[k % 3000] + han[(k * 7 + 1) % 3000] + "\n")
    k += 1
cjk = "".join(out)
open("han.txt", "w", encoding="utf-8").write(cjk)
xx = "".join(line[:-3] + "xx\n" if line.endswith("\n") else line for line in cjk.splitlines(True))
open("xx.txt", "w", encoding="utf-8").write(xx)
PY
job() { rm -f "cap-$1.prn"; KOPRAN2_PRINTER=file:"cap-$1.prn" "$KOPRAN2" --print "$1.txt"; }
quotes() { job quotes; }
plain() { job plain; }
han() { job han; }
xx() { job xx; }
read -r q_s p_s h_s x_s < <(bench_medians 11 quotes plain han xx)
printf '| beyond VISCII: 10 MB of prose, every tenth word in typographic quotes, box-drawing trees | %s s | %s s the same with ASCII in their place | %s |\n' \
  "$q_s" "$p_s" "$(bench_ratio "$q_s" "$p_s")"
printf '| beyond VISCII: 1 MB of prose holding 3,000 distinct Han characters | %s s | %s s the same with "xx" in their place | %s |\n' \
  "$h_s" "$x_s" "$(bench_ratio "$h_s" "$x_s")"
