// What identifies each kind of medium, read from media the tools made:
// FAT images by mkfs.fat -i, CD images by xorriso, file systems on loop
// devices (ext4 and FAT, mounted), host directories; and the identity's
// text form and key.
#include <sys/mount.h>
#include <sys/stat.h>

#include <memory>

#include "media/identity.h"
#include "media/medium.h"
#include "support/dos_util.h"
#include "support/udf_writer.h"

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

MediumIdentity IdentityOf(const std::string& source) {
  struct stat st;
  EXPECT_EQ(stat(source.c_str(), &st), 0) << source;
  MediumFault f;
  std::unique_ptr<Medium> m = OpenMedium(source, st, f);
  EXPECT_TRUE(m) << source << " code " << f.code;
  MediumIdentity id;
  if (m) {
    EXPECT_TRUE(m->Identity(m->Root(), id, f));
  }
  return id;
}

}  // namespace

TEST(MediumIdentity, FatImagesBySerialNumberAndLabel) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mlabel")) GTEST_SKIP() << "dosfstools and mtools are not installed";
  TempDir t;
  struct Case {
    const char* size;  // kilobytes: a diskette, a FAT16 disk, a FAT32 disk
    const char* fatOpt;
    const char* serial;
    const char* label;  // "" none
    const char* want;
  } cases[] = {
      {"1440", "", "1234ABCD", "STICK", "1234-ABCD"},
      {"1440", "", "00000001", "", "0000-0001"},
      {"65536", "-F 16", "DEADBEEF", "PHOTOS 2020", "DEAD-BEEF"},
      {"300000", "-F 32", "0A0B0C0D", "BACKUP", "0A0B-0C0D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string img = t / (std::string(c.serial) + ".img");
    std::string label = *c.label ? std::string("-n ") + Q(c.label) + " " : "";
    ASSERT_EQ(Sh("mkfs.fat -C " + std::string(c.fatOpt) + " -i " + c.serial + " " + label + Q(img) + " " + c.size +
                 " >/dev/null 2>&1"),
              0);
    // The label DOS shows is the root directory's entry, which mlabel writes.
    if (*c.label) {
      ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mlabel -i " + Q(img) + " ::" + Q(c.label)), 0);
    }
    const MediumIdentity id = IdentityOf(img);
    EXPECT_EQ(id.kind, "fat");
    EXPECT_EQ(id.serial, c.want);
    EXPECT_EQ(id.label, c.label);
    EXPECT_EQ(IdentityKey(id), std::string("fat:") + c.want);
  }
}

TEST(MediumIdentity, CdImagesByVolumeIdVolumeSetAndCreationDate) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  TempDir t;
  ASSERT_EQ(Sh("mkdir -p " + Q(t / "cd") + " && echo x > " + Q(t / "cd/A.TXT")), 0);
  auto make = [&](const std::string& name, const std::string& volid, const std::string& set, const std::string& date) {
    const std::string img = t / name;
    EXPECT_EQ(Sh("xorriso -no_rc -outdev " + Q(img) + " -volid " + Q(volid) + " -volset_id " + Q(set) +
                 " -volume_date c " + date + " -map " + Q(t / "cd") + " / >/dev/null 2>&1"),
              0);
    return IdentityOf(img);
  };
  const MediumIdentity a = make("a.iso", "FOTOS_2024", "HOLIDAYS", "2024050110203000");
  EXPECT_EQ(a.kind, "cd");
  EXPECT_EQ(a.label, "FOTOS_2024");
  EXPECT_EQ(a.volumeSet, "HOLIDAYS");
  EXPECT_EQ(a.created, 1714558830);  // 2024-05-01 10:20:30 UTC
  // The same identifiers on another day are another disc; the same day again
  // is the same disc.
  const MediumIdentity b = make("b.iso", "FOTOS_2024", "HOLIDAYS", "2024050210203000");
  const MediumIdentity c = make("c.iso", "FOTOS_2024", "HOLIDAYS", "2024050110203000");
  EXPECT_NE(IdentityKey(a), IdentityKey(b));
  EXPECT_EQ(IdentityKey(a), IdentityKey(c));
}

TEST(MediumIdentity, UdfDiscsByLogicalVolumeVolumeSetAndRecordingTime) {
  TempDir t;
  namespace uw = udf_writer;
  auto make = [&](const std::string& name, const std::string& lv, uw::Time when, uint16_t revision) {
    uw::Options o;
    o.revision = revision;
    o.logicalVolumeId = lv;
    o.volumeSetId = "00C0FFEE00000001FOTOS";
    o.recorded = when;
    const std::string img = t / name;
    EXPECT_TRUE(uw::Write(img, uw::Node::Dir("", {uw::Node::File("a.txt", "a")}), o));
    return IdentityOf(img);
  };
  const MediumIdentity a = make("a.udf", "FOTOS 2024", {2024, 5, 1, 10, 20, 30, 120}, 0x0201);
  EXPECT_EQ(a.kind, "udf");
  EXPECT_EQ(a.label, "FOTOS 2024");
  EXPECT_EQ(a.volumeSet, "00C0FFEE00000001FOTOS");
  EXPECT_EQ(a.created, 1714551630);  // 2024-05-01 10:20:30 at UTC+2
  // Recorded at another time: another disc; the same again (another
  // revision of the writer): the same disc.
  EXPECT_NE(IdentityKey(make("b.udf", "FOTOS 2024", {2024, 5, 1, 10, 20, 31, 120}, 0x0201)), IdentityKey(a));
  EXPECT_EQ(IdentityKey(make("c.udf", "FOTOS 2024", {2024, 5, 1, 10, 20, 30, 120}, 0x0250)), IdentityKey(a));
}

TEST(MediumIdentity, HostDirectoryByDeviceInodeAndBirthFollowsAMove) {
  TempDir t;
  ASSERT_EQ(Sh("mkdir -p " + Q(t / "photos") + " " + Q(t / "elsewhere")), 0);
  const MediumIdentity before = IdentityOf(t / "photos");
  EXPECT_EQ(before.kind, "dir");
  ASSERT_EQ(Sh("mv " + Q(t / "photos") + " " + Q(t / "elsewhere/renamed")), 0);
  EXPECT_EQ(IdentityKey(IdentityOf(t / "elsewhere/renamed")), IdentityKey(before));
  // A new directory of the old name is another medium.
  ASSERT_EQ(Sh("mkdir " + Q(t / "photos")), 0);
  EXPECT_NE(IdentityKey(IdentityOf(t / "photos")), IdentityKey(before));
}

TEST(MediumIdentity, TextFormRoundTripsAndKeysCompareWhatIdentifies) {
  MediumIdentity id;
  id.kind = "cd";
  id.label = "tab\there\nline\\slash";
  id.volumeSet = "SET";
  id.created = -5;
  MediumIdentity back;
  ASSERT_TRUE(DecodeIdentity(EncodeIdentity(id), back));
  EXPECT_EQ(back, id);
  EXPECT_EQ(EncodeIdentity(MediumIdentity{}), "");
  EXPECT_FALSE(DecodeIdentity("label=x", back));

  // A FAT file system is one medium read as an image and mounted; the label
  // is not what identifies it.
  MediumIdentity image, mounted;
  image.kind = "fat";
  image.serial = "1A2B-3C4D";
  image.label = "OLD";
  mounted.kind = "fs";
  mounted.fsType = "vfat";
  mounted.serial = "1a2b-3c4d";
  mounted.label = "NEW";
  EXPECT_EQ(IdentityKey(image), IdentityKey(mounted));
  mounted.fsType = "ext4";
  EXPECT_NE(IdentityKey(image), IdentityKey(mounted));
  EXPECT_EQ(IdentityKey(MediumIdentity{}), "");
}

namespace {

// A file system in a file, on a loop device, mounted on a folder of the
// test; undone in reverse however the test ends.
struct LoopMount {
  std::string device, at;
  bool mounted = false;
  bool Attach(const std::string& file) {
    device = ShOut("losetup -f --show " + Q(file) + " 2>/dev/null");
    while (!device.empty() && device.back() == '\n') device.pop_back();
    return !device.empty();
  }
  bool Mount(const std::string& dir, const std::string& type) {
    at = dir;
    mounted = Sh("mount -t " + type + " " + Q(device) + " " + Q(dir) + " >/dev/null 2>&1") == 0;
    return mounted;
  }
  ~LoopMount() {
    if (mounted) Sh("umount " + Q(at) + " >/dev/null 2>&1");
    if (!device.empty()) Sh("losetup -d " + Q(device) + " >/dev/null 2>&1");
  }
};

bool LoopDevicesUsable() { return geteuid() == 0 && HaveTool("losetup") && access("/dev/loop-control", W_OK) == 0; }

}  // namespace

TEST(MediumIdentity, MountedFileSystemsOnLoopDevicesByUuidAndLabel) {
  if (!LoopDevicesUsable()) GTEST_SKIP() << "loop devices cannot be set up here (they need root and /dev/loop-control)";
  TempDir t;
  {
    SCOPED_TRACE("ext4");
    if (!HaveTool("mkfs.ext4")) GTEST_SKIP() << "e2fsprogs is not installed";
    const std::string img = t / "ext4.img";
    ASSERT_EQ(Sh("truncate -s 8M " + Q(img) + " && mkfs.ext4 -q -U 0a1b2c3d-1111-2222-3333-444455556666 -L EXTVOL " +
                 Q(img)),
              0);
    LoopMount loop;
    ASSERT_TRUE(loop.Attach(img));
    ASSERT_EQ(Sh("mkdir " + Q(t / "ext")), 0);
    if (!loop.Mount(t / "ext", "ext4")) GTEST_SKIP() << "mount of a loop device failed here";
    const MediumIdentity id = IdentityOf(t / "ext");
    EXPECT_EQ(id.kind, "fs");
    EXPECT_EQ(id.fsType, "ext4");
    EXPECT_EQ(id.serial, "0a1b2c3d-1111-2222-3333-444455556666");
    EXPECT_EQ(id.label, "EXTVOL");
    // A folder inside it is a medium of its own.
    ASSERT_EQ(Sh("mkdir " + Q(t / "ext/inside")), 0);
    EXPECT_EQ(IdentityOf(t / "ext/inside").kind, "dir");
  }
  {
    SCOPED_TRACE("FAT");
    const std::string img = t / "fat.img";
    ASSERT_EQ(Sh("mkfs.fat -C -i CAFE0123 -n USBSTICK " + Q(img) + " 16384 >/dev/null 2>&1"), 0);
    LoopMount loop;
    ASSERT_TRUE(loop.Attach(img));
    // The device itself in a drive, and the file system mounted: one medium.
    const MediumIdentity device = IdentityOf(loop.device);
    EXPECT_EQ(device.kind, "fat");
    EXPECT_EQ(device.serial, "CAFE-0123");
    ASSERT_EQ(Sh("mkdir " + Q(t / "fat")), 0);
    if (!loop.Mount(t / "fat", "vfat")) GTEST_SKIP() << "this kernel mounts no FAT file system: the device was checked alone";
    const MediumIdentity mounted = IdentityOf(t / "fat");
    EXPECT_EQ(mounted.kind, "fs");
    EXPECT_EQ(mounted.label, "USBSTICK");
    EXPECT_EQ(IdentityKey(mounted), IdentityKey(device));
    EXPECT_EQ(IdentityKey(mounted), "fat:CAFE-0123");
  }
}
