#!/usr/bin/env bash
# The rooms of src/ and the arrows between them: for every room, the rooms
# its files include, checked against the rooms cmake/Rooms.cmake lets it use
# (and what those use in turn). Prints one line a room; an include of a room
# it may not use is printed with its file and line, and the exit code is 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
python3 - "$root" <<'PY'
import os, re, sys
root = sys.argv[1]
text = open(os.path.join(root, "cmake/Rooms.cmake")).read()
text = re.sub(r"#.*", "", text)
deps = {}
for m in re.finditer(r"kivol_room\((\w+)([^)]*)\)", text):
    name, rest = m.group(1), m.group(2)
    d = re.search(r"DEPS((?:\s+\w+)+?)(?:\s+LIBS|\s*$)", rest)
    deps[name] = d.group(1).split() if d else []
order = list(deps)
def closure(r, seen=None):
    seen = set() if seen is None else seen
    for d in deps.get(r, []):
        if d not in seen:
            seen.add(d)
            closure(d, seen)
    return seen
bad = 0
src = os.path.join(root, "src")
rooms = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
for r in rooms:
    if r not in deps:
        print(f"{r}: not a room of cmake/Rooms.cmake"); bad = 1; continue
    allowed = closure(r)
    used, wrong = set(), []
    for f in sorted(os.listdir(os.path.join(src, r))):
        path = os.path.join(src, r, f)
        for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
            m = re.match(r'\s*#\s*include\s+"([a-z0-9_]+)/', line)
            if not m or m.group(1) == r: continue
            used.add(m.group(1))
            if m.group(1) not in allowed:
                wrong.append(f"  src/{r}/{f}:{n}: includes {m.group(1)}/, a room it may not use")
    print(f"{r} (floor {order.index(r)}): uses {' '.join(sorted(used, key=order.index)) or '-'}")
    for w in wrong: print(w)
    bad |= bool(wrong)
sys.exit(bad)
PY
