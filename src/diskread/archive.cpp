/*
 * Turns the header chain of an ARC archive into catalog entries under a directory node of their
 * own. ReadArchive hands other known formats to ReadFormatArchive; for the rest it inserts the
 * node first, so even an unreadable archive has one, then lets ListArchive hop from header to
 * header. A false result or a failed open ends as a comment on the archive's own entry.
 */
#include "diskread/archive.h"

#include <string>
#include <vector>

#include "archive/arc.h"
#include "diskread/archive_formats.h"
#include "diskread/volume.h"
#include "diskread/walk.h"
#include "dos/dos.h"
#include "dos/heap.h"
#include "media/host_listing.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "report/reporter.h"

bool ListArchive(Kivol& k, Reporter& rep, ByteFile& file, CatEntryPtr dirNode) {
  ArcReader r{file};
  r.size = file.Size();
  std::vector<CatEntryPtr> members;
  // Declared after members, so it is destroyed before that vector on every return, the
  // out-of-memory one included.
  LinkOnExit link{k, members, dirNode};

  int64_t pos = 0;
  ReadMemberHeader(r, pos);
  while (r.header[1] != 0 && r.header[0] == 0x1A && !r.error && !ReadStopAsked(k, rep)) {
    // The reserve is tested before every member: a large archive must not
    // run the heap dry.
    if (MemAvail(k.heap) <= kReadReserve) {
      // The result is still true, as a full heap says nothing against the archive; ReadVolume sees
      // the flag and gives up the volume.
      k.cat.OutOfMemory = true;
      return true;
    }
    const char* nm = reinterpret_cast<const char*>(r.header + 2);
    size_t len = 0;
    while (len < 12 && nm[len] != 0) ++len;
    std::string name(nm, len);
    ControlBytesAsUnderscores(name);
    if (PassesMasks(k, name)) {
      CatEntryPtr e = NewEntry(k.heap);
      e->Name.assign(name);
      e->Size = static_cast<double>(static_cast<int32_t>(ArcLe32(r.header + 25)));
      e->Date = static_cast<int16_t>(r.header[19] | (r.header[20] << 8));
      if (k.rd.KeepFacts) {
        EntryFacts& f = FactsFor(e);
        f.kind = EntryKind::Member;
        f.name = name;
        f.size = static_cast<int64_t>(ArcLe32(r.header + 25));
        f.mtime = DosWordsToTime(static_cast<uint16_t>(e->Date),
                                 static_cast<uint16_t>(r.header[21] | (r.header[22] << 8)));
      }
      members.push_back(e);
      rep.MemFree();
    }
    // The next header follows this one's 29 bytes and its data: with 100 stored at offset 15, a
    // header at 0 leads to 129.
    pos += 29 + static_cast<int64_t>(ArcLe32(r.header + 15));
    ReadMemberHeader(r, pos);
  }
  // A zero second byte after 0x1A is the proper end; a requested stop at a good header also counts
  // as intact.
  return !(r.error || r.header[0] != 0x1A);
}

void NoteArchive(Kivol& k, CatEntryPtr archive, CatEntryPtr node) {
  if (!k.rd.KeepFacts) return;
  FactsFor(archive).kind = EntryKind::Archive;
  NoteNode(node, EntryKind::Archive, k.rd.RealPath);
}

void ReadArchive(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view path,
                 CatEntryPtr archive) {
  if (MemAvail(k.heap) <= kReadReserve) return;
  std::string name(archive->Name.sv());
  ArchiveKind kind = ArchiveKindOf(name);
  if (kind != ArchiveKind::Arc && kind != ArchiveKind::None) {
    ReadFormatArchive(k, rep, volume, path, archive, kind);
    return;
  }
  CatEntryPtr node = NewEntry(k.heap);
  node->Comment = NewComment(k.heap, ChildPathText(path, name));
  InsertSorted(node, volume);
  NoteArchive(k, archive, node);
  rep.Directory(node->Comment->sv());

  bool intact = false;
  // An archive that cannot be opened is as unreadable as a broken one.
  if (std::unique_ptr<ByteFile> f = OpenByteFile(k.dos, name)) intact = ListArchive(k, rep, *f, node);
  if (!intact) SetComment(k.heap, *archive, kCorruptedArchive);
}
