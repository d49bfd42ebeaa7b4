// The reporting room: how the work that reads catalog files, volumes and
// archives tells the user where it stands and learns whether to go on,
// without knowing who watches. The screen's reporter (ui/) draws "Mem Free",
// the Update screen's rows and the status-row messages and questions; the
// commands' (commands/) writes messages to standard error and answers as a
// command does. It uses nothing.
#pragma once
#include <cstdint>
#include <string_view>

// Below this much free memory (above the figure's blinking threshold) a
// read shows the figure after every entry, so that it is exact when it
// starts to blink and when a shortage is reported; above it, every few
// hundred entries.
constexpr int64_t kMemFreeExact = 16384;

// The message of a read that memory ran short for.
inline constexpr char kTooLittleMemory[] = "TOO LITTLE MEMORY FOR THIS OPERATION";
// The message of a catalog file that does not fit the memory left (the
// status row shows it with a blank either side).
inline constexpr char kCatalogTooLarge[] = "NOT ENOUGH MEMORY TO READ THIS CATALOG";

struct Reporter {
  virtual ~Reporter() = default;
  // A failure or a shortage the user must see: on the screen until a key is
  // pressed; from a command, a line on standard error.
  virtual void Message(std::string_view text) = 0;
  // Said once about a volume read as a whole (directories left out): the
  // screen gives its status rows back as they were afterwards.
  virtual void Notice(std::string_view text) { Message(text); }
  // Free memory changed: the free-memory figure follows.
  virtual void MemFree() {}
  // The volume being read, and the directory (or archive) the walk is in.
  virtual void Volume(std::string_view name) {}
  virtual void Directory(std::string_view path) {}
  // Looked at while a volume is read: whether the user asked to give the
  // read up (Esc on the screen, then the stop question answered).
  enum class Stop { NotAsked, GoOn, GiveUp };
  virtual Stop StopAsked() { return Stop::NotAsked; }
};

// Tells nobody anything and never stops: work nobody watches.
struct SilentReporter final : Reporter {
  void Message(std::string_view) override {}
};
