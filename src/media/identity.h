// Identities of media (MediumIdentity, medium.h) as text and as what
// recognition compares, and how the host tells them: the file system
// mounted on a directory through libblkid, a directory by its device,
// inode and birth time.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "media/medium.h"

// What tells the medium from every other, in one text: equal keys are one
// medium. A FAT file system has the same key read as an image and mounted
// (its serial number is the UUID the kernel and libblkid give it). Empty
// for an identity of no kind.
std::string IdentityKey(const MediumIdentity& id);
// The identity as one line of "name=value" fields separated by tabs (kind
// first; tab, line end and backslash escaped), as the catalogs keep it;
// and back. Decode takes fields it does not know and leaves them out.
std::string EncodeIdentity(const MediumIdentity& id);
bool DecodeIdentity(std::string_view text, MediumIdentity& id);
// For people: "FAT 1A2B-3C4D", "CD FOTOS 2024-05-01 10:00:00", ...
std::string DescribeIdentity(const MediumIdentity& id);

// The file system on the device dev (a mount's device number), through
// libblkid: probed when the device can be read, else from its cache. false
// when it tells no UUID.
bool FileSystemIdentity(dev_t dev, MediumIdentity& id);
// The directory at hostPath as a medium of its own: kind "dir".
bool HostDirectoryIdentity(const std::string& hostPath, MediumIdentity& id);
// Whether a file system is mounted at the directory (its root).
bool IsMountRoot(const std::string& hostPath);
