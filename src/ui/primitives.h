// The screen-primitives room: what every screen of the system draws with:
// colour roles, menu and status lines, clears, the free-memory indicator,
// messages and questions on the status rows, fast writes (video.h), the
// windows of the error handlers (window.h), the line editor (editline.h),
// the modern screen's text field (field.h) and the screen's reporter
// (screen_reporter.h). It uses the run state and
// the terminal.
//
// Screen primitives shared by every screen: colour roles, menu and status
// lines, clears, the free-memory indicator, messages and the cursor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "report/reporter.h"  // kMemFreeExact

struct Kivol;
struct FileLock;
struct FileStamp;

// Attributes formed from the colour table (background*16 + foreground).
int ScreenAttr(const Kivol& k);
int WindowAttr(const Kivol& k);
int SelectAttr(const Kivol& k);
int MenuAttr(const Kivol& k);
int HighlightAttr(const Kivol& k);
int LowMemAttr(const Kivol& k);
int EditFieldAttr(const Kivol& k);  // two-line editor field
// A colour value of the table as the screen can show it (0-15).
int Color(const Kivol& k, int role);

bool MenuHighlightSet(unsigned char ch);

void WriteMenuLine(Kivol& k, int col, int row, std::string_view text);
void ClearArea(Kivol& k, int x1, int y1, int x2, int y2, int colorIndex);
void ShowMemFree(Kivol& k);
void ShowMessage(Kivol& k, std::string_view text);
void TooLittleMemory(Kivol& k);
// ShowMessage for a failure of the system's own, whose dismissing key is
// taken (both codes of an extended key), so it does not also act as a command.
void ShowMessageTakingKey(Kivol& k, std::string_view text);
// A question in the place and style of ShowMessage, answered with Y or N
// (other keys are ignored; keys typed before it answer nothing). True for Y.
bool StatusQuestion(Kivol& k, std::string_view text);
// Before a file that was read (stamp) is replaced at hostPath: takes the
// lock on it and, when it changed on disk since, asks question. False when
// the user keeps the file (N); true with the lock held otherwise.
bool MayReplaceFile(Kivol& k, FileStamp& stamp, const std::string& hostPath, FileLock& lock,
                    std::string_view question);
void CursorOn(Kivol& k);
void CursorOff(Kivol& k);
