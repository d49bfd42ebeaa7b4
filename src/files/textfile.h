// The files room: the host files the system writes and reads itself, and
// nothing of what they mean: text files (the catalog, defaults and listing
// files, the labels file), the file-operations seam through which they are
// written durably, locks and stamps that tell another run's file, the
// byte-file interface of archive readers, the user's folders. It uses
// nothing.
//
// Text files of the host: the catalog, defaults and listing files.
// Bytes are code page 437 and pass unchanged. Lines are written ending in
// CR LF; reading takes CR LF, LF and a lone CR each as one line end, so no
// value ever holds either byte. Errors are sticky: once set, reads give
// nothing more and writes write nothing more, and the caller tests the flag
// when it suits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/fileops.h"

// The read buffer's size: a line longer than it is read piece by piece.
constexpr size_t kTextReadBuffer = size_t(1) << 20;

struct TextReader {
  int fd = -1;
  // Bytes read at a time; set before opening (a test puts the buffer's end
  // anywhere in a line with a small one).
  size_t bufferSize = kTextReadBuffer;
  std::unique_ptr<char[]> buf;  // bufferSize bytes
  size_t bufAllocated = 0;      // the size buf was made with by the last opening
  size_t pos = 0, end = 0;
  size_t nextCr = SIZE_MAX, nextLf = SIZE_MAX;  // where each was seen next (SIZE_MAX: look)
  bool drained = false;  // the file has given its last byte
  bool error = false;    // a read failed or a number was malformed
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();
};

// Opens a regular file for reading (a directory, a pipe or a device does not
// open). false when it cannot be opened.
bool OpenTextRead(TextReader& r, const std::string& hostPath);
void CloseText(TextReader& r);

// No byte is left (or the file is in error).
bool TextEof(TextReader& r);
// An integer: blanks and tabs before it skipped, then an optional sign and
// decimal digits, ended by a blank, a tab, the line end or the file end.
// Anything else sets the error. The value must fit in 64 bits.
bool ReadInteger(TextReader& r, int64_t& value);
// A real number: like an integer, with an optional fraction and exponent.
bool ReadReal(TextReader& r, double& value);
// The next byte of the line (taken), or -1 at the line end or the file end
// (nothing taken).
int ReadChar(TextReader& r);
// The rest of the current line, when it lies whole in the read buffer:
// its bytes up to its line end, for reading a line at once. false at the
// file end, on an error, or for a line longer than the buffer (read those
// with the calls above).
bool PeekLine(TextReader& r, const char*& text, size_t& len);
// Takes the len bytes PeekLine gave and the line end after them. The text
// PeekLine gave is gone afterwards: a line end at the buffer's end is taken
// by reading more into the buffer.
void SkipLine(TextReader& r, size_t len);
// The number rules of ReadInteger and ReadReal applied to a token.
bool ParseIntegerToken(std::string_view tok, int64_t& value);
bool ParseRealToken(std::string_view tok, double& value);
// Up to n bytes of the rest of the line; the line end is not taken.
void ReadChars(TextReader& r, size_t n, std::string& out);
// Skips the rest of the line and its line end.
void ReadLn(TextReader& r);

// A new file written beside the one it is to replace: the old file stays as
// it was until CommitText has flushed the new one to the disk and renamed it
// into place. A writer destroyed without a commit removes its new file.
struct TextWriter {
  FileOps* ops = &SystemFileOps();  // the calls that write, flush and rename
  int fd = -1;
  std::string finalPath, tempPath;
  std::unique_ptr<char[]> buf;
  size_t used = 0;
  uint64_t written = 0;  // bytes handed to the file so far
  int mode = -1;         // permissions to give the new file, -1: as created
  bool error = false;
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();
};

// The file a new one written to replace hostPath replaces: through a
// symbolic link, the file the link names.
std::string ReplacedFile(const std::string& hostPath);
// Starts a file that is to replace hostPath, named ".NAME.HOST.PID.N.TIME.tmp"
// beside it; such files that writers on this host left when they died are
// removed first. false when it cannot be created.
bool CreateText(TextWriter& w, const std::string& hostPath, FileOps& ops = SystemFileOps());
// Writes straight into hostPath, emptied first (a device such as a printer
// port, where there is no old file to keep).
bool OpenTextDirect(TextWriter& w, const std::string& hostPath, FileOps& ops = SystemFileOps());
void WriteText(TextWriter& w, std::string_view text);
void WriteChar(TextWriter& w, char c);
// Right-aligned with blanks in width (a longer number is written in full).
void WriteInteger(TextWriter& w, int64_t v, int width = 0);
// A real as a whole number without a decimal point (rounded), into out of
// at least kWholeMax bytes; gives the length.
constexpr size_t kWholeMax = 400;
size_t FormatWhole(double v, char* out);
// A real as a whole number without a decimal point, right-aligned in width.
void WriteReal(TextWriter& w, double v, int width = 0);
void WriteLineEnd(TextWriter& w);   // CR LF
void WriteFormFeed(TextWriter& w);
// Flushes, syncs and puts the new file in place of the old one, then syncs
// its directory. false on any failure: before the rename the old file is
// then untouched and the new one removed.
bool CommitText(TextWriter& w);
// Abandons the new file (also done by the destructor).
void DiscardText(TextWriter& w);
