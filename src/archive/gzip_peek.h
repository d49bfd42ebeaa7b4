// A look at the start of a gzip file, in this process: whether a tar can
// be inside at all. Most .GZ files on a disk are single compressed files
// (manual pages, logs, documents); telling them apart here, from their
// first 512 expanded bytes, saves each a round trip to the archive helper.
#pragma once

struct ByteFile;

// True when the file is gzip data whose first 512 expanded bytes can be no
// tar header (its checksum field holds more than octal digits, blanks and
// NULs, or the sum does not match). False whenever that cannot be told for
// certain (not gzip, damaged, expanding to less than a block, a read that
// fails): the helper then reads it as any other compressed file.
bool GzipHoldsNoTar(ByteFile& file);
