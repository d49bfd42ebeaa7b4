#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "browse/erase.h"
#include "browse/view.h"
#include "commands/commands.h"
#include "catalog_dialogs/dialogs.h"
#include "update/update.h"
#include "errors/handlers.h"
#include "dos/runerror.h"
#include "shell/config.h"
#include "term/layers.h"
#include "term/terminal.h"
#include "settings/deffile.h"
#include "settings/menu.h"
#include "run/kivol.h"
#include "shell/shell.h"
#include "shell/version.h"
#include "cp437/text.h"
#include "ui/primitives.h"
#include "ui/video.h"

// The version the title screen shows, which is not the program's release.
#define KIVOL_SCREEN_VERSION "Ver 4.0f"

namespace {

// The banner's three groups: K, the leg of K, and IVOL with the version.
const char* const kGroup1[5] = {"\xBA  \xC9\xBC", "\xBA \xC9\xBC", "\xCC\xCD\xB9", "\xBA", "\xBA"};
const char* const kGroup2[2] = {"\xC8\xBB", " \xC8\xBB"};
const char* const kGroup3[5] = {
    ("\xBA \xBA   \xBA \xC9\xCD\xCD\xCD\xBB \xBA     " KIVOL_SCREEN_VERSION),  // one row
    "\xBA \xBA   \xBA \xBA   \xBA \xBA",
    "\xBA \xC8\xBB \xC9\xBC \xBA   \xBA \xBA",
    "\xBA  \xC8\xCB\xBC  \xBA   \xBA \xBA",
    "\xBA   \xCA   \xC8\xCD\xCD\xCD\xBC \xC8\xCD\xCD\xCD"};

}  // namespace

void ShowTitleScreen(Kivol& k) {
  SetTextBackground(k.term, 0);
  ClearTextWindow(k.term);
  for (int i = 0; i < 5; ++i) FastWrite(k, 3 + i, 25, 12, kGroup1[i]);
  for (int i = 0; i < 2; ++i) FastWrite(k, 6 + i, 28, 9, kGroup2[i]);
  for (int i = 0; i < 5; ++i) FastWrite(k, 3 + i, 34, 10, kGroup3[i]);
  FastWrite(k, 4, 59, 58, " Feb. 18, 1989 ");
  WaitForKey(k.term);
}

void StartUp(Kivol& k) {
  VideoInit(k);
  InitErrorHandling(k);
  ClearTextWindow(k.term);
  CursorOff(k);
  SetBuiltInDefaults(k.set);
  k.prn.PrintFileName = "KIVOL.LST";
  k.rd.SearchPattern = "*.*";
  ReadDefaults(k, k.set.ActiveDefFile);
  if (!k.sh.args.empty()) k.set.def.DefaultCatalog = UpperCase(k.sh.args[0]);
  if (k.set.def.TitleScreen) ShowTitleScreen(k);
  ClearArea(k, 1, 1, 80, 24, 0);
  k.prn.PrintToFile = false;
  if (k.cat.Root) FreeSubtree(k.heap, k.cat.Root);
  k.cat.Root = nullptr;
  NewCatalog(k);
  k.view.InfoShown = false;
  k.view.CommentBuffer.clear();
  k.rd.LastVolumeRead = "<none>";
  k.view.DeletionsPending = false;
  ReadCatalogDialog(k, 17, 8);
}

bool ExitQuestion(Kivol& k) {
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  if (!SaveChangesQuestion(k, 17, 8)) return false;
  k.ui.CurrentAttr = WindowAttr(k);
  const int a = k.ui.CurrentAttr;
  FastWrite(k, 10, 27, a, "\xDA" + std::string(23, '\xC4') + "\xBF");
  const char* inner[3] = {"      EXIT TO DOS      ", "                       ", "    Confirm: (Y/N)?    "};
  for (int i = 0; i < 3; ++i) FastWrite(k, 11 + i, 27, a, std::string("\xB3") + inner[i] + "\xB3");
  FastWrite(k, 14, 27, a, "\xC0" + std::string(23, '\xC4') + "\xD9");
  SetTextBackground(k.term, Color(k, WindowBackground));
  SetTextColor(k.term, Color(k, WindowText) + 128);
  MoveCursor(k.term, 34, 11);
  WriteText(k.term, "EXIT TO DOS");
  unsigned char key;
  do key = UpKey(ReadKey(k.term)); while (key != 'Y' && key != 'N');
  ClearArea(k, 27, 10, 80, 14, 0);
  return key == 'Y';
}

void MainMenu(Kivol& k) {
  do {
    k.sh.quit = false;
    ClearArea(k, 1, 1, 80, 22, 0);
    ShowMemFree(k);
    WriteMenuLine(k, 1, 23, "  View  Update  Delete-volumes  Set-defaults");
    WriteMenuLine(k, 1, 24, "  Read  Write");
    WriteMenuLine(k, 65, 24, "<ESC> to quit");
    k.sh.lastKey = UpKey(ReadKey(k.term));
    switch (k.sh.lastKey) {
      case 'V': ViewCatalog(k); break;
      case 'U': UpdateScreen(k); break;
      case 'D': DeleteVolumes(k); break;
      case 'S': SetDefaultsMenu(k); break;
      case 'R': ReadCatalogDialog(k, 17, 8); break;
      case 'W': WriteCatalogDialog(k, 17, 8); break;
      case 27: k.sh.quit = ExitQuestion(k); break;
      default: break;
    }
  } while (!k.sh.quit);
}

void WayOut(Kivol& k) {
  CursorOn(k);
  SetTextBackground(k.term, 0);
  SetTextColor(k.term, 7);
  k.ui.CurrentAttr = 7;
  ClearTextWindow(k.term);
}

int KivolMain(int argc, char** argv) {
  auto k = std::make_unique<Kivol>();
  k->heap.budget = DefaultHeapBudget(MachineMemory());  // --heap may set another
  CommandLine cl;
  std::string err;
  if (!ParseCommandLine(argc, argv, *k, cl, err)) {
    std::string who = cl.command ? "kivol " + std::string(cl.command->name) : "kivol";
    std::fprintf(stderr, "%s: %s\n", who.c_str(), err.c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs((cl.command ? CommandHelp(*cl.command) : ProgramHelp()).c_str(), stdout);
    return 0;
  }
  if (cl.version) { std::puts("kivol " KIVOL_VERSION " (KIVOL " KIVOL_SCREEN_VERSION ")"); return 0; }
  std::vector<std::string> notes;
  if (!ApplyConfiguration(*k, cl.driveOptions, err, &notes)) {
    std::fprintf(stderr, "kivol: %s\n", err.c_str());
    return 2;
  }
  // The tests stop a run in the middle of writing a database catalog: with
  // KIVOL_WRITE_GATE naming a FIFO, the write takes a byte from it before it
  // commits.
  if (const char* gate = std::getenv("KIVOL_WRITE_GATE"); gate && *gate) {
    const int fd = open(gate, O_RDWR | O_CLOEXEC);  // a FIFO opened so never blocks
    if (fd >= 0)
      k->cat.beforeCommit = [fd] {
        char c;
        while (read(fd, &c, 1) < 0 && errno == EINTR) {
        }
      };
  }
  for (const std::string& note : notes) std::fprintf(stderr, "kivol: %s\n", note.c_str());
  // The end-to-end tests hold a volume read (of the screen or of a command)
  // directory by directory: with KIVOL_WALK_GATE naming a FIFO, the walk
  // takes a byte from it before each directory, so what the terminal shows
  // between them does not hang on the machine's speed.
  if (const char* gate = std::getenv("KIVOL_WALK_GATE"); gate && *gate) {
    const int fd = open(gate, O_RDWR | O_CLOEXEC);  // a FIFO opened so never blocks
    if (fd >= 0)
      k->rd.beforeDirectory = [fd] {
        char c;
        while (read(fd, &c, 1) < 0 && errno == EINTR) {
        }
      };
  }
  if (cl.command) {
    CommandIo io;
    return RunCommand(*k, cl, io);
  }
  k->sh.args = cl.params;
  if (!cl.catalog.empty()) k->sh.args = {cl.catalog};
  InstallSignalHandlers();
  std::string why;
  std::unique_ptr<ConsoleBackend> terminal = OpenTerminal(&why);
  if (!terminal) {
    std::fprintf(stderr, "kivol: %s\n", why.c_str());
    return 1;
  }
  k->term.con = terminal.get();
  if (k->ui.modernScreen) UseModernScreen(k->term);

  int code = 0;
  bool error = false;
  try {
    StartUp(*k);
    MainMenu(*k);
    WayOut(*k);
  } catch (...) {
    code = RunErrorNumber(std::current_exception());
    error = true;
  }
  code = ErrorExitHandler(*k, code, error);
  if (k->err.EndSignal == 0) PresentNow(k->term);  // a run told to stop shows nothing more
  k->term.con = &k->term.headless;
  terminal.reset();
  if (!k->err.RecoveryNote.empty()) std::fputs(k->err.RecoveryNote.c_str(), stderr);
  return code;
}
