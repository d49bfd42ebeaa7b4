/*
 * Draws the information box at the right of the screen, fills it from the entry at a list
 * position, and edits, copies and pastes entry comments. The box is drawn empty first and filled
 * over its frame; an entry's volume and path come from its parent's comment, split at a colon.
 * Editing happens inside a text window set on the comment field, so the full 80 by 24 window has
 * to be put back afterwards. Copy and paste share the comment buffer kept in the view state.
 */
#include "browse/info.h"

#include <cstdio>
#include <string>

#include "catalog/facts.h"
#include "run/kivol.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

constexpr int kBoxCol = 31;
constexpr int kValueCol = 41;
constexpr size_t kValueWidth = 37;  // columns 41-77; the frame stays at 80

const std::string kHLine(1, '\xC4');

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The Volume and Path values are followed by a clear to column 79.
void WriteValueRow(Kivol& k, int row, const std::string& value) {
  std::string v = Cut(value, kValueWidth);
  FastWrite(k, row, kValueCol, WindowAttr(k), v);
  SetTextWindow(k.term, 2, 1, 79, 24);
  SetTextColor(k.term, Color(k, WindowText));
  SetTextBackground(k.term, Color(k, WindowBackground));
  // Columns count from the window's left edge at 2, so this lands just behind the value: five
  // characters fill columns 41-45, and window column 45 is screen column 46. The window ends at
  // 79, which keeps the clear off the frame.
  MoveCursor(k.term, kValueCol + static_cast<int>(v.size()) - 1, row);
  ClearToEndOfLine(k.term);
  SetTextWindow(k.term, 1, 1, 80, 24);
}

std::string Fixed(double v, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.0f", width, v);
  return buf;
}

std::string DateText(int16_t word) {
  const DateParts d = SplitDate(word);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d-%2d-%4d", d.month, d.day, d.year);
  return buf;
}

// The comment field: columns 35-74 of rows 11 and 12.
void ClearCommentField(Kivol& k) {
  SetTextWindow(k.term, 35, 11, 74, 12);
  SetTextColor(k.term, Color(k, WindowText));
  SetTextBackground(k.term, Color(k, WindowBackground));
  ClearTextWindow(k.term);
}

}  // namespace

// Splits at the second colon, or at the first when there is only one, and drops that colon:
// "VOL:C:\DOS" gives "VOL:C" and "\DOS". Text without a colon is all path.
PathParts SplitPathText(std::string_view t) {
  size_t first = t.find(':');
  if (first == std::string_view::npos) return {std::string(), std::string(t)};
  size_t second = t.find(':', first + 1);
  size_t at = second != std::string_view::npos ? second : first;
  return {std::string(t.substr(0, at)), std::string(t.substr(at + 1))};
}

// Each row is 50 columns wide, 31 to 80, the same area that HideInfoBox clears.
void ShowInfoBox(Kivol& k) {
  const int w = WindowAttr(k);
  k.ui.CurrentAttr = w;
  FastWrite(k, 3, kBoxCol, w, "\xDA" + Repeat('\xC4', 48) + "\xBF");
  const char* labels[4] = {" Volume:", " Path  :", " Size  :", " Date  :"};
  for (int i = 0; i < 4; ++i)
    FastWrite(k, 4 + i, kBoxCol, w, "\xB3" + PadRight(labels[i], 48) + "\xB3");
  FastWrite(k, 8, kBoxCol, w, "\xC0" + Repeat('\xC4', 48) + "\xD9");

  // Comment panel: the caption from column 34, junctions at 33 and 76.
  FastWrite(k, 10, kBoxCol, w,
            "\xDA\xC4\xC2 Comments: " + Repeat('\xC4', 31) + "\xC2\xC4\xC4\xC4\xBF");
  for (int r = 11; r <= 12; ++r)
    FastWrite(k, r, kBoxCol, w, "\xB3\xB0\xB3" + Repeat(' ', 42) + "\xB3\xB0\xB0\xB0\xB3");
  FastWrite(k, 13, kBoxCol, w,
            "\xC0\xC4\xC1" + Repeat('\xC4', 20) + "\xC1" + Repeat('\xC4', 21) +
                "\xC1\xC4\xC4\xC4\xD9");
  k.view.InfoShown = true;
}

void HideInfoBox(Kivol& k) {
  ClearArea(k, 31, 3, 80, 13, ScreenBackground);
  k.view.InfoShown = false;
}

void FillInfoBox(Kivol& k, const EntryList& list, int position) {
  if (position < 1 || position > list.Count()) return;
  const CatEntry& e = *list.At(position);
  const int w = WindowAttr(k);

  // The name sits in the top border; the line characters behind it restore the border where a
  // longer name stood before.
  FastWrite(k, 3, 34, w, " " + std::string(e.Name.sv()) + Repeat('\xC4', 12));

  PathParts parts = SplitPathText(e.Parent ? CommentText(*e.Parent) : std::string_view{});
  WriteValueRow(k, 4, parts.volume);
  WriteValueRow(k, 5, parts.path);

  if (!(e.Attr & kAttrDirectory)) {
    // The trailing blanks wipe what a directory's longer text left on this row.
    FastWrite(k, 6, kValueCol, w, Fixed(e.Size, 8) + Repeat(' ', 22));
    FastWrite(k, 7, kValueCol, w, DateText(e.Date));
  } else {
    std::string size = Fixed(e.Size, 8) + "     Free Space";
    // A directory whose size is -1 has no free space to show; the test looks at the formatted
    // text.
    if (size.find("-1") != std::string::npos) size = "    <DIR>                  ";
    FastWrite(k, 6, kValueCol, w, size);
    FastWrite(k, 7, kValueCol, w, Repeat(' ', 26));
  }

  ClearCommentField(k);
  std::string_view c = CommentText(e);
  // FastWrite takes screen positions even while the window is on the field: 40 characters go to
  // row 11, the rest to row 12.
  FastWrite(k, 11, 35, -1, c.substr(0, c.size() < 40 ? c.size() : 40));
  if (c.size() > 40) FastWrite(k, 12, 35, -1, c.substr(40));
  SetTextWindow(k.term, 1, 1, 80, 24);
}

void EditComments(Kivol& k, const EntryList& list, int a, int b, int& position) {
  if (position < 1 || position > list.Count()) return;
  CatEntryPtr entry = list.At(position);
  // Only an entry without a comment needs new memory; one that has a comment can be edited however
  // little is left.
  if (!entry->Comment && MemAvail(k.heap) <= kCommentBytes) {
    TooLittleMemory(k);
    return;
  }
  for (;;) {
    k.ui.CurrentAttr = SelectAttr(k);
    DrawEntryLine(k, list, a, b, position);
    k.cat.CatalogChanged = true;
    if (!k.view.InfoShown) {
      ShowInfoBox(k);
      FillInfoBox(k, list, position);
    }

    std::string text(CommentText(*entry));
    ClearCommentField(k);
    k.ui.CurrentAttr = WindowAttr(k);
    // Relative to the window just set, this is the field's first cell, column 35 of row 11.
    MoveCursor(k.term, 1, 1);
    EditLine(k, text, 90);
    SetTextWindow(k.term, 1, 1, 80, 24);

    const unsigned char exitKey = EditExitKey(k);
    // Escape drops the edited text and leaves the entry's comment as it was.
    if (exitKey != Key::Esc) {
      NoteChanged(k.cat, entry);
      if (text.empty()) {
        ClearComment(k.heap, *entry);
      } else {
        ShowMemFree(k);
        // Checked again here because the loop may have moved on to another entry since the first
        // check.
        if (!entry->Comment && MemAvail(k.heap) <= kCommentBytes) {
          TooLittleMemory(k);
          return;
        }
        SetComment(k.heap, *entry, text);
      }
    }
    // Exit keys 1 and 2 go on to the entry above or below; any other ends the editing.
    if (exitKey != 1 && exitKey != 2) return;

    // The list box makes the move and updates position; the command key it returns is not used.
    SelectEntry(k, list, a, b, exitKey == 1 ? InitialMove::Up : InitialMove::Down, position);
    PlaceCursor(k, a, b, list, position);
    if (position < 1) return;
    entry = list.At(position);
  }
}

void CopyComment(Kivol& k, CatEntryPtr entry) {
  if (!entry) return;
  // The buffer holds at most 80 characters, the two rows of 40 that the box shows.
  k.view.CommentBuffer = Cut(CommentText(*entry), 80);
}

// A paste replaces whatever comment the entry had; an empty buffer removes
// it. Either way the catalog is changed and must be offered for saving.
void PasteComment(Kivol& k, CatEntryPtr entry) {
  if (!entry) return;
  const std::string& buf = k.view.CommentBuffer;
  if (buf.empty()) {
    if (entry->Comment) {
      NoteChanged(k.cat, entry);
      ClearComment(k.heap, *entry);
      k.cat.CatalogChanged = true;
    }
    return;
  }
  if (!entry->Comment && MemAvail(k.heap) <= kCommentBytes) {
    TooLittleMemory(k);
    return;
  }
  // Pasting the same text again leaves the catalog unmarked.
  if (CommentText(*entry) != buf) {
    NoteChanged(k.cat, entry);
    SetComment(k.heap, *entry, buf);
    k.cat.CatalogChanged = true;
  }
}
