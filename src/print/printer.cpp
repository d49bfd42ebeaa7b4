#include "print/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "dos/runerror.h"
#include "dos/deverr.h"
#include "dos/dos.h"
#include "run/kivol.h"

extern char** environ;

namespace {

constexpr size_t kDeviceChunk = 4096;

// The printer refused the data: the critical-error dialogue decides. Abort
// ends the run here with the matching run-time error.
DevAnswer PrinterError(Kivol& k, int code) {
  DeviceError e;
  e.disk = false;
  e.charDevice = true;
  e.device = "LPT1";
  e.write = true;
  e.code = code;
  e.extCode = code + 19;  // 28 printer out of paper, 29 write fault
  // Class, suggested action and locus as DOS gives them for a printer:
  // out of paper is a temporary situation the user resolves; a write fault
  // is a hardware error. Locus 4: a serial (character) device.
  e.errClass = code == kPrinterOutOfPaper ? 2 : 5;
  e.action = 3;
  e.locus = 4;
  DevAnswer a = ReportDeviceError(k.dos.deviceError, e);
  if (a == DevAnswer::Abort) RunError(code == kPrinterOutOfPaper ? 159 : 160);
  return a;
}

// Acts on an answer for a failed printer step: true to try the step again.
bool RetryAfter(ListingOutput& out, DevAnswer a) {
  switch (a) {
    case DevAnswer::Retry: return true;
    case DevAnswer::Ignore: return false;  // the step counts as done
    default: out.stopped = true; return false;  // Fail
  }
}

// The printer's bytes go to the device, or to the spooler job gathered in
// an unnamed temporary file, in chunks; a failed chunk is retried from the
// byte where it stopped.
int PrinterFd(const ListingOutput& out) { return out.spooler ? fileno(out.file.get()) : out.device.fd; }

void FlushDevice(Kivol& k, ListingOutput& out) {
  size_t done = 0;
  while (done < out.pending.size() && !out.stopped) {
    ssize_t n = ::write(PrinterFd(out), out.pending.data() + done, out.pending.size() - done);
    if (n > 0) { done += static_cast<size_t>(n); continue; }
    if (n < 0 && errno == EINTR) continue;
    int code = (n < 0 && errno == ENOSPC) ? kPrinterOutOfPaper : kPrinterWriteFault;
    if (!RetryAfter(out, PrinterError(k, code))) break;
  }
  out.pending.clear();
}

// Hands the gathered job to the spooler's lp command, started directly
// (no shell), with the job on its standard input. lp's own messages would
// land on the text screen, so its output goes to /dev/null.
enum class SpoolResult { Done, NotStarted, Refused };
SpoolResult RunLp(std::FILE* job) {
  int fd = fileno(job);
  if (::lseek(fd, 0, SEEK_SET) != 0) return SpoolResult::Refused;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char arg0[] = "lp";
  char* argv[] = {arg0, nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "lp", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return SpoolResult::NotStarted;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return SpoolResult::Refused;
  }
  // 127: the child could not run lp at all (a spawn that reports late).
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return SpoolResult::NotStarted;
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? SpoolResult::Done : SpoolResult::Refused;
}

}  // namespace

FdHolder::~FdHolder() { Close(); }
void FdHolder::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool OpenListingOutput(Kivol& k, ListingOutput& out, bool toFile, std::string_view fileName) {
  out.toFile = toFile;
  if (toFile) {
    std::string host;
    if (UserFileHostPath(k.dos, fileName, true, host)) out.file.reset(std::fopen(host.c_str(), "wb"));
    if (!out.file) {
      out.fileError = kFileNotCreated;
      out.stopped = true;
      return false;
    }
    return true;
  }
  const std::string& dest = k.prn.printerDest;
  if (dest == "lp") {
    out.spooler = true;
    for (;;) {
      out.file.reset(std::tmpfile());
      if (out.file) return true;
      if (!RetryAfter(out, PrinterError(k, kPrinterWriteFault))) break;
    }
  } else {
    // A plain file standing in for the printer is created when missing; a
    // device that is not there (an unplugged /dev/usb/lp0) is a printer
    // error, never a new plain file in its place.
    const bool device = dest.rfind("/dev/", 0) == 0;
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | (device ? 0 : O_CREAT);
    for (;;) {
      out.device.fd = ::open(dest.c_str(), flags, 0666);
      if (out.device.fd >= 0) return true;
      if (!RetryAfter(out, PrinterError(k, kPrinterOutOfPaper))) break;
    }
  }
  // Ignore: the listing runs, and what it prints is dropped as the user chose.
  if (!out.stopped) out.discard = true;
  return !out.stopped;
}

void OpenListingStream(ListingOutput& out, std::FILE* stream, bool utf8) {
  out.stream = stream;
  out.utf8 = utf8;
}

void WriteListingOutput(Kivol& k, ListingOutput& out, std::string_view bytes) {
  if (out.stopped || out.discard || bytes.empty()) return;
  if (out.stream) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream) != bytes.size()) out.stopped = true;
    return;
  }
  if (out.toFile) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file.get()) != bytes.size()) {
      out.fileError = kFileNotWritten;
      out.stopped = true;
    }
    return;
  }
  out.pending.append(bytes);
  if (out.pending.size() >= kDeviceChunk) FlushDevice(k, out);
}

void CloseListingOutput(Kivol& k, ListingOutput& out) {
  if (out.stream) {
    if (std::fflush(out.stream) != 0) out.stopped = true;
    return;
  }
  if (out.toFile) {
    if (out.file) {
      bool ok = std::fflush(out.file.get()) == 0;
      ok = std::fclose(out.file.release()) == 0 && ok;
      if (!ok && !out.fileError) { out.fileError = kFileNotWritten; out.stopped = true; }
    }
    return;
  }
  if (out.spooler) {
    if (out.file && !out.pending.empty()) FlushDevice(k, out);
    if (out.file && !out.stopped && !out.discard) {
      for (;;) {
        SpoolResult r = RunLp(out.file.get());
        if (r == SpoolResult::Done) break;
        int code = r == SpoolResult::NotStarted ? kPrinterOutOfPaper : kPrinterWriteFault;
        if (!RetryAfter(out, PrinterError(k, code))) break;
      }
    }
    out.file.reset();
    return;
  }
  if (out.device.fd >= 0 && !out.pending.empty()) FlushDevice(k, out);
  out.device.Close();
}
