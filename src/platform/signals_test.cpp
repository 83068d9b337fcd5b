#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace talwik {
namespace {

namespace fs = std::filesystem;

void removeFile(void* path) { ::unlink(static_cast<const char*>(path)); }

class SignalCleanUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talwik_signal_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    first_ = (dir_ / "first").string();
    second_ = (dir_ / "second").string();
    std::ofstream(first_) << "x";
    std::ofstream(second_) << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string first_;
  std::string second_;
};

// Runs `body` in a child without a core file and returns how it ended
// (its wait status; a child that stops is killed, and reported stopped).
template <typename Body>
int endOfChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    body();
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    ::kill(pid, SIGKILL);
    int killed;
    ::waitpid(pid, &killed, 0);
  }
  return status;
}

// Whether a signal at its default action ends the process that raises it,
// found by trying it rather than from a list; an action that cannot be set
// (a signal the C library keeps for itself) counts as none.
bool defaultActionEnds(int signalNumber) {
  const int status = endOfChild([signalNumber] {
    if (std::signal(signalNumber, SIG_DFL) == SIG_ERR) std::_Exit(2);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signalNumber);
  });
  return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
}

TEST_F(SignalCleanUpTest, EveryEndingSignalRunsEveryCleanUpAndStillEndsTheProcess) {
  int ending = 0;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    // SIGKILL cannot be caught; a write past the file-size limit is a
    // failed write rather than the end (setOutputSignalActions).
    if (signalNumber == SIGKILL || signalNumber == SIGXFSZ) continue;
    if (!defaultActionEnds(signalNumber)) continue;
    ++ending;
    SCOPED_TRACE(std::to_string(signalNumber) + " " + strsignal(signalNumber));
    std::ofstream(first_) << "x";
    std::ofstream(second_) << "x";
    const int status = endOfChild([&] {
      SignalCleanUp one(removeFile, first_.data());
      SignalCleanUp two(removeFile, second_.data());
      std::raise(signalNumber);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    EXPECT_FALSE(fs::exists(first_));
    EXPECT_FALSE(fs::exists(second_));
  }
  // The classic ones and at least the 30 real-time signals Linux has.
  EXPECT_GE(ending, 50);
}

// In a child: a clean-up that has ended runs no more, and one that lives
// runs alone.
[[noreturn]] void raiseAfterOneEnded(std::string* first, std::string* second) {
  { SignalCleanUp ended(removeFile, first->data()); }
  SignalCleanUp live(removeFile, second->data());
  std::raise(SIGTERM);
  std::_Exit(0);
}

TEST_F(SignalCleanUpTest, EndedCleanUpsDoNotRun) {
  EXPECT_EXIT(raiseAfterOneEnded(&first_, &second_), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(fs::exists(first_));
  EXPECT_FALSE(fs::exists(second_));
}

// In a child: SIGHUP ignored beforehand (as under nohup) stays ignored; the
// process goes on and the clean-up does not run.
[[noreturn]] void raiseIgnored(std::string* first) {
  std::signal(SIGHUP, SIG_IGN);
  SignalCleanUp cleanUp(removeFile, first->data());
  std::raise(SIGHUP);
  std::_Exit(3);
}

TEST_F(SignalCleanUpTest, IgnoredSignalStaysIgnored) {
  EXPECT_EXIT(raiseIgnored(&first_), ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(fs::exists(first_));
}

// In a child: a signal raised while held arrives only when the hold ends,
// and then the clean-up registered meanwhile runs.
[[noreturn]] void raiseWhileHeld(int signalNumber, std::string* first, std::string* second) {
  {
    const EndingSignalsHeld held;
    std::raise(signalNumber);
    ::unlink(first->c_str());  // still running
    static SignalCleanUp cleanUp(removeFile, second->data());
  }
  std::_Exit(0);
}

TEST_F(SignalCleanUpTest, HeldSignalArrivesWhenTheHoldEnds) {
  for (int signalNumber :
       {SIGTERM, SIGINT, SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signalNumber));
    std::ofstream(first_) << "x";
    std::ofstream(second_) << "x";
    EXPECT_EXIT(raiseWhileHeld(signalNumber, &first_, &second_),
                ::testing::KilledBySignal(signalNumber), "");
    EXPECT_FALSE(fs::exists(first_));
    EXPECT_FALSE(fs::exists(second_));
  }
}

}  // namespace
}  // namespace talwik
