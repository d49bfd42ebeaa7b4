#include "browse/modern_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "browse/erase.h"
#include "browse/info.h"
#include "browse/search.h"
#include "browse/shell.h"
#include "browse/sort.h"
#include "browse/view.h"
#include "catalog/facts.h"
#include "catalog_dialogs/dialogs.h"
#include "cp437/cp437.h"
#include "cp437/text.h"
#include "diskread/volume.h"
#include "dos/heap.h"
#include "levels/columns.h"
#include "levels/level.h"
#include "print/dialog.h"
#include "run/kivol.h"
#include "term/layers.h"
#include "ui/editline.h"
#include "ui/field.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

constexpr int kDeepest = 32;      // levels within levels
constexpr int kPanelCells = 50;   // the info box's width, as on the classic screen
constexpr int kLeastList = 30;    // the list beside the info box never narrower
constexpr size_t kLongestComment = 4096;  // a comment of a catalog that keeps facts, in characters

const char* const kKeyRow =
    "  / filter  <ENTER> open  F find-list  \xE2\x86\x91\xE2\x86\x93 PgUp PgDn Home End  <ESC> back";

// Box drawing in the cells beneath.
const std::string kH = "\xE2\x94\x80", kV = "\xE2\x94\x82", kTL = "\xE2\x94\x8C", kTR = "\xE2\x94\x90",
                  kBL = "\xE2\x94\x94", kBR = "\xE2\x94\x98", kLT = "\xE2\x94\x9C", kRT = "\xE2\x94\xA4";

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Where a level is drawn in the terminal's cells.
struct Frame {
  int top, captions, first, rows, bottom;  // terminal rows
  int width;                               // the list's cells, from column 1
  int panel;                               // the info box's first column, 0 for none
};

Frame FrameOf(const Screen& s, bool info) {
  Frame f{};
  f.top = BodyTop(s);
  f.captions = f.top + 1;
  f.first = f.top + 2;
  f.bottom = BodyBottom(s);
  f.rows = std::max(1, f.bottom - f.first);
  f.width = s.cols;
  f.panel = 0;
  if (info) {
    f.width = std::max(kLeastList, s.cols - kPanelCells);
    f.panel = f.width + 1;
  }
  return f;
}

// Puts text in a column of cells: cut at a character's edge, padded, to the
// right when asked.
void PutColumn(Screen& s, int row, int col, int width, int attr, const std::string& text, bool right) {
  if (width <= 0) return;
  const std::string shown = FitCells(text, width);
  const int cells = TextCells(shown);
  BlankUnder(s, row, col, col + width - 1, attr);
  PutUnder(s, row, right ? col + width - cells : col, attr, shown, width);
}

struct Level {
  Kivol& k;
  EntryList& list;
  LevelKind kind;
  std::string title;
  LevelView view;
  FilterIndex index;
  RealPaths paths;
  // A catalog that keeps facts: real names as the media have them, times,
  // comments of any character.
  bool facts;

  Level(Kivol& kv, EntryList& l, LevelKind kd, std::string t)
      : k(kv), list(l), kind(kd), title(std::move(t)), paths(kv.cat), facts(CatalogKeepsFacts(kv)) {
    view.list = &list;
    index.unicode = facts;
  }
  FieldChars Chars() const { return facts ? FieldChars::Unicode : FieldChars::Cp437; }
  int Rows() const { return FrameOf(k.term.scr, k.view.InfoShown).rows; }
  bool Places() const { return kind == LevelKind::AllFiles || kind == LevelKind::Found; }
};

std::string TitleOf(const Level& L) {
  std::string t = L.title;
  if (t.empty()) {
    switch (L.kind) {
      case LevelKind::AllFiles: t = "All files"; break;
      case LevelKind::Volumes: t = "Volumes"; break;
      case LevelKind::Found: t = "Found"; break;
      case LevelKind::Directory: t = "Directory"; break;
    }
  }
  return t;
}

void DrawPanel(Level& L, const Frame& f) {
  Kivol& k = L.k;
  Screen& s = k.term.scr;
  const int win = WindowAttr(k);
  const int col = f.panel, width = s.cols - f.panel + 1;
  if (width < 10) return;
  const int inner = width - 2;
  const CatEntryPtr e = CurrentEntry(L.view);
  int row = f.top;
  auto line = [&](const std::string& left, const std::string& fill, const std::string& right) {
    PutUnder(s, row, col, win, left + Repeat(fill, inner) + right, width);
  };
  line(kTL, kH, kTR);
  PutUnder(s, row, col + 2, win, std::string(" Info "), inner - 2);
  EntryTexts t;
  if (e) t = TextsOf(k.cat, L.paths, e);
  const std::pair<const char*, std::string*> rows[] = {
      {" Name  : ", &t.name}, {" Volume: ", &t.volume}, {" Path  : ", &t.path},
      {" Size  : ", &t.size}, {" Date  : ", &t.date}};
  for (const auto& [label, value] : rows) {
    if (++row >= f.bottom) return;
    line(kV, " ", kV);
    PutUnder(s, row, col + 1, win, std::string(label), inner);
    PutColumn(s, row, col + 10, inner - 9, win, *value, false);
  }
  if (++row >= f.bottom) return;
  line(kLT, kH, kRT);
  PutUnder(s, row, col + 2, win, std::string(" Comments "), inner - 2);
  // The comment over as many rows as it needs, broken at a character's edge.
  std::string comment = e ? CommentUtf8(k.cat, e) : std::string();
  const int fieldAttr = EditFieldAttr(k);
  for (int n = 0; n < 2 || !comment.empty(); ++n) {
    if (++row >= f.bottom) return;
    line(kV, " ", kV);
    const std::string piece = FitCells(comment, inner - 2);
    PutColumn(s, row, col + 2, inner - 2, fieldAttr, piece, false);
    comment.erase(0, piece.size());
    if (piece.empty()) comment.clear();
  }
  if (++row > f.bottom) return;
  line(kBL, kH, kBR);
}

// The whole level in the cells beneath: frame, captions, the page of
// entries with the current one highlighted, the position, the info box.
void DrawLevel(Level& L) {
  Kivol& k = L.k;
  Screen& s = k.term.scr;
  const Frame f = FrameOf(s, k.view.InfoShown);
  SettleCursor(L.view, f.rows);
  const int win = WindowAttr(k), sel = SelectAttr(k), scr = ScreenAttr(k);
  for (int r = f.top; r <= f.bottom; ++r) BlankUnder(s, r, 1, s.cols, scr);
  const int w = f.width, inner = w - 2;
  PutUnder(s, f.top, 1, win, kTL + Repeat(kH, inner) + kTR, w);
  PutUnder(s, f.top, 3, win, " " + FitCells(TitleOf(L), inner - 4) + " ", inner - 2);

  const std::vector<Column> cols = LayoutColumns(inner, L.Places(), L.facts);
  auto frameRow = [&](int row, int attr) {
    PutUnder(s, row, 1, win, kV, 1);
    BlankUnder(s, row, 2, w - 1, attr);
    PutUnder(s, row, w, win, kV, 1);
  };
  frameRow(f.captions, win);
  for (const Column& c : cols)
    PutColumn(s, f.captions, 2 + c.col, c.width, win, ColumnCaption(c.kind), c.right);

  const int n = ShownCount(L.view);
  for (int i = 0; i < f.rows; ++i) {
    const int row = f.first + i, index = L.view.top + i;
    const int attr = index == L.view.cursor ? sel : win;
    frameRow(row, index < n ? attr : win);
    if (index >= n) continue;
    const EntryTexts t = TextsOf(k.cat, L.paths, EntryAt(L.view, index));
    for (const Column& c : cols) PutColumn(s, row, 2 + c.col, c.width, attr, TextOf(t, c.kind), c.right);
  }
  PutUnder(s, f.bottom, 1, win, kBL + Repeat(kH, inner) + kBR, w);
  std::string where = " " + std::to_string(L.view.cursor + 1) + "/" + std::to_string(n) + " ";
  if (n == 0) where = " 0/0 ";
  if (L.view.filtered) where = " /" + L.view.filter + " " + where.substr(1);
  const std::string shown = FitCells(where, inner - 2);
  PutUnder(s, f.bottom, w - 1 - TextCells(shown), win, shown, inner);
  if (f.panel) DrawPanel(L, f);
}

// The rows of the 80 x 25 cells a level shows: the count and memory at the
// top, the menus and keys at the bottom; the rest lets the level show.
void DrawCount(Level& L) {
  Kivol& k = L.k;
  k.ui.CurrentAttr = ScreenAttr(k);
  std::string count = "     Entries: " + std::to_string(L.list.Count());
  if (L.view.filtered) count += "   shown: " + std::to_string(ShownCount(L.view));
  FastWrite(k, 1, 1, k.ui.CurrentAttr, PadRight(count, 59));
}

void DrawRows(Level& L) {
  Kivol& k = L.k;
  SeeThroughRows(k.term.scr, 3, 22);
  DrawCount(L);
  ShowMemFree(k);
  WriteMenuLine(k, 1, 23, kViewMenuLine1);
  WriteMenuLine(k, 1, 24, kViewMenuLine2);
  WriteMenuLine(k, 67, 24, "<ESC> to exit");
  WriteKeyRow(k, kKeyRow);
}

bool ListFits(const Kivol& k, int n) { return MemAvail(k.heap) > 4 * static_cast<int64_t>(n) + 3; }

// A list lives as long as its level; the budget gets its bytes back however
// the level ends.
struct ListHold {
  Kivol& k;
  EntryList& list;
  ~ListHold() { FreeEntryList(k.heap, list); }
};

// The place of a directory node, for a level's frame.
std::string PlaceTitle(Level& L, CatEntryPtr node) {
  std::string volume, path;
  PlaceOf(L.k.cat, L.paths, node, volume, path);
  return volume + ":" + path;
}

// A nested level on the entries of node, the cursor on position start.
void OpenNode(Level& L, CatEntryPtr node, LevelKind kind, int start) {
  Kivol& k = L.k;
  if (k.view.ModernDepth >= kDeepest) return;
  if (!ListFits(k, CountChildren(node))) {
    TooLittleMemory(k);
    return;
  }
  EntryList nested = BuildChildList(k.heap, node);
  ListHold hold{k, nested};
  ModernLevel(k, nested, kind, start, kind == LevelKind::Volumes ? std::string() : PlaceTitle(L, node));
}

void DisplayDir(Level& L, CatEntryPtr entry) {
  CatEntryPtr node;
  const Opens opens = NodeToOpen(L.k, entry, node);
  if (opens == Opens::Missing) ShowMessage(L.k, "I DON'T SEE ANY FILES HERE ...");
  if (opens == Opens::Node) OpenNode(L, node, LevelKind::Directory, 1);
}

// ENTER on what a Find found: its directory, the cursor on it.
void GoTo(Level& L, CatEntryPtr entry) {
  if (entry->Attr & kAttrVolume) {
    DisplayDir(L, entry);
    return;
  }
  const CatEntryPtr node = entry->Parent;
  if (!node) return;
  int pos = 1;
  for (CatEntryPtr c = node->FirstChild; c && c != entry; c = c->Next) ++pos;
  OpenNode(L, node, LevelKind::Directory, pos);
}

void Filter(Level& L) {
  Kivol& k = L.k;
  WriteMenuLine(k, 1, 23, "  type to filter the list by name   <ENTER> keep   <ESC> clear");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 1, 24, "  /");
  FieldSpec spec;
  spec.chars = L.Chars();
  spec.maxChars = 80;
  spec.place = [] { return FieldPlace{false, 24, 4, 76}; };
  spec.changed = [&](const std::u32string& t) {
    ApplyFilter(L.view, L.index, k.cat, Utf8Of(t), L.Rows());
    DrawLevel(L);
    DrawCount(L);
  };
  // The names gathered now, so that each key typed is a search alone.
  MakeFilterIndex(L.index, k.cat, L.list);
  std::u32string text = FromUtf8(L.view.filter);
  if (EditField(k, text, spec) == Key::Esc || text.empty()) ClearFilter(L.view, L.Rows());
}

// The comment of the current entry edited in the info box; PgUp and PgDn
// store it and go on with the entry before or after.
void EditComment(Level& L) {
  Kivol& k = L.k;
  CatEntryPtr entry = CurrentEntry(L.view);
  if (!entry) return;
  if (!entry->Comment && MemAvail(k.heap) <= kCommentBytes) {
    TooLittleMemory(k);
    return;
  }
  k.view.InfoShown = true;
  for (;;) {
    k.cat.CatalogChanged = true;
    DrawLevel(L);
    std::u32string text = FromUtf8(CommentUtf8(k.cat, entry));
    FieldSpec spec;
    spec.chars = L.Chars();
    // A text catalog keeps 80 characters of code page 437; a catalog that
    // keeps facts the comment in full.
    spec.maxChars = L.facts ? kLongestComment : 80;
    spec.attr = EditFieldAttr(k);
    spec.pageKeysEnd = true;
    // The first comment row of the info box, wherever the size puts it.
    spec.place = [&k] {
      const Frame f = FrameOf(k.term.scr, true);
      return FieldPlace{true, f.top + 7, f.panel + 2, k.term.scr.cols - f.panel - 3};
    };
    const int key = EditField(k, text, spec);
    if (key != Key::Esc) {
      NoteChanged(k.cat, entry);
      if (text.empty()) {
        ClearComment(k.heap, *entry);
      } else {
        ShowMemFree(k);
        if (!entry->Comment && MemAvail(k.heap) <= kCommentBytes) {
          TooLittleMemory(k);
          return;
        }
        if (L.facts) {
          // The tree keeps its code page rendering, the facts the comment itself.
          const std::string utf8 = Utf8Of(text);
          SetComment(k.heap, *entry, CommentRendering(utf8));
          FactsFor(entry).comment = utf8;
        } else {
          SetComment(k.heap, *entry, Cp437Of(text));
        }
      }
    }
    if (key != 1 && key != 2) return;
    MoveCursor(L.view, key == 1 ? LevelMove::Up : LevelMove::Down, L.Rows());
    entry = CurrentEntry(L.view);
    if (!entry) return;
  }
}

void WaitForEsc(Kivol& k) { ReadChoice(k, ""); }

void NotFound(Kivol& k, const std::string& message) {
  WriteMenuLine(k, 1, 23, message + " not found.");
  WriteMenuLine(k, 54, 24, "press <ESC> to continue");
  FlushKeyboard(k.term);
  WaitForEsc(k);
}

// F: the kind and text asked as the classic Find asks them, then a level of
// every entry of this level that matches.
void FindList(Level& L) {
  Kivol& k = L.k;
  BrowseState& v = k.view;
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 1, 23, "search Filenames Comments or Size : ");
  const unsigned char key = ReadChoice(k, "FCS");
  if (key == Key::Esc) return;
  std::string text;
  if (key == 'F' || key == 'C') {
    WriteMenuLine(k, 1, 24, "enter search string: ");
    // The characters the catalog holds; the 8.3 names and the comments of
    // the tree are searched for the text as the code page has it.
    FieldSpec spec;
    spec.chars = L.Chars();
    spec.maxChars = 39;
    spec.place = [] { return FieldPlace{false, 24, 22, 40}; };
    std::u32string typed;
    if (EditField(k, typed, spec) == Key::Esc) return;
    // A character the code page lacks stands as DEL, which no name holds
    // and which is no wildcard: such a text finds no 8.3 name.
    std::string shortText;
    for (char32_t c : typed) {
      const int b = UnicodeToCp437(c);
      shortText.push_back(static_cast<char>(b < 0 ? 0x7F : b));
    }
    v.SearchText = UpperCase(shortText);
    v.SearchReal = Utf8Of(typed);
  } else {
    WriteMenuLine(k, 1, 24, "enter Free Space required: ");
    EditLine(k, text, 10);
    if (EditExitKey(k) == Key::Esc) return;
    v.FreeSpaceText = text;
    if (!ParseFreeSpace(text, v.FreeSpaceWanted)) {
      v.FreeSpaceWanted = 0;
      v.SearchKind = 0;
      WriteMenuLine(k, 1, 23, "Invalid free space entry");
      WriteMenuLine(k, 1, 24, "");
      WriteMenuLine(k, 55, 24, "press <ESC> to continue");
      WaitForEsc(k);
      return;
    }
    v.SearchText = v.FreeSpaceText;
  }
  v.SearchKind = static_cast<char>(key);
  if (!ListFits(k, L.list.Count())) {
    TooLittleMemory(k);
    return;
  }
  WriteMenuLine(k, 1, 23, std::string(key == 'F' ? "searching filenames for: " : key == 'S' ? "searching for free space above: " : "searching comments for: ") + v.SearchText);
  WriteMenuLine(k, 1, 24, "");
  PresentNow(k.term);
  EntryList found = FoundEntries(k, L.list, static_cast<char>(key), L.facts);
  ListHold hold{k, found};
  if (found.Count() == 0) {
    std::string message = v.SearchText;
    if (key == 'S') {
      char amount[400];
      std::snprintf(amount, sizeof amount, "%8.0f", v.FreeSpaceWanted);
      message = std::string("Entry with greater than ") + amount + " bytes free ";
    }
    NotFound(k, message);
    return;
  }
  if (k.view.ModernDepth >= kDeepest) return;
  ModernLevel(k, found, LevelKind::Found, 1, "Found: " + (key == 'S' ? v.SearchText : v.SearchReal));
}

// The shown entries as a list of their own (what Print prints of a
// filtered level).
EntryList ShownList(Kivol& k, const LevelView& v) {
  EntryList l;
  for (int i = 0; i < ShownCount(v); ++i) l.entries.push_back(EntryAt(v, i));
  l.charged = 2 + 4 * static_cast<int64_t>(l.entries.size());
  HeapTake(k.heap, l.charged);
  return l;
}

}  // namespace

namespace {

// The test a Find of kind makes of each entry: the classic one, and for
// names also the real name, case-blind: both folded, in the code page where
// the catalog keeps real names in the tree, else in UTF-8, a "?" standing
// for one character of it. The texts are the Find's as it was asked.
struct FindTest {
  Kivol& k;
  const char kind;
  const bool facts;
  const std::string text;  // the 8.3 names' text (the free space's for S)
  const SearchMask mask{text};
  const std::string folded;  // in the code page
  const SearchMask realMask{folded};
  const std::string foldedReal;  // in UTF-8, where the catalog keeps facts
  const std::u32string wideText = FromUtf8(foldedReal);
  const RealNameMask wideMask{wideText};

  FindTest(Kivol& kv, char kd, bool f)
      : k(kv), kind(kd), facts(f), text(kv.view.SearchText), folded(f ? std::string() : FoldedCp437(text)),
        foldedReal(f ? FoldUtf8(kv.view.SearchReal) : std::string()) {}

  static std::string FoldedCp437(std::string_view s) {
    std::string out;
    for (char c : s) out.push_back(static_cast<char>(FoldByte(static_cast<uint8_t>(c))));
    return out;
  }

  bool Matches(CatEntryPtr p) const {
    const CatEntry& e = *p;
    if (EntryMatches(e, kind, mask, k.view.FreeSpaceWanted)) return true;
    if (kind == 'F' && !IsMarkedDeleted(e)) {
      if (facts) return wideMask.Matches(FromUtf8(FoldUtf8(RealNameOf(k.cat, p))));
      if (e.Comment && LooksLikeRealName(e.Comment->sv(), e.Name.sv()))
        return realMask.Matches(FoldedCp437(e.Comment->sv()));
    }
    // A comment the catalog keeps in full is searched in full, case-blind,
    // for the text as typed.
    if (kind == 'C' && facts && !foldedReal.empty() && e.Comment)
      return FoldUtf8(CommentUtf8(k.cat, p)).find(foldedReal) != std::string::npos;
    return false;
  }
};

}  // namespace

EntryList FoundEntries(Kivol& k, const EntryList& list, char kind, bool facts) {
  const FindTest test(k, kind, facts);
  EntryList out;
  for (CatEntryPtr p : list.entries)
    if (test.Matches(p)) out.entries.push_back(p);
  out.charged = 2 + 4 * static_cast<int64_t>(out.entries.size());
  HeapTake(k.heap, out.charged);
  return out;
}

void ModernLevel(Kivol& k, EntryList& list, LevelKind kind, int start, std::string title) {
  Level L(k, list, kind, std::move(title));
  ++k.view.ModernDepth;
  // The keys row names the View's keys while a level shows; the View ended,
  // the row is the screen's again as it was.
  struct Depth {
    Screen& s;
    int& n;
    Cell keysRow[kScreenCols];
    Depth(Screen& scr, int& depth) : s(scr), n(depth) {
      if (n == 1) std::copy(std::begin(s.cells[kScreenRows - 1]), std::end(s.cells[kScreenRows - 1]), keysRow);
    }
    ~Depth() {
      if (n == 1) std::copy(std::begin(keysRow), std::end(keysRow), s.cells[kScreenRows - 1]);
      --n;
    }
  } depth{k.term.scr, k.view.ModernDepth};
  RedrawHook redraw(k.term, [&L] { DrawLevel(L); });
  CursorToPosition(L.view, start, L.Rows());
  for (;;) {
    DrawRows(L);
    DrawLevel(L);
    const int rows = L.Rows();
    CatEntryPtr current = CurrentEntry(L.view);
    uint8_t key = ReadKey(k.term);
    if (key == 0) {
      const uint8_t scan = ReadKey(k.term);
      switch (scan) {
        case Key::Up: MoveCursor(L.view, LevelMove::Up, rows); break;
        case Key::Down: MoveCursor(L.view, LevelMove::Down, rows); break;
        case Key::PgUp: MoveCursor(L.view, LevelMove::PageUp, rows); break;
        case Key::PgDn: MoveCursor(L.view, LevelMove::PageDown, rows); break;
        case Key::Home: MoveCursor(L.view, LevelMove::Home, rows); break;
        case Key::End: MoveCursor(L.view, LevelMove::End, rows); break;
        case Key::F9: case Key::Left: if (current) CopyComment(k, current); break;
        case Key::F10: case Key::Right: if (current) PasteComment(k, current); break;
        default: break;
      }
      continue;
    }
    key = UpKey(key);
    if (key == Key::Esc) {
      if (!L.view.filtered) break;
      ClearFilter(L.view, rows);
      continue;
    }
    switch (key) {
      case 'I': k.view.InfoShown = !k.view.InfoShown; break;
      case 'C': EditComment(L); break;
      case 'D': if (current) DisplayDir(L, current); break;
      case Key::Enter:
        if (!current) break;
        if (kind == LevelKind::Found) GoTo(L, current);
        else DisplayDir(L, current);
        break;
      case 'F': FindList(L); break;
      case 'N':
        if (current || ShownCount(L.view) == 0) {
          // Next-find goes on as Find matched, real names too.
          const FindTest test(k, k.view.SearchKind, L.facts);
          const int pos = SearchList(k, list, current ? PositionAt(L.view, L.view.cursor) : 0, k.view.SearchKind,
                                     [&test](CatEntryPtr e) { return test.Matches(e); });
          CursorToPosition(L.view, std::max(pos, 1), rows);
        }
        break;
      case 'P':
        if (!KeyPressed(k.term)) {
          if (!L.view.filtered) {
            PrintDialog(k, list, 40, 15);
          } else if (ListFits(k, ShownCount(L.view))) {
            EntryList shown = ShownList(k, L.view);
            ListHold hold{k, shown};
            PrintDialog(k, shown, 40, 15);
          }
        }
        break;
      case 'O': RunShell(k); break;
      case 'E': if (current) EraseEntry(k, current); break;
      case 'S': {
        SortDialog(k, list);
        // The order changed under the filter's index: made again, the filter kept.
        L.index = FilterIndex{};
        if (L.view.filtered) {
          const std::string text = L.view.filter;
          L.view.filtered = false;
          L.view.shown.clear();
          ApplyFilter(L.view, L.index, k.cat, text, rows);
        }
        break;
      }
      case 'W': WriteCatalogDialog(k, 32, 15); break;
      case 'V':
        if (k.view.ModernDepth < kDeepest) OpenNode(L, k.cat.Root, LevelKind::Volumes, 1);
        break;
      case ',': case '<': if (current) CopyComment(k, current); break;
      case '.': case '>': if (current) PasteComment(k, current); break;
      case '/': Filter(L); break;
      default: break;
    }
  }
}
