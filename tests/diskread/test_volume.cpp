/*
 * Exercises what happens to a volume after its reading: it is named in the label dialog, the name
 * goes before its directory paths, and an older catalogued copy passes on its comments. The dialog
 * tests queue keystrokes before calling LabelDialog, then compare its result, the entry's name and
 * the screen. The other two build their trees by hand, so no disk is read. An entry made directly
 * with NewEntry stays outside the catalog root, and the test frees it.
 */
#include <gtest/gtest.h>

#include "diskread/archive.h"
#include "update/update.h"
#include "diskread/volume.h"
#include "diskread_test.h"
#include "support/screen_test.h"
#include "ui/primitives.h"
#include "support/builtin_colors.h"

namespace {

struct Catalog {
  Kivol k;
  Catalog() {
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    k.cat.CatalogFileName = "CATALOG.CAT";
  }
  CatEntryPtr Volume(std::string_view name) {
    CatEntryPtr v = NewEntry(k.heap);
    v->Name.assign(name);
    v->Attr = 0x18;
    InsertSorted(v, k.cat.Root);
    return v;
  }
};

}  // namespace

TEST(LabelDialog, TypedLabelInUpperCase) {
  Catalog c;
  Kivol& k = c.k;
  CatEntryPtr v = NewEntry(k.heap);
  v->Name.assign(":");
  // N refuses the write to disk, not the label: the dialog still returns true and the entry takes
  // the name.
  k.Script(Keys().text("backup").enter().key('n'));
  EXPECT_TRUE(LabelDialog(k, v));
  EXPECT_EQ(v->Name.sv(), "BACKUP:");
  EXPECT_EQ(ScrRowTrim(k, 12).substr(12), "This volume has no label");
  EXPECT_EQ(ScrText(k, 13, 13, 39), "Enter a new label name or press <ENTER>");
  EXPECT_EQ(ScrText(k, 14, 13, 35), "to generate a unique label: BACKUP:");
  EXPECT_EQ(ScrText(k, 16, 19, 26), "Write label to disk? (Y/N)");
  EXPECT_EQ(ScrAttr(k, 12, 13), kWindowAttr);
  FreeSubtree(k.heap, v);
}

TEST(LabelDialog, EnterGeneratesTheNextFreeDiskName) {
  Catalog c;
  Kivol& k = c.k;
  c.Volume("DISK1:");
  c.Volume("DISK2:");
  // The gap shows that the lowest free number is taken: count plus one would give 4, highest plus
  // one 5.
  c.Volume("DISK4:");
  CatEntryPtr v = NewEntry(k.heap);
  v->Name.assign("OLD:");
  // Keys other than Y, N and ESC are ignored, an extended key whole.
  k.Script(Keys().enter().key('x').ext(Key::Down).key('N'));
  EXPECT_TRUE(LabelDialog(k, v));
  EXPECT_EQ(v->Name.sv(), "DISK3:");
  EXPECT_EQ(ScrText(k, 12, 13, 28), "Current volume label is OLD:");
  FreeSubtree(k.heap, v);
}

TEST(LabelDialog, EscapeChangesNothing) {
  // Esc is tried in the label field and at the write question, where NEW is already entered but
  // must not reach the entry.
  for (Keys keys : {Keys().text("NEW").esc(), Keys().text("NEW").enter().esc()}) {
    Catalog c;
    Kivol& k = c.k;
    CatEntryPtr v = NewEntry(k.heap);
    v->Name.assign(":");
    k.Script(keys);
    EXPECT_FALSE(LabelDialog(k, v));
    EXPECT_EQ(v->Name.sv(), ":");
    FreeSubtree(k.heap, v);
  }
}

TEST(PrefixDirectoryPaths, VolumeNameBeforeEveryPath) {
  Kivol k;
  CatEntryPtr v = NewEntry(k.heap);
  v->Name.assign("PROJECTS:");
  AddChild(k, v, "", "");
  AddChild(k, v, "", "\\SUB");
  // Nine characters of name, a backslash and 78 letters make 88; the cut keeps 9 + 1 + 70. Nodes
  // come back newest first, so this is paths[0].
  AddChild(k, v, "", "\\" + std::string(78, 'L'));
  PrefixDirectoryPaths(k, v);
  auto paths = DirPaths(v);
  EXPECT_EQ(paths[0], "PROJECTS:\\" + std::string(70, 'L'));  // cut to 80
  EXPECT_EQ(paths[1], "PROJECTS:\\SUB");
  EXPECT_EQ(paths[2], "PROJECTS:");
  FreeSubtree(k.heap, v);
}

TEST(UpdateVolume, CarriesCommentsOverAndRemovesTheOldVolume) {
  Catalog c;
  Kivol& k = c.k;
  // The catalogued volume, paths prefixed.
  CatEntryPtr old = c.Volume("WORK:");
  SetComment(k.heap, *old, "my work disk");
  CatEntryPtr oroot = AddChild(k, old, "", "WORK:");
  CatEntryPtr osub = AddChild(k, old, "", "WORK:\\SUB");
  CatEntryPtr oarc = AddChild(k, old, "", "WORK:\\SUB\\OLD.ARC");
  AddChild(k, oroot, "KEPT.TXT", "kept file");
  AddChild(k, oroot, "GONE.TXT", "gone file");
  AddChild(k, oroot, "SUB", "the subdirectory");
  // Matching by name without the directory would give this comment to the root's KEPT.TXT, or the
  // other way round.
  AddChild(k, osub, "KEPT.TXT", "same name, other folder");
  AddChild(k, osub, "OLD.ARC");  // no comment before
  AddChild(k, oarc, "MEMBER.COM", "a member");
  c.Volume("ZZZ:");

  // The fresh reading, paths still relative.
  CatEntryPtr v = NewEntry(k.heap);
  v->Name.assign("WORK:");
  v->Attr = 0x18;
  // These paths lack the volume name, so \SUB here has to pair with WORK:\SUB in the old tree.
  CatEntryPtr nroot = AddChild(k, v, "", "");
  CatEntryPtr nsub = AddChild(k, v, "", "\\SUB");
  CatEntryPtr narc = AddChild(k, v, "", "\\SUB\\OLD.ARC");
  CatEntryPtr kept = AddChild(k, nroot, "KEPT.TXT");
  CatEntryPtr fresh = AddChild(k, nroot, "NEW.TXT", "own comment");
  CatEntryPtr sub = AddChild(k, nroot, "SUB");
  CatEntryPtr subKept = AddChild(k, nsub, "KEPT.TXT");
  CatEntryPtr arc = AddChild(k, nsub, "OLD.ARC", kCorruptedArchive);
  CatEntryPtr member = AddChild(k, narc, "MEMBER.COM");
  int64_t usedBefore = k.heap.used;

  UpdateVolume(k, v);
  EXPECT_EQ(CommentText(*v), "my work disk");
  EXPECT_EQ(CommentText(*kept), "kept file");
  EXPECT_EQ(CommentText(*sub), "the subdirectory");
  EXPECT_EQ(CommentText(*subKept), "same name, other folder");
  EXPECT_EQ(CommentText(*member), "a member");
  EXPECT_EQ(CommentText(*fresh), "own comment");  // no counterpart
  EXPECT_FALSE(arc->Comment);                     // the old entry had none
  // The old volume is taken out, but the new one is not inserted; v remains the test's to free.
  EXPECT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{"ZZZ:"}));
  // The old volume's ten entries, its comment-less texts and the file that
  // is gone are freed; the corrupted mark was replaced.
  EXPECT_LT(k.heap.used, usedBefore);
  FreeSubtree(k.heap, v);
}
