// Opening the terminal where there is none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "term/terminal.h"

namespace {

// Standard input that is no terminal gives no backend (the program then
// says it needs one) and leaves nothing to restore.
TEST(Terminal, NoTerminalNoBackend) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open("/dev/null", O_RDWR);
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    auto t = OpenTerminal();
    TerminalEmergencyRestore();  // nothing open: must do nothing, and not crash
    _exit(t ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
