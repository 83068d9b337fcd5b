#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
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

// In a child: registers two clean-ups and the signal ends the process.
[[noreturn]] void raiseWithCleanUps(int signalNumber, std::string* first, std::string* second) {
  SignalCleanUp one(removeFile, first->data());
  SignalCleanUp two(removeFile, second->data());
  std::raise(signalNumber);
  std::_Exit(0);  // not reached: the signal ends the process
}

TEST_F(SignalCleanUpTest, EndingSignalRunsEveryCleanUpAndStillEndsTheProcess) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    std::ofstream(first_) << "x";
    std::ofstream(second_) << "x";
    EXPECT_EXIT(raiseWithCleanUps(signalNumber, &first_, &second_),
                ::testing::KilledBySignal(signalNumber), "");
    EXPECT_FALSE(fs::exists(first_));
    EXPECT_FALSE(fs::exists(second_));
  }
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
[[noreturn]] void raiseWhileHeld(std::string* first, std::string* second) {
  {
    const EndingSignalsHeld held;
    std::raise(SIGTERM);
    ::unlink(first->c_str());  // still running
    static SignalCleanUp cleanUp(removeFile, second->data());
  }
  std::_Exit(0);
}

TEST_F(SignalCleanUpTest, HeldSignalArrivesWhenTheHoldEnds) {
  EXPECT_EXIT(raiseWhileHeld(&first_, &second_), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(fs::exists(first_));
  EXPECT_FALSE(fs::exists(second_));
}

}  // namespace
}  // namespace talwik
