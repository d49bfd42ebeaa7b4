// The paged catalog listing: columns, places and widths from the print
// settings, CR LF line ends, form feeds between pages.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "catalog/dates.h"
#include "catalog/facts.h"
#include "catalog/real_names.h"
#include "levels/columns.h"
#include "print/dialog.h"
#include "term/layers.h"
#include "cp437/cp437.h"
#include "print/printer.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"

namespace {

constexpr int kMaxLine = 255;
// Indexes into PrintItems. The first six are columns and are drawn in this order, so where two
// overlap the later one wins. Item 7 is no column: its Width holds the lines per page, and the
// column loops stop at kPath.
constexpr int kFilename = 1, kSize = 2, kDate = 3, kComments = 4, kVolume = 5, kPath = 6,
              kLinesPerPage = 7;
const char kLineEnd[] = "\r\n";

PrintItem& Item(Kivol& k, int i) { return k.set.def.PrintItems[i]; }
bool Selected(const Kivol& k, int i) { return k.set.def.PrintItems[i].Selected == '*'; }

CalendarDate Today(Kivol& k) {
  // A date hook in k.prn takes precedence over the system clock.
  if (k.prn.today) return k.prn.today();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string WholeNumber(double v) {
  // The largest double has 309 digits before the point, so 400 bytes hold any value.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

bool VolumeOrDirectory(const CatEntry& e) { return (e.Attr & (kAttrVolume | kAttrDirectory)) != 0; }

// The parent's comment text serves as the path: the Path column prints it whole, the Volume column
// the part before its colon. An entry without a parent gets blanks.
std::string_view ParentPath(const CatEntry& e) {
  return e.Parent ? CommentText(*e.Parent) : std::string_view{};
}

// Copies the first width characters of text into line from column start on.
// Columns outside 1..line length are dropped: a start column below 1 (a
// defaults file can hold one) never writes outside the line.
void Place(std::string& line, int start, int width, std::string_view text) {
  const int len = static_cast<int>(line.size());
  // Columns count from 1. On an 80-column line, start 79 and width 5 place two characters and drop
  // three.
  for (int i = 0; i < width && i < static_cast<int>(text.size()); ++i) {
    int col = start + i;
    if (col >= 1 && col <= len) line[static_cast<size_t>(col - 1)] = text[static_cast<size_t>(i)];
  }
}

std::string FieldText(int field, const CatEntry& e, int w) {
  switch (field) {
    case kFilename: return PadRight(e.Name.sv(), w);
    case kSize: {
      std::string n = PadLeft(WholeNumber(e.Size), 8);
      // ClampPrintWidth holds Size to 10 cells and Place cuts there, so a number of up to eight
      // digits is followed by two blanks and the words fall away.
      if (VolumeOrDirectory(e)) return PadRight(n + "  bytes of Free Space", w);
      return PadLeft(n, w);
    }
    case kDate: {
      // The year in two digits, so that one from 2000 on keeps the column.
      const DateParts d = SplitDate(e.Date);
      // 2003 gives 3, written as the digits '0' and '3'.
      const int yy = d.year % 100;
      const std::string t = PadLeft(std::to_string(d.month), 2) + "-" + PadLeft(std::to_string(d.day), 2) +
                            "-" + static_cast<char>('0' + yy / 10) + static_cast<char>('0' + yy % 10);
      return PadLeft(t, w);
    }
    // A negative width cast to size_t would become a huge length, hence the test for w > 0.
    case kComments: return PadRight(CommentText(e).substr(0, w > 0 ? static_cast<size_t>(w) : 0), w);
    case kVolume: {
      std::string_view p = ParentPath(e);
      return PadRight(p.substr(0, p.find(':')), w);
    }
    case kPath: return PadRight(ParentPath(e), w);
  }
  return {};
}

std::string TitleText(int field, bool volumeTitles, int w) {
  switch (field) {
    case kFilename: return PadRight(volumeTitles ? "Volume" : "Filename", w);
    case kSize: return PadLeft(volumeTitles ? "Free Space" : "Size", w);
    case kDate: return PadLeft("Date", w);
    case kComments: return PadRight("  Comments", w);
    case kVolume: return PadRight("Volume", w);
    case kPath: return PadRight("Path", w);
  }
  return {};
}

// Text comes in laid out in code page 437, one byte per column, and is converted only here, so the
// column arithmetic of the classic listing never meets multi-byte characters.
void WriteLine(Kivol& k, ListingOutput& out, std::string_view text) {
  if (out.utf8) {
    std::string t;
    AppendCp437AsUtf8(t, text);
    t.push_back('\n');
    WriteListingOutput(k, out, t);
    return;
  }
  WriteListingOutput(k, out, text);
  WriteListingOutput(k, out, kLineEnd);
}

// The form feed that starts every page after the first, on a line of its own.
void WritePageBreak(Kivol& k, ListingOutput& out) {
  WriteListingOutput(k, out, "\f");
  WriteListingOutput(k, out, out.utf8 ? "\n" : kLineEnd);
}

// A line of the modern listing: cells of UTF-8 characters, so that names of
// double-width characters keep the columns as the screen shows them.
struct CellLine {
  // Each element is the whole character shown in that column. A double-width character sits in its
  // left cell and leaves the right one an empty string, so Text() emits it once and later columns
  // still line up.
  std::vector<std::string> cells;
  explicit CellLine(int len) : cells(static_cast<size_t>(std::max(len, 0)), " ") {}
  // text in cells start..start+width-1 (1-based), never cut inside a
  // character; to the right of them when asked.
  void Place(int start, int width, std::string_view utf8, bool right = false) {
    const std::string fit = FitCells(utf8, std::max(width, 0));
    // The text is cut before it is aligned, so the start is measured from what is really shown: 8
    // cells right-aligned in start 10, width 10 begin at column 12.
    int col = right ? start + width - TextCells(fit) : start;
    for (size_t i = 0; i < fit.size();) {
      char32_t c = U'?';
      const size_t n = NextUtf8(fit, i, c);
      const std::string_view one = std::string_view(fit).substr(i, n ? n : 1);
      // Where NextUtf8 yields 0, one byte is consumed and shown as "?", which keeps the loop
      // moving.
      i += n ? n : 1;
      const int w = CharCells(n ? c : U'?');
      if (w <= 0) continue;
      // Both halves of a double-width character must lie on the line, or it is left out. col
      // advances all the same, so what follows keeps its place.
      if (col >= 1 && col + w - 1 <= static_cast<int>(cells.size())) {
        cells[static_cast<size_t>(col - 1)] = n ? std::string(one) : "?";
        if (w == 2) cells[static_cast<size_t>(col)].clear();
      }
      col += w;
    }
  }
  std::string Text() const {
    std::string t;
    for (const std::string& c : cells) t += c;
    return t;
  }
};

// Returns the text neither padded nor cut; CellLine::Place does both, by screen cells. paths is
// shared by the whole listing.
std::string ModernField(Kivol& k, RealPaths& paths, int field, CatEntryPtr e, int w) {
  switch (field) {
    case kFilename: return RealNameOf(k.cat, e);
    case kSize:
      if (e->Attr & kAttrVolume) return WholeNumber(e->Size) + " bytes free";
      if (e->Attr & kAttrDirectory) return "<DIR>";
      return std::to_string(ExactSize(k.cat, e));
    case kDate: {
      if (VolumeOrDirectory(*e)) return {};
      const EntryFacts* f = FactsOf(k.cat, e);
      return f && f->mtime != kNoTime && w >= 16 ? IsoDateTime(f->mtime) : IsoDate(static_cast<uint16_t>(e->Date));
    }
    case kComments: return CommentUtf8(k.cat, e);
    case kVolume:
    case kPath: {
      std::string volume, path;
      PlaceOf(k.cat, paths, e->Parent, volume, path);
      // Without a volume the path stays blank instead of starting with a bare colon.
      return field == kVolume ? volume : volume.empty() ? std::string() : volume + ":" + path;
    }
  }
  return {};
}

// A year of four digits: the date has at least the ten cells it needs (the
// built-in nine and the blank after them), and the fields that begin after
// the date's own cells move right by what it takes beyond them.
int ModernWidth(Kivol& k, int field) {
  // A width of 9 becomes 10, while a width of 0 stays 0. The stored setting is not changed.
  const PrintItem& it = Item(k, field);
  return field == kDate && it.Width > 0 ? std::max<int>(it.Width, 10) : it.Width;
}
int ModernStart(Kivol& k, int field) {
  const PrintItem& it = Item(k, field);
  if (field == kDate || !Selected(k, kDate)) return it.StartCol;
  const PrintItem& d = Item(k, kDate);
  // With the date at column 30 and width 9, a field at 39 moves to 40, and a field at 38 stays
  // where it is.
  return it.StartCol >= d.StartCol + d.Width ? it.StartCol + ModernWidth(k, kDate) - d.Width : it.StartCol;
}
int ModernLineLength(Kivol& k) {
  int len = 0;
  for (int i = kFilename; i <= kPath; ++i)
    if (Selected(k, i)) len = std::max(len, ModernStart(k, i) + ModernWidth(k, i));
  return std::min(len, kMaxLine);
}

void ModernPageHeader(Kivol& k, ListingOutput& out, int page, CatEntryPtr first) {
  // Widths are clamped before the line is measured, because the length is derived from them.
  for (int i = kFilename; i <= kPath; ++i)
    if (Selected(k, i)) ClampPrintWidth(k, i);
  const int len = ModernLineLength(k);
  const CalendarDate t = Today(k);
  char today[32];
  std::snprintf(today, sizeof today, "%04d-%02d-%02d", t.year, t.month, t.day);
  std::string name;
  AppendCp437AsUtf8(name, k.cat.CatalogFileName);
  WriteListingOutput(k, out, "CATALOG LIST of " + name + std::string(9, ' ') + " DATE: " + today + "\n");
  WriteListingOutput(k, out, PadLeft("Page " + std::to_string(page), len) + "\n");
  CellLine titles(len);
  const bool volumeTitles = first && VolumeOrDirectory(*first);
  for (int i = kFilename; i <= kPath; ++i) {
    if (!Selected(k, i)) continue;
    const std::string title = TitleText(i, volumeTitles, Item(k, i).Width);
    // The title was padded to the stored width, which for the date can be a cell less than the
    // modern one; right alignment puts it over the right-aligned dates.
    titles.Place(ModernStart(k, i), ModernWidth(k, i), title, i == kDate);
  }
  WriteListingOutput(k, out, titles.Text() + "\n");
  WriteListingOutput(k, out, std::string(static_cast<size_t>(len), '-') + "\n");
}

// The listing of the modern screen: the same pages and columns as the
// classic one, with real names and paths, exact sizes, four-digit years and
// comments in full, in UTF-8 with LF line ends.
void WriteModernListing(Kivol& k, const EntryList& list, ListingOutput& out) {
  // Must be set before the first page break, since WritePageBreak picks its line end by it.
  out.utf8 = true;
  RealPaths paths(k.cat);
  for (int i = kFilename; i <= kPath; ++i)
    if (Selected(k, i)) ClampPrintWidth(k, i);
  const int len = ModernLineLength(k);
  // One more than the limit, so the first entry opens page 1.
  int lines = Item(k, kLinesPerPage).Width + 1;
  int page = 0;
  int pos = 1;
  uint8_t key = 0;
  while (pos <= list.Count() && key != Key::Esc && !out.stopped) {
    // Tested only between entries, so the continuation lines of a long comment may run past the
    // limit but are never parted from their entry. Each pass prints one entry, so even a limit of
    // 0 comes to an end, with one entry a page.
    if (lines > Item(k, kLinesPerPage).Width) {
      if (page > 0) WritePageBreak(k, out);
      ++page;
      ModernPageHeader(k, out, page, list.At(pos));
      // The four lines the header has just written.
      lines = 4;
    }
    const CatEntryPtr e = list.At(pos++);
    CellLine line(len);
    for (int i = kFilename; i <= kPath; ++i) {
      if (!Selected(k, i)) continue;
      const int width = ModernWidth(k, i);
      line.Place(ModernStart(k, i), width, ModernField(k, paths, i, e, width), i == kSize || i == kDate);
    }
    // The text is UTF-8 already, so it bypasses WriteLine, which would convert it from code page
    // 437 again.
    WriteListingOutput(k, out, line.Text() + "\n");
    ++lines;
    // The comment goes on in pieces of the Comments width at its column.
    const PrintItem& c = Item(k, kComments);
    std::string comment = CommentUtf8(k.cat, e);
    if (Selected(k, kComments) && c.Width > 0 && TextCells(comment) > c.Width) {
      // Drops what the entry's own line has shown. FitCells makes the same cut as Place did, so no
      // character is lost or repeated.
      comment.erase(0, FitCells(comment, c.Width).size());
      const int start = ModernStart(k, kComments);
      const int cont = std::min(kMaxLine, start - 1 + c.Width);
      while (!comment.empty()) {
        const std::string piece = FitCells(comment, c.Width);
        // A double-width character cannot fit a Comments width of 1; without this the loop would
        // never end.
        if (piece.empty()) break;
        CellLine more(cont);
        more.Place(start, c.Width, piece);
        WriteListingOutput(k, out, more.Text() + "\n");
        ++lines;
        comment.erase(0, piece.size());
      }
    }
    // Polls without waiting. Any key is taken, but only Esc ends the loop, and then after a
    // complete entry.
    if (KeyPressed(k.term)) key = ReadKey(k.term);
  }
}

}  // namespace

// Start plus width is one past a field's last column: start 70 and width 10 give 80, though the
// field ends at 79. Starting from 0 keeps the result from going negative, which callers need when
// they size strings by it.
int PrintLineLength(const Kivol& k) {
  int len = 0;
  for (int i = kFilename; i <= kPath; ++i)
    if (Selected(k, i)) {
      const PrintItem& it = k.set.def.PrintItems[i];
      len = std::max(len, it.StartCol + it.Width);
    }
  return std::min(len, kMaxLine);
}

// Writes the lower width back into the settings. limit and capped differ for the file name: 13 and
// 14 are accepted, but 15 falls to 12. There is no lower bound, and Place draws nothing for a
// width of 0 or less. Index 0 only fills the tables up to the field numbers.
void ClampPrintWidth(Kivol& k, int field) {
  static const int16_t limit[7] = {0, 14, 10, 10, 80, 14, 65};
  static const int16_t capped[7] = {0, 12, 10, 10, 80, 14, 65};
  if (field < kFilename || field > kPath) return;
  PrintItem& it = Item(k, field);
  if (it.Width > limit[field]) it.Width = capped[field];
}

void PrintPageHeader(Kivol& k, ListingOutput& out, int page, CatEntryPtr first) {
  const int len = PrintLineLength(k);
  CalendarDate t = Today(k);
  WriteLine(k, out, "CATALOG LIST of " + k.cat.CatalogFileName + std::string(9, ' ') + " DATE: " +
                        std::to_string(t.month) + "/" + std::to_string(t.day) + "/" +
                        std::to_string(t.year));
  WriteLine(k, out, PadLeft("Page " + std::to_string(page), len));
  std::string titles(static_cast<size_t>(len), ' ');
  // The page's first entry picks the titles for the whole page, even if entries of the other kind
  // follow.
  const bool volumeTitles = first && VolumeOrDirectory(*first);
  for (int i = kFilename; i <= kPath; ++i) {
    if (!Selected(k, i)) continue;
    ClampPrintWidth(k, i);
    const PrintItem& it = Item(k, i);
    Place(titles, it.StartCol, it.Width, TitleText(i, volumeTitles, it.Width));
  }
  WriteLine(k, out, titles);
  WriteLine(k, out, std::string(static_cast<size_t>(len), '-'));
}

void WriteListing(Kivol& k, const EntryList& list, ListingOutput& out) {
  const int len = PrintLineLength(k);
  int lines = Item(k, kLinesPerPage).Width + 1;  // the first entry starts a page
  int page = 0;
  int pos = 1;
  uint8_t key = 0;
  while (pos <= list.Count() && key != Key::Esc && !out.stopped) {
    const int perPage = Item(k, kLinesPerPage).Width;
    if (lines > perPage) {
      if (page > 0) WritePageBreak(k, out);
      ++page;
      PrintPageHeader(k, out, page, list.At(pos));
      // PrintPageHeader writes four lines; a change there must be matched here.
      lines = 4;
    }
    const CatEntry& e = *list.At(pos);
    ++pos;
    std::string line(static_cast<size_t>(len), ' ');
    for (int i = kFilename; i <= kPath; ++i) {
      if (!Selected(k, i)) continue;
      ClampPrintWidth(k, i);
      const PrintItem& it = Item(k, i);
      Place(line, it.StartCol, it.Width, FieldText(i, e, it.Width));
    }
    WriteLine(k, out, line);
    ++lines;
    // The comment goes on in pieces of the Comments width at its column.
    const PrintItem& c = Item(k, kComments);
    std::string_view comment = CommentText(e);
    if (Selected(k, kComments) && c.Width > 0 && static_cast<int>(comment.size()) > c.Width) {
      const size_t w = static_cast<size_t>(c.Width);
      const int cont = std::min(kMaxLine, c.StartCol - 1 + c.Width);
      // The entry's line already holds the first w characters. A comment of 200 with a width of 80
      // goes on with pieces from 80 and from 160.
      for (size_t from = w; from < comment.size(); from += w) {
        // A start column below 1 can make cont negative, which as a size_t would ask for an
        // enormous string.
        std::string piece(static_cast<size_t>(std::max(cont, 0)), ' ');
        Place(piece, c.StartCol, c.Width, PadRight(comment.substr(from, w), c.Width));
        WriteLine(k, out, piece);
        ++lines;
      }
    }
    if (KeyPressed(k.term)) key = ReadKey(k.term);
  }
}

void PrintListing(Kivol& k, const EntryList& list) {
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 26, 24, "press <ESC> to abort printing");
  ListingOutput out;
  // Copied because k.prn.PrintToFile is reset below, while the choice is needed to the end.
  const bool toFile = k.prn.PrintToFile;
  if (OpenListingOutput(k, out, toFile, k.prn.PrintFileName)) {
    if (ModernScreen(k.term.scr)) WriteModernListing(k, list, out);
    else WriteListing(k, list, out);
    // Ejects the last page on a printer; a list file gets no trailing form feed. Esc does not set
    // stopped, so an aborted printout is ejected too.
    if (!toFile && !out.stopped) WriteListingOutput(k, out, "\f");
  }
  // Called even when opening failed, and before fileError is looked at, because the final flush
  // and close can still report a write error.
  CloseListingOutput(k, out);
  // The choice of a list file holds for one listing only.
  if (toFile) k.prn.PrintToFile = false;
  if (out.fileError) {
    ShowMessageTakingKey(k, (out.fileError == kFileNotCreated ? "CANNOT CREATE LIST FILE "
                                                              : "ERROR WRITING LIST FILE ") +
                                UpperCase(k.prn.PrintFileName));
  }
}
