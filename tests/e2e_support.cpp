/*
 * Gives the end-to-end tests scratch directories, two ways to run the talwik binary, and small
 * helpers for their data. runTalwik() spawns the program on pipes and pumps input and output
 * itself until both outputs close. launch() forks instead, so that it can set limits, user and
 * signals before the exec, and collects output in memory files that are read once the child is
 * gone. Both report a normal exit by its code and a death by signal as 128 plus the signal number.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace talwik::e2e {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talwik-e2e-XXXXXX").string();
  // mkdtemp() replaces the X's in place, so `pattern` holds the real directory name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The loop body runs before the iterator descends, so a locked subdirectory is opened up in time
// to be walked and emptied.
TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may have made files unreadable; give the owner access back first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(name));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempDir::exists(const std::string& name) const {
  struct stat info;
  // lstat() does not follow links, so a dangling symbolic link counts as existing.
  return lstat(file(name).c_str(), &info) == 0;
}

// Blocks until the child has closed both outputs and ended; unlike launch(), it has no time limit.
RunResult runTalwik(const std::string& workingDir, const std::vector<std::string>& arguments,
                    const std::string& input) {
  // The child may stop reading its input early; that must not kill us.
  signal(SIGPIPE, SIG_IGN);
  // The ignore above is process-wide and outlasts this call. Ignored signals also survive an exec,
  // so this child inherits it, whereas launch() puts its child's signals back to default.
  int toChild[2], fromChild[2], errChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0 || pipe(errChild) != 0)
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errChild[1], 2);
  // Runs after the dup2 actions, as file actions are carried out in the order added. The child
  // must not keep toChild[1], or it would hold its own input open and never see the end of it.
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], errChild[0], errChild[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());

  std::vector<std::string> argvStrings{TALWIK_BINARY};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argvStrings, which must not change or go away before the spawn.
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, TALWIK_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. A read reports end of file only when every write end is
  // closed, so keeping fromChild[1] or errChild[1] would leave the loop below waiting for ever.
  close(toChild[0]);
  close(fromChild[1]);
  close(errChild[1]);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  // Feed the input and drain both outputs together so no pipe fills up.
  RunResult result;
  std::size_t written = 0;
  int inFd = toChild[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // poll() promises only some room. A blocking write of a large input could stall here while the
    // child itself waits for its output to be drained.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  // Ends when both outputs are finished, not when all input is written; a child that stops early
  // leaves the rest unsent.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {fromChild[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errChild[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Hangup and error bits count as well, though not asked for: a closed output may show only
      // as POLLHUP, and the read below then returns 0 and marks it finished.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        // Writes may be partial. If 65536 of 100000 bytes go in, `written` moves on and the other
        // 34464 follow in later passes. A failed write ends the feeding.
        ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r <= 0) {
        if (fds[i].fd == fromChild[0]) outOpen = false;
        else errOpen = false;
        continue;
      }
      (fds[i].fd == fromChild[0] ? result.screen : result.errors).append(buffer, r);
    }
  }
  if (inFd >= 0) close(inFd);
  close(fromChild[0]);
  close(errChild[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit code of 3 gives 3; death by SIGKILL, signal 9, gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

std::string readWhole(int fd) {
  std::string bytes;
  char buffer[65536];
  // The child wrote through a descriptor sharing this file offset, so it stands after the output
  // and must be wound back.
  lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

}  // namespace

Outcome launch(const std::string& workingDir, const Launch& how) {
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  // Output is captured only when the caller names neither a descriptor nor a path; otherwise the
  // matching text in the Outcome stays empty.
  const bool keepOut = how.out.fd < 0 && how.out.path.empty();
  const bool keepErr = how.err.fd < 0 && how.err.path.empty();
  // Close-on-exec drops this descriptor at the exec, but the copies dup2() makes at 1 and 2 do not
  // carry the flag and stay open.
  const int out = keepOut ? memfd_create("talwik-out", MFD_CLOEXEC) : -1;
  const int err = keepErr ? memfd_create("talwik-err", MFD_CLOEXEC) : -1;
  if ((keepOut && out < 0) || (keepErr && err < 0)) throw std::runtime_error("memfd_create failed");
  std::vector<std::string> argvStrings{TALWIK_BINARY};
  argvStrings.insert(argvStrings.end(), how.arguments.begin(), how.arguments.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Setup failures leave with 126 and a failed exec with 127. _exit() is used so that stdio
    // buffers copied from the parent are not flushed a second time.
    if (chdir(workingDir.c_str()) != 0) _exit(126);
    // A descriptor wins over a path, and a path over the default. Relative paths are taken from
    // workingDir, since the chdir() has already happened.
    const auto open = [](const Stream& stream, int kept, bool input) {
      if (stream.fd >= 0) return stream.fd;
      if (!stream.path.empty())
        return input ? ::open(stream.path.c_str(), O_RDONLY)
                     : ::open(stream.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      return input ? ::open("/dev/null", O_RDONLY) : kept;
    };
    const int in = open(how.in, -1, true);
    const int o = open(how.out, out, false);
    const int e = open(how.err, err, false);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    // Closed only after the copies are in place, so the program finds no stream at all instead of
    // /dev/null or a memory file.
    if (how.in.closed) close(0);
    if (how.out.closed) close(1);
    if (how.err.closed) close(2);
    // A negative value leaves the inherited limit alone, here and for the two limits below; zero
    // is a real limit.
    if (how.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(how.fileSizeLimit), static_cast<rlim_t>(how.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (how.cpuSeconds >= 0) {
      rlimit limit{static_cast<rlim_t>(how.cpuSeconds), static_cast<rlim_t>(how.cpuSeconds)};
      if (setrlimit(RLIMIT_CPU, &limit) != 0) _exit(126);
    }
    if (how.addressSpaceLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(how.addressSpaceLimit),
                   static_cast<rlim_t>(how.addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    // The user goes last, because after setuid() the process may no longer change its groups. The
    // streams were opened above with the original user's rights.
    if (how.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0))
      _exit(126);
    // Every signal at its default action and none held back, whatever the
    // test runner left; no core file from a test that ends talwik by one.
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
    // The signal mask survives an exec too, so it is emptied here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Runs last, under the limits and user set above. It works on the child's copy of memory, so
    // the test sees none of its changes to variables.
    if (how.inChild && !how.inChild()) _exit(kNotLaunched);
    execv(TALWIK_BINARY, argv.data());
    _exit(127);
  }

  // Called straight after the fork, so the child may not have reached its exec yet. The hang limit
  // starts counting only when this returns.
  if (how.whileRunning) how.whileRunning(pid);
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangLimitSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.hung = true;
      kill(pid, SIGKILL);
      // Waits for the killed child, so that no zombie is left and `status` is filled for the lines
      // below.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  outcome.signalled = WIFSIGNALED(status);
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (out >= 0) {
    outcome.screen = readWhole(out);
    close(out);
  }
  if (err >= 0) {
    outcome.errors = readWhole(err);
    close(err);
  }
  return outcome;
}

std::string readSourceFile(const std::string& relativePath) {
  std::ifstream in(std::string(TALWIK_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relativePath);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string gzipped(const std::string& bytes) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case lets one deflate() call finish the stream; the unused end is cut off
  // by total_out.
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Rows count from 1. In "a\nbc\nd", row 2 starts at offset 2 and ends before 4, giving "bc"; row 3
// has no newline and runs to the end; row 4 gives an empty string, just as a blank row does.
std::string screenRow(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int r = 1; r < row; ++r) {
    start = screen.find('\n', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  std::size_t end = screen.find('\n', start);
  return screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace talwik::e2e
