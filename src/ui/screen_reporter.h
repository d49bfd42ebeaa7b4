// The screen's reporter: what reading work reports, shown where the screens
// of the system show it ("Mem Free" on row 2, the volume and directory rows
// of the Update screen, the status rows), and the stop question asked there.
#pragma once
#include "report/reporter.h"

struct Kivol;

struct ScreenReporter final : Reporter {
  explicit ScreenReporter(Kivol& kk) : k(kk) {}
  void Message(std::string_view text) override;
  void Notice(std::string_view text) override;
  void MemFree() override;
  void Volume(std::string_view name) override;
  void Directory(std::string_view path) override;
  Stop StopAsked() override;

 private:
  Kivol& k;
};
