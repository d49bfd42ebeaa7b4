// The output of one listing: the list file, or the printer. On this system
// the printer is the destination k.prn.printerDest: "lp" hands the whole
// listing to the print spooler as one job; any other text is the path of a
// printer device (or of a file standing in for one), which a listing is
// appended to, as a printer adds page after page.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

struct Kivol;

struct FileCloser {
  void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct FdHolder {
  int fd = -1;
  FdHolder() = default;
  FdHolder(const FdHolder&) = delete;
  FdHolder& operator=(const FdHolder&) = delete;
  ~FdHolder();
  void Close();
};

struct ListingOutput {
  bool toFile = false;
  std::FILE* stream = nullptr;  // not owned: a command's standard output
  bool utf8 = false;            // for the stream: UTF-8 and LF line ends
  bool spooler = false;
  FilePtr file;        // the list file, or the spooler job being gathered
  FdHolder device;     // the printer device or path
  std::string pending; // printer bytes not yet written to the device
  bool discard = false;  // the user chose Ignore for an unusable printer
  bool stopped = false;  // the listing must end: nothing more is written
  int fileError = 0;     // the list file: kFileNotCreated or kFileNotWritten
};

// Printer device errors, as the character device LPT1 (codes 9 and 10).
constexpr int kPrinterOutOfPaper = 9, kPrinterWriteFault = 10;
constexpr int kFileNotCreated = 1, kFileNotWritten = 2;

// Opens the destination for a fresh out. The list file is created new through the user-file
// rules; the printer goes through the device-error hook until it opens or
// the user gives up. false when the listing cannot start.
bool OpenListingOutput(Kivol& k, ListingOutput& out, bool toFile, std::string_view fileName);
// A listing to an open stream (not closed here), in code page 437 with CR
// LF, or with utf8 in UTF-8 with LF.
void OpenListingStream(ListingOutput& out, std::FILE* stream, bool utf8);
// Writes bytes; a failure sets out.stopped (and out.fileError for the file).
void WriteListingOutput(Kivol& k, ListingOutput& out, std::string_view bytes);
// Flushes and closes; for the spooler this submits the job. A failure sets
// out.stopped (and out.fileError for the file).
void CloseListingOutput(Kivol& k, ListingOutput& out);
