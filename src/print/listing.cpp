// The paged catalog listing: columns, places and widths from the print
// settings, CR LF line ends, form feeds between pages.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "print/dialog.h"
#include "cp437/cp437.h"
#include "print/printer.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"

namespace {

constexpr int kMaxLine = 255;
constexpr int kFilename = 1, kSize = 2, kDate = 3, kComments = 4, kVolume = 5, kPath = 6,
              kLinesPerPage = 7;
const char kLineEnd[] = "\r\n";

PrintItem& Item(Kivol& k, int i) { return k.set.def.PrintItems[i]; }
bool Selected(const Kivol& k, int i) { return k.set.def.PrintItems[i].Selected == '*'; }

CalendarDate Today(Kivol& k) {
  if (k.prn.today) return k.prn.today();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string WholeNumber(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

bool VolumeOrDirectory(const CatEntry& e) { return (e.Attr & (kAttrVolume | kAttrDirectory)) != 0; }

std::string_view ParentPath(const CatEntry& e) {
  return e.Parent ? CommentText(*e.Parent) : std::string_view{};
}

// Copies the first width characters of text into line from column start on.
// Columns outside 1..line length are dropped: a start column below 1 (a
// defaults file can hold one) never writes outside the line.
void Place(std::string& line, int start, int width, std::string_view text) {
  const int len = static_cast<int>(line.size());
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
      if (VolumeOrDirectory(e)) return PadRight(n + "  bytes of Free Space", w);
      return PadLeft(n, w);
    }
    case kDate: {
      // The year in two digits, so that one from 2000 on keeps the column.
      const DateParts d = SplitDate(e.Date);
      const int yy = d.year % 100;
      const std::string t = PadLeft(std::to_string(d.month), 2) + "-" + PadLeft(std::to_string(d.day), 2) +
                            "-" + static_cast<char>('0' + yy / 10) + static_cast<char>('0' + yy % 10);
      return PadLeft(t, w);
    }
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

}  // namespace

int PrintLineLength(const Kivol& k) {
  int len = 0;
  for (int i = kFilename; i <= kPath; ++i)
    if (Selected(k, i)) {
      const PrintItem& it = k.set.def.PrintItems[i];
      len = std::max(len, it.StartCol + it.Width);
    }
  return std::min(len, kMaxLine);
}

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
      for (size_t from = w; from < comment.size(); from += w) {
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
  const bool toFile = k.prn.PrintToFile;
  if (OpenListingOutput(k, out, toFile, k.prn.PrintFileName)) {
    WriteListing(k, list, out);
    if (!toFile && !out.stopped) WriteListingOutput(k, out, "\f");
  }
  CloseListingOutput(k, out);
  if (toFile) k.prn.PrintToFile = false;
  if (out.fileError) {
    ShowMessageTakingKey(k, (out.fileError == kFileNotCreated ? "CANNOT CREATE LIST FILE "
                                                              : "ERROR WRITING LIST FILE ") +
                                UpperCase(k.prn.PrintFileName));
  }
}
