// Reporters for tests of the reading work: one that says nothing, one that
// keeps what it was told.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "report/reporter.h"

inline Reporter& Quiet() {
  static SilentReporter r;
  return r;
}

struct RecordingReporter : Reporter {
  std::vector<std::string> messages, notices, volumes, directories;
  int memFree = 0;
  Stop stop = Stop::NotAsked;  // what StopAsked answers
  int stopAsked = 0;
  void Message(std::string_view t) override { messages.emplace_back(t); }
  void Notice(std::string_view t) override { notices.emplace_back(t); }
  void MemFree() override { ++memFree; }
  void Volume(std::string_view n) override { volumes.emplace_back(n); }
  void Directory(std::string_view p) override { directories.emplace_back(p); }
  Stop StopAsked() override {
    ++stopAsked;
    return stop;
  }
};

// The screen's reporter for one call: ReadVolume(k, OnScreen(k), ...) shows
// what the read reports where the screens of the system show it.
#include "ui/screen_reporter.h"
struct OnScreen {
  ScreenReporter rep;
  explicit OnScreen(Kivol& k) : rep(k) {}
  operator Reporter&() { return rep; }
};
