/*
 * Writes the catalog tree as lines of text and reads it back, depth first. An entry's line is
 * followed by its comment line, if any, then by its children, then by its next sibling. No counts
 * are stored: the T/F flags on each line tell the reader what follows, so both sides must keep the
 * same order. CatalogIOError is shared by both directions and stops further writing or reading
 * once set.
 */
#include "catalog/catfile.h"

#include <string>

#include "platform/textfile.h"
#include "shell/kivol.h"
#include "ui/primitives.h"

namespace {

// A line end inside a name or comment would split its line and garble every
// entry after it; such bytes are written as blanks.
void WriteFieldText(TextWriter& f, std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) {
    WriteText(f, text);
    return;
  }
  std::string t(text);
  for (char& c : t)
    if (c == '\r' || c == '\n') c = ' ';
  WriteText(f, t);
}

void WriteEntryLine(TextWriter& f, const CatEntry& c) {
  WriteInteger(f, c.Attr);
  WriteChar(f, ' ');
  WriteReal(f, c.Size, 8);
  WriteChar(f, ' ');
  WriteInteger(f, c.Date);
  WriteChar(f, ' ');
  // ReadEntriesAt takes the flags in this order: "TFT" means a comment, no next sibling, and
  // children. The name follows with nothing between.
  char flags[3] = {c.Comment ? 'T' : 'F', c.Next ? 'T' : 'F', c.FirstChild ? 'T' : 'F'};
  WriteText(f, std::string_view(flags, 3));
  WriteFieldText(f, c.Name.sv());
  WriteLineEnd(f);
}

bool InIntegerRange(int64_t v) { return v >= -32768 && v <= 32767; }

void ReadEntriesAt(Kivol& k, TextReader& f, CatEntryPtr parent, int depth) {
  CatalogState& cat = k.cat;
  bool hasNext = true;
  CatEntryPtr previous;
  std::string text;
  while (hasNext && !cat.CatalogIOError && !cat.OutOfMemory) {
    if (MemAvail(k) <= kReadReserve) break;
    // An end of file where an entry is due ends the chain without an error, so an empty file just
    // gives no entries.
    if (TextEof(f)) break;
    CatEntryPtr e = NewEntry(k);
    e->Parent = parent;
    ShowMemFree(k);

    int64_t attr = 0, date = 0;
    double size = 0;
    bool ok = ReadInteger(f, attr) && InIntegerRange(attr) && ReadReal(f, size) &&
              ReadInteger(f, date) && InIntegerRange(date);
    ReadChar(f);  // the separator
    const bool hasComment = ReadChar(f) == 'T';
    hasNext = ReadChar(f) == 'T';
    const bool hasChildren = ReadChar(f) == 'T';
    ReadChars(f, 12, text);
    ReadLn(f);
    if (!ok || f.error) cat.CatalogIOError = true;
    e->Attr = static_cast<uint8_t>(attr & 0xFF);
    e->Size = size;
    e->Date = static_cast<int16_t>(InIntegerRange(date) ? date : 0);
    e->Name.assign(text);

    // The entry is linked before its comment and children are read, so it stays in the tree even
    // if those fail.
    if (!previous) parent->FirstChild = e;
    else previous->Next = e;

    if (hasComment && !cat.CatalogIOError) {
      ReadChars(f, 80, text);
      ReadLn(f);
      e->Comment = NewComment(k, text);
      if (f.error) cat.CatalogIOError = true;
    }
    if (hasChildren && !cat.CatalogIOError && !cat.OutOfMemory) {
      // The limit bounds the recursion, whatever the flags in the file say. The top entries are at
      // depth 1.
      if (depth >= kMaxCatalogDepth) cat.CatalogIOError = true;
      else ReadEntriesAt(k, f, e, depth + 1);
    }
    previous = e;
  }
  // Setting OutOfMemory also ends the loops of the calling levels.
  if (MemAvail(k) <= kReadReserve) {
    cat.OutOfMemory = true;
    ShowMessage(k, " NOT ENOUGH MEMORY TO READ THIS CATALOG ");
  }
}

}  // namespace

// Only the entries below entry are written, never entry itself, so the root has no line.
void WriteEntries(Kivol& k, TextWriter& f, CatEntryPtr entry) {
  for (CatEntryPtr c = entry->FirstChild; c; c = c->Next) {
    if (!k.cat.CatalogIOError) {
      WriteEntryLine(f, *c);
      if (f.error) k.cat.CatalogIOError = true;
    }
    if (c->Comment && !k.cat.CatalogIOError) {
      WriteFieldText(f, c->Comment->sv());
      WriteLineEnd(f);
      if (f.error) k.cat.CatalogIOError = true;
    }
    if (c->FirstChild) WriteEntries(k, f, c);
  }
}

void WriteCatalog(Kivol& k, TextWriter& f) { WriteEntries(k, f, k.cat.Root); }

void ReadEntries(Kivol& k, TextReader& f, CatEntryPtr parent) { ReadEntriesAt(k, f, parent, 1); }

void ReadCatalog(Kivol& k, TextReader& f) { ReadEntries(k, f, k.cat.Root); }

bool WriteCatalogFile(Kivol& k, const std::string& hostPath) {
  TextWriter f;
  if (!CreateText(f, hostPath)) {
    k.cat.CatalogIOError = true;
    return false;
  }
  // An error left from an earlier read would make WriteEntries skip every line.
  k.cat.CatalogIOError = false;
  WriteCatalog(k, f);
  if (k.cat.CatalogIOError) {
    DiscardText(f);
    return false;
  }
  if (!CommitText(f)) {
    k.cat.CatalogIOError = true;
    return false;
  }
  return true;
}
