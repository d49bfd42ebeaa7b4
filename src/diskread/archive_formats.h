// The member lists of today's archive formats catalogued the way ARC members
// are, folders as directories.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/member_list.h"
#include "catalog/tree.h"

struct Kivol;
struct Reporter;

// Folders above a member that are catalogued; deeper members are left out.
constexpr int kMaxArchiveDepth = 32;
// The columns of the Update screen's path row.
constexpr size_t kPathRowWidth = 43;

struct Heap;
// Members one archive may list: as many as the heap has entries left for.
size_t MembersTheHeapHolds(const Heap& heap);

// Catalogues a member list under the archive's directory node: members in
// the archive's root as its entries, each folder as a subdirectory entry with
// a directory node of its own under the volume (path text: the node's, "\"
// and the folder's short name). Long names get 8.3 short names, unique per
// folder. false when the listing is incomplete (a member beyond the folder
// depth, or memory ran short).
bool AddArchiveMembers(Kivol& k, Reporter& rep, CatEntryPtr volume, CatEntryPtr dirNode,
                       const MemberList& list);

// ReadArchive for the kinds above other than ARC.
void ReadFormatArchive(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view path,
                       CatEntryPtr archive, ArchiveKind kind);
