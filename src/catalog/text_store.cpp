#include "catalog/text_store.h"

#include <charconv>
#include <cstring>
#include <string>

#include "dos/heap.h"
#include "files/textfile.h"
#include "report/reporter.h"

namespace {

// A line end inside a name or comment would split its line and garble every
// entry after it; such bytes are written as blanks.
char* PutFieldText(char* p, std::string_view text) {
  for (char c : text) *p++ = (c == '\r' || c == '\n') ? ' ' : c;
  return p;
}

void WriteEntryLine(TextWriter& f, const CatEntry& c) {
  // Attr 3, Size up to kWholeMax, Date 6, blanks and flags 6, name 12, CR LF.
  char line[kWholeMax + 40];
  char* p = std::to_chars(line, line + 4, static_cast<unsigned>(c.Attr)).ptr;
  *p++ = ' ';
  char size[kWholeMax];
  size_t n = FormatWhole(c.Size, size);
  for (size_t i = n; i < 8; ++i) *p++ = ' ';
  std::memcpy(p, size, n);
  p += n;
  *p++ = ' ';
  p = std::to_chars(p, p + 8, static_cast<int>(c.Date)).ptr;
  *p++ = ' ';
  *p++ = c.Comment ? 'T' : 'F';
  *p++ = c.Next ? 'T' : 'F';
  *p++ = c.FirstChild ? 'T' : 'F';
  p = PutFieldText(p, c.Name.sv());
  *p++ = '\r';
  *p++ = '\n';
  WriteText(f, std::string_view(line, static_cast<size_t>(p - line)));
}

void WriteCommentLine(TextWriter& f, std::string_view text) {
  char line[84];
  char* p = PutFieldText(line, text.substr(0, 80));
  *p++ = '\r';
  *p++ = '\n';
  WriteText(f, std::string_view(line, static_cast<size_t>(p - line)));
}

bool InIntegerRange(int64_t v) { return v >= -32768 && v <= 32767; }

// One entry line as read.
struct EntryLine {
  int64_t attr = 0, date = 0;
  double size = 0;
  bool ok = false;  // the three numbers were well formed and in range
  bool hasComment = false, hasNext = false, hasChildren = false;
  std::string_view name;  // in nameBuf, or in the read buffer until the line is taken
  std::string nameBuf;
};

// The line at once from the read buffer, when it is whole there: its length,
// which the caller takes with SkipLine once it has copied the name (taking
// a line end that ends the buffer reads more into it); false otherwise (the
// line is then read field by field). Both ways follow the same rules.
bool ParseWholeLine(TextReader& f, EntryLine& l, size_t& n) {
  const char* p;
  if (!PeekLine(f, p, n)) return false;
  const size_t m = n;
  l.hasComment = l.hasNext = l.hasChildren = false;
  l.name = {};
  const char* q = p;
  const char* e = p + m;
  auto token = [&]() {
    while (q < e && (*q == ' ' || *q == '\t')) ++q;
    const char* t = q;
    while (q < e && *q != ' ' && *q != '\t') ++q;
    return std::string_view(t, static_cast<size_t>(q - t));
  };
  l.ok = ParseIntegerToken(token(), l.attr) && InIntegerRange(l.attr) &&
         ParseRealToken(token(), l.size) && ParseIntegerToken(token(), l.date) &&
         InIntegerRange(l.date);
  if (l.ok) {
    auto next = [&]() { return q < e ? *q++ : '\0'; };
    next();  // the separator
    l.hasComment = next() == 'T';
    l.hasNext = next() == 'T';
    l.hasChildren = next() == 'T';
    l.name = std::string_view(q, static_cast<size_t>(e - q < 12 ? e - q : 12));
  }
  return true;
}

void ReadLineByFields(TextReader& f, EntryLine& l) {
  l.ok = ReadInteger(f, l.attr) && InIntegerRange(l.attr) && ReadReal(f, l.size) &&
         ReadInteger(f, l.date) && InIntegerRange(l.date);
  ReadChar(f);  // the separator
  l.hasComment = ReadChar(f) == 'T';
  l.hasNext = ReadChar(f) == 'T';
  l.hasChildren = ReadChar(f) == 'T';
  ReadChars(f, 12, l.nameBuf);
  l.name = l.nameBuf;
  ReadLn(f);
  if (f.error) l.ok = false;
}

void ReadCommentLine(TextReader& f, std::string& text, Text80& into) {
  const char* p;
  size_t n;
  if (PeekLine(f, p, n)) {
    into.assign(std::string_view(p, n));
    SkipLine(f, n);
    return;
  }
  ReadChars(f, 80, text);
  ReadLn(f);
  into.assign(text);
}

struct Reading {
  CatalogState& cat;
  Heap& heap;
  TextReader& f;
  Reporter& rep;
  uint32_t read = 0;  // entries so far
  std::string text;
  CatalogReadReport report;
};

void ReadEntriesAt(Reading& rd, CatEntryPtr parent, int depth) {
  Heap& heap = rd.heap;
  TextReader& f = rd.f;
  CatalogState& cat = rd.cat;
  bool hasNext = true;
  CatEntryPtr previous;
  EntryLine line;
  while (hasNext && !cat.CatalogIOError && !cat.OutOfMemory) {
    if (MemAvail(heap) <= kCatalogReadReserve) break;
    if (TextEof(f)) {
      // Only an empty file may end where a list begins.
      if (previous || depth > 1) rd.report.cutShort = true;
      break;
    }
    CatEntryPtr e = NewEntry(heap);
    CatEntry& ent = *e;
    ent.Parent = parent;
    // The figure shown is brought up to date every few hundred entries (and
    // at the end of the read): the screen cannot show more often than that.
    // Once memory runs short it follows every entry, so that it is exact
    // when it starts to blink and when the shortage is reported.
    if ((++rd.read & 255) == 0 || MemAvail(heap) < kMemFreeExact) rd.rep.MemFree();

    size_t whole = 0;
    const bool inBuffer = ParseWholeLine(f, line, whole);
    if (!inBuffer) ReadLineByFields(f, line);
    if (!line.ok) cat.CatalogIOError = true;
    else ++rd.report.entries;
    hasNext = line.hasNext;
    ent.Attr = static_cast<uint8_t>(line.attr & 0xFF);
    ent.Size = line.size;
    ent.Date = static_cast<int16_t>(InIntegerRange(line.date) ? line.date : 0);
    ent.Name.assign(line.name);
    if (inBuffer) SkipLine(f, whole);  // the name copied: its bytes may go now

    if (!previous) parent->FirstChild = e;
    else previous->Next = e;

    if (line.hasComment && !cat.CatalogIOError) {
      if (TextEof(f)) rd.report.cutShort = true;
      CommentPtr c = NewComment(heap);
      ent.Comment = c;
      ReadCommentLine(f, rd.text, *c);
      if (f.error) cat.CatalogIOError = true;
    }
    if (line.hasChildren && !cat.CatalogIOError && !cat.OutOfMemory) {
      if (depth >= kMaxCatalogDepth) cat.CatalogIOError = true;
      else ReadEntriesAt(rd, e, depth + 1);
    }
    previous = e;
  }
  if (MemAvail(heap) <= kCatalogReadReserve) {
    cat.OutOfMemory = true;
    rd.rep.Message(" " + std::string(kCatalogTooLarge) + " ");
  }
}

}  // namespace

void WriteEntries(CatalogState& cat, TextWriter& f, CatEntryPtr entry) {
  for (CatEntryPtr c = entry->FirstChild; c; c = c->Next) {
    const CatEntry& ent = *c;
    if (!cat.CatalogIOError) {
      WriteEntryLine(f, ent);
      if (f.error) cat.CatalogIOError = true;
    }
    if (ent.Comment && !cat.CatalogIOError) {
      WriteCommentLine(f, ent.Comment->sv());
      if (f.error) cat.CatalogIOError = true;
    }
    if (ent.FirstChild) WriteEntries(cat, f, c);
  }
}

void WriteTextCatalog(CatalogState& cat, TextWriter& f) { WriteEntries(cat, f, cat.Root); }

void ReadEntries(CatalogState& cat, Heap& heap, TextReader& f, CatEntryPtr parent, Reporter& rep,
                 CatalogReadReport* report) {
  Reading rd{cat, heap, f, rep, 0, {}, {}};
  ReadEntriesAt(rd, parent, 1);
  if (f.error) cat.CatalogIOError = true;  // a read of the disk failed
  rep.MemFree();
  if (report) *report = rd.report;
}

void ReadTextCatalog(CatalogState& cat, Heap& heap, TextReader& f, Reporter& rep,
                     CatalogReadReport* report) {
  ReadEntries(cat, heap, f, cat.Root, rep, report);
  if (cat.CatalogIOError || cat.OutOfMemory) return;
  // The flags of the last volume end the catalog: anything after it but
  // blank lines (and a DOS end-of-file mark) is a catalog the flags no longer
  // describe, and taking only its beginning would lose the rest unsaid.
  while (!TextEof(f)) {
    for (int c; (c = ReadChar(f)) >= 0;)
      if (c != ' ' && c != '\t' && c != 0x1A) {
        cat.CatalogIOError = true;
        return;
      }
    ReadLn(f);
  }
}

namespace {

struct TextSource final : CatalogSource {
  TextReader f;
  FileStamp stamp;
  FileStamp Stamp() const override { return stamp; }
  CatalogReadReport Read(CatalogState& cat, Heap& heap, Reporter& rep) override {
    CatalogReadReport report;
    ReadTextCatalog(cat, heap, f, rep, &report);
    if (f.error) cat.CatalogIOError = true;
    CloseText(f);
    return report;
  }
};

}  // namespace

std::unique_ptr<CatalogSource> TextStore::Open(const std::string& hostPath) {
  auto src = std::make_unique<TextSource>();
  if (!OpenTextRead(src->f, hostPath)) return nullptr;
  src->stamp = StampOfOpenFile(src->f.fd, hostPath);
  return src;
}

namespace {

// The catalog file's lock file held: the catalog file itself appears only
// when a write puts a whole one in place.
struct TextHold final : CatalogHold {
  std::string path;
  FileLock lock;
  std::unique_ptr<CatalogSource> Open() override { return TextStore().Open(path); }
  FileStamp Stamp() override { return StampOf(path); }
};

}  // namespace

std::unique_ptr<CatalogHold> TextStore::Hold(const std::string& hostPath, bool, std::chrono::milliseconds wait,
                                             LockResult& result, const std::shared_ptr<CatalogBacking>&) {
  auto h = std::make_unique<TextHold>();
  h->path = hostPath;
  result = LockFile(h->lock, hostPath, wait);
  if (result != LockResult::Held) return nullptr;
  h->created = !StampOf(hostPath).exists;
  return h;
}

bool TextStore::Write(const std::string& hostPath, CatalogState& cat, FileOps& ops, CatalogHold*) {
  TextWriter f;
  if (!CreateText(f, hostPath, ops)) {
    cat.CatalogIOError = true;
    return false;
  }
  cat.CatalogIOError = false;
  WriteTextCatalog(cat, f);
  if (cat.CatalogIOError) {
    DiscardText(f);
    return false;
  }
  if (!CommitText(f)) {
    cat.CatalogIOError = true;
    return false;
  }
  return true;
}
