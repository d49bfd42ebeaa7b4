// What libarchive does not say of a RAR 5 archive: whether a file's data is
// encrypted (it skips the record that says so).
#pragma once

struct ByteFile;

// True when the file is a RAR 5 archive one of whose file headers carries
// an encryption record; false for any other file.
bool Rar5FileEncrypted(ByteFile& file);
