"""What a level of the modern screen must show, row by row, as cells: the
reference the modern screen's end-to-end tests compare a captured screen
with. Each character takes the cells East Asian Width gives it (W and F two,
a combining mark none), as a wcwidth-aware terminal draws it.

The entries come from `kivol export --format jsonl`. A database catalog's
export gives each entry's real name, real path and time of day; a text
catalog's real names are the comments --long-names made, its paths the 8.3
paths with each directory by its real name. The columns are laid out as the
manual page says: Name, Size (14, to the right), Date (10, or 16 where
times are known), and in the all-files and Find's lists Volume (12) and
Path, each after a blank, Name taking two fifths of what Volume and Path
leave.

  modern_ref.py ENTRIES frame COLS ROWS SHOT [--title T] [--names N1,N2..] [--footer F] [--info] [--at N]
      the level's frame from row 3 of the captured screen SHOT: the all-files
      list, or only the entries of the real names given (in list order), the
      title, the text before the position in the bottom frame row and the
      position as given; with --info the list left of the info box
  modern_ref.py ENTRIES row TEXT SHOT [COL]
      one captured row against a text (from cell COL on, default 1)
Exit 0 when they agree; else the first cell that differs is printed.
"""
import argparse
import json
import sys
import unicodedata


def width(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in "WF" else 1


def cells(text):
    """Each character's cells, the right half of a double-width one as None."""
    out = []
    for ch in text:
        w = width(ch)
        if w == 0:
            continue
        out.append(ch)
        if w == 2:
            out.append(None)
    return out


def text_cells(text):
    return sum(width(ch) for ch in text)


def fit(text, cells_):
    out, used = "", 0
    for ch in text:
        w = width(ch)
        if used + w > cells_:
            break
        out, used = out + ch, used + w
    return out, used


def column(text, cells_, right=False):
    shown, used = fit(text, cells_)
    pad = " " * (cells_ - used)
    return pad + shown if right else shown + pad


def layout(inner, places, times):
    date_cells = 16 if times else 10
    date = inner >= 1 + 12 + 1 + 14 + 1 + date_cells
    size = inner >= 1 + 12 + 1 + 14
    rest = inner - (1 + (15 if size else 0) + (date_cells + 1 if date else 0))
    if places and rest >= 12 + 1 + 12 + 1 + 12:
        rest -= 14
        name = max(12, rest * 2 // 5)
        return [("name", name, False), ("size", 14, True), ("date", date_cells, False),
                ("volume", 12, False), ("path", rest - name, False)]
    cols = [("name", rest, False)]
    if size:
        cols.append(("size", 14, True))
    if date:
        cols.append(("date", date_cells, False))
    return cols


def load(path):
    entries = [json.loads(line) for line in open(path, encoding="utf-8")]
    database = any(e.get("realname") for e in entries)
    if database:
        def values(e):
            time = e.get("time")
            date = e["date"] + (" " + time[:5] if time else "") if e["kind"] != "directory" else ""
            return {"name": e["realname"], "size": "<DIR>" if e["kind"] == "directory" else str(e["size"]),
                    "date": date, "volume": e["volume"], "path": e["realpath"] or "/"}
    else:
        real_dirs = {e["name"]: e["comment"] or e["name"] for e in entries if e["kind"] == "directory"}

        def values(e):
            path = "/" + "/".join(real_dirs.get(p, p) for p in e["path"].split("\\") if p)
            return {"name": e["comment"] or e["name"], "size": "<DIR>" if e["kind"] == "directory" else str(e["size"]),
                    "date": "" if e["kind"] == "directory" else e["date"], "volume": e["volume"], "path": path}
    files = [values(e) for e in entries if e["kind"] != "volume"]
    return files, database


def frame(entries_path, cols_, rows, title, names, footer, info, at):
    files, times = load(entries_path)
    if names is not None:
        files = [f for f in files if f["name"] in names]
    # With the info box the list keeps the columns left of its 50 cells.
    list_cols = max(30, cols_ - 50) if info else cols_
    inner = list_cols - 2
    cols = layout(inner, True, times)
    top = " " + title + " "
    out = ["\u250c\u2500" + top + "\u2500" * (inner - 1 - text_cells(top)) + "\u2510"]
    captions = {"name": "Name", "size": "Size", "date": "Date", "volume": "Volume", "path": "Path"}
    out.append("\u2502" + "".join(" " + column(captions[k], w, r) for k, w, r in cols) + "\u2502")
    body = rows - 3 - 5
    for i in range(body):
        if i < len(files):
            out.append("\u2502" + "".join(" " + column(files[i][k], w, r) for k, w, r in cols) + "\u2502")
        else:
            out.append("\u2502" + " " * inner + "\u2502")
    pos = " " + (footer + " " if footer else "") + "%d/%d " % (at if files else 0, len(files))
    out.append("\u2514" + "\u2500" * (inner - 1 - text_cells(pos)) + pos + "\u2500\u2518")
    return out


def compare(expected, got_rows, first_row):
    """Cell by cell; prints the first cell that differs."""
    for n, (want, got) in enumerate(zip(expected, got_rows)):
        a, b = cells(want), cells(got.rstrip("\n"))
        b += [" "] * (len(a) - len(b))
        if a != b[:len(a)]:
            for i, (x, y) in enumerate(zip(a, b)):
                if x != y:
                    print("row %d, cell %d: want %r, got %r\n want: %s\n  got: %s"
                          % (first_row + n, i + 1, x, y, want, got.rstrip()))
                    return 1
            print("row %d differs in length" % (first_row + n))
            return 1
    if len(got_rows) < len(expected):
        print("the screen has %d rows, the reference %d" % (first_row + len(got_rows) - 1, first_row + len(expected) - 1))
        return 1
    return 0


def main():
    entries, mode = sys.argv[1], sys.argv[2]
    if mode == "frame":
        p = argparse.ArgumentParser()
        p.add_argument("cols", type=int)
        p.add_argument("rows", type=int)
        p.add_argument("shot")
        p.add_argument("--title", default="All files")
        p.add_argument("--names")
        p.add_argument("--footer", default="")
        p.add_argument("--info", action="store_true")
        p.add_argument("--at", type=int, default=1)
        a = p.parse_args(sys.argv[3:])
        got = open(a.shot, encoding="utf-8").read().split("\n")
        names = None if a.names is None else a.names.split(",")
        want = frame(entries, a.cols, a.rows, a.title, names, a.footer, a.info, a.at)
        return compare(want, got[2:2 + len(want)], 3)
    if mode == "row":
        want, got = sys.argv[3], open(sys.argv[4], encoding="utf-8").read().rstrip("\n")
        col = int(sys.argv[5]) if len(sys.argv) > 5 else 1
        if col > 1:  # the cells from col on; a right half there stands as a blank
            got_cells = cells(got)[col - 1:]
            if got_cells and got_cells[0] is None:
                got_cells[0] = " "
            got = "".join(c for c in got_cells if c is not None)
        return compare([want], [got], 0)
    print("modes: frame, row")
    return 2


if __name__ == "__main__":
    sys.exit(main())
