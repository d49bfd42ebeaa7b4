// The volume-reading room: one volume as a whole, read from a drive into
// catalog entries (its identity from the label or a typed path, free space,
// the directory walk, archives' member lists, real names) and the update of
// a catalogued volume. Progress, messages and the stop question go through
// a Reporter; nothing here draws on the screen. It uses the DOS services,
// the archive readers, the catalog model and the run's state.
#pragma once
#include <string>
#include <string_view>

#include "catalog/tree.h"

struct Kivol;
struct Reporter;

// Said once for a volume read without the directories nested deeper than
// its drive reaches (the host's longest path, an image's 64 levels).
inline constexpr char kTooDeepMessage[] = " DIRECTORIES NESTED TOO DEEP TO READ -- LEFT OUT ";
// Said once for a volume read with directories whose paths, the volume's
// name before them, are longer than a path text holds: each is cut to fit
// (and kept apart from the others so cut).
inline constexpr char kPathsCutMessage[] = " PATHS OVER 80 CHARACTERS CUT -- THEIR FOLDERS KEPT APART ";

// Reads the volume of the source (a drive letter, or a path in path mode)
// into volume; false when it cannot be read, was given up or is partial.
bool ReadVolume(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view source);
void ReadVolumeLabel(Kivol& k, CatEntryPtr volume);
// Whether the catalog in memory keeps facts (catalog/facts.h): it was read
// from a database, or its file is one or will be made one.
bool CatalogKeepsFacts(Kivol& k);
// The facts of a volume being read from source: its name as the medium
// gives it, what it was read from and when.
void NoteVolume(Kivol& k, CatEntryPtr volume, std::string_view source);
// What identifies the medium of the volume being read (DiskReadState::
// Identity), kept with the volume's facts.
void NoteIdentity(Kivol& k, CatEntryPtr volume);
double ComputeFreeSpace(Kivol& k);
// The volume name for a label typed: at most 11 characters, upper-cased,
// with the colon (":" alone for nothing typed).
std::string LabelName(std::string_view typed);
// The name a directory read in path mode gives itself, as a volume name:
// its label (a mounted file system's, or the one remembered for it), else
// its own real name (code page 437, "?" for what it lacks); "" for the
// root of a drive without a label. Asked while the drive is still in it.
std::string PathVolumeName(Kivol& k);
// The first "DISK"n name no volume of the catalog bears.
std::string GeneratedLabel(Kivol& k);
void UpdateVolume(Kivol& k, CatEntryPtr volume);
// Looked at while a volume is read, now and then: whether the reader's
// user wants the read given up. True once they said so.
bool ReadStopAsked(Kivol& k, Reporter& rep);
// The same without counting entries first: for work that looks seldom
// (an archive listed elsewhere), still a glance at most every 50 ms.
bool ReadStopAskedNow(Kivol& k, Reporter& rep);

// A path typed for path mode as the volume reader takes it: upper-cased when
// it starts with a letter or a drive and colon.
std::string TypedVolumePath(std::string_view entry);
// Puts the volume's name in front of the path text of each directory node.
void PrefixDirectoryPaths(Kivol& k, CatEntryPtr volume);
