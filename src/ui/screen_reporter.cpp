/*
 * Passes the reports of reading work to the screen primitives and asks there whether to stop.
 * Notice and StopAsked write over status rows 23 and 24, so both take a StatusRows copy first and
 * put it back once the key has come. StopAsked also guards the keys already typed.
 */
#include "ui/screen_reporter.h"

#include <deque>

#include "cp437/text.h"
#include "run/kivol.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

// The status rows, put back when the work goes on.
struct StatusRows {
  Cell rows[2][kScreenCols];
  explicit StatusRows(const Screen& s) {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < kScreenCols; ++c) rows[r][c] = CellAt(s, 23 + r, c + 1);
  }
  void PutBack(Screen& s) const {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < kScreenCols; ++c) CellAt(s, 23 + r, c + 1) = rows[r][c];
    ++s.changes;
  }
};

}  // namespace

void ScreenReporter::Message(std::string_view text) { ShowMessage(k, text); }

void ScreenReporter::Notice(std::string_view text) {
  const StatusRows rows(k.term.scr);
  // Keys typed before the notice appeared must not dismiss it unread.
  FlushKeyboard(k.term);
  ShowMessageTakingKey(k, text);
  rows.PutBack(k.term.scr);
}

void ScreenReporter::MemFree() { ShowMemFree(k); }

void ScreenReporter::Volume(std::string_view name) { FastWrite(k, 16, 24, k.term.scr.textAttr, name); }

void ScreenReporter::Directory(std::string_view path) {
  // Padding to 43 wipes what a longer path left behind.
  FastWrite(k, 15, 24, k.term.scr.textAttr, PadRight(path, 43));
  PresentThrottled(k.term);
}

Reporter::Stop ScreenReporter::StopAsked() {
  if (!TakeWaitingEsc(k.term)) return Stop::NotAsked;
  // Keys typed with the Esc are for the screen after the read, not answers.
  Keyboard& kb = k.term.kbd;
  // StatusQuestion flushes the keyboard, which would lose these keys if they stayed in the queue.
  std::deque<uint8_t> aside = std::move(kb.queue);
  std::deque<bool> asidePasted = std::move(kb.pasted);
  kb.queue.clear();
  kb.pasted.clear();
  const StatusRows rows(k.term.scr);
  const int attr = k.ui.CurrentAttr;
  const bool stop = StatusQuestion(k, " STOP READING THIS VOLUME ? (Y/N) ");
  rows.PutBack(k.term.scr);
  k.ui.CurrentAttr = attr;
  // Each key has its pasted flag at the same index, so both lists are brought to equal length
  // before they are joined.
  asidePasted.resize(aside.size(), false);
  kb.pasted.resize(kb.queue.size(), false);
  // The older keys go in front of those typed during the question, which keeps the order of
  // typing.
  kb.queue.insert(kb.queue.begin(), aside.begin(), aside.end());
  kb.pasted.insert(kb.pasted.begin(), asidePasted.begin(), asidePasted.end());
  PresentNow(k.term);
  return stop ? Stop::GiveUp : Stop::GoOn;
}
