#include "platform/posix/host.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/command_words.h"
#include "platform/io_error_report.h"
#include "platform/posix/cp437.h"
#include "platform/posix/key_decode.h"

namespace ferro::host {

volatile std::sig_atomic_t g_breakRequested = 0;
volatile std::sig_atomic_t g_endSignal = 0;

namespace {

void OnBreak(int) { g_breakRequested = 1; }

void OnEndSignal(int signal) {
  g_endSignal = signal;
  g_breakRequested = 1;
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kPollStepMs = 50;

constexpr char kHighOn[] = "\x1b[1m";
constexpr char kHighOff[] = "\x1b[22m";
constexpr char kClear[] = "\x1b[H\x1b[2J";
constexpr size_t kWriterBuffer = 8192;

std::string ScreenForm(const char* bytes, size_t count) {
  std::string out;
  out.reserve(count + count / 4);
  for (size_t i = 0; i < count; ++i) AppendCp437AsUtf8(out, static_cast<uint8_t>(bytes[i]));
  return out;
}

// Writes every byte, waiting while the target takes no more (a pipe whose
// reader is slow). A write that cannot go on while a break is pending is
// given up, so that a stalled reader cannot hold off a Ctrl-Break.
bool WriteAll(int fd, const char* bytes, size_t count, int& error) {
  // A pipe takes a write of PIPE_BUF bytes whole once it reports room.
  constexpr size_t kPart = PIPE_BUF;
  while (count > 0) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kPollStepMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      if (g_breakRequested) {
        error = EINTR;
        return false;
      }
      continue;
    }
    const ssize_t n = ::write(fd, bytes, count < kPart ? count : kPart);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error = errno;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Waits until fd has input, up to timeoutMs (-1: no limit). Polls in short
// steps so that a Ctrl-Break that comes just before the wait begins still
// ends it; false on a break, a time-out or an error.
bool WaitReadable(int fd, int timeoutMs) {
  constexpr int kStepMs = kPollStepMs;
  for (int waited = 0;; waited += kStepMs) {
    if (g_breakRequested) return false;
    const int step = timeoutMs < 0 ? kStepMs : std::min(kStepMs, timeoutMs - waited);
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, step < 0 ? 0 : step);
    if (ready > 0) return (p.revents & (POLLIN | POLLHUP)) != 0;
    if (ready < 0 && errno != EINTR) return false;
    if (timeoutMs >= 0 && waited + kStepMs >= timeoutMs) return false;
  }
}

}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on: no write is lost half-way, and every wait that
  // could last (keyboard, output, opening a pipe) polls the flag itself.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnEndSignal;
  for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not a death
  std::signal(SIGXFSZ, SIG_IGN);  // the file size limit is a write error too
}

std::vector<std::string> CommandWords(int argc, char** argv, int first) {
  std::vector<std::string> words;
  for (int i = first; i < argc; ++i) {
    const size_t length = std::strlen(argv[i]);
    size_t start = 0;
    size_t end = 0;
    while (NextCommandWord(argv[i], length, start, end)) words.emplace_back(argv[i] + start, end - start);
  }
  return words;
}

// ---- FdWriter ----

bool FdWriter::Write(const char* bytes, size_t count) {
  if (error_ != 0) return false;
  buffer_.append(bytes, count);
  return buffer_.size() < kWriterBuffer || Flush();
}

bool FdWriter::Flush() {
  if (error_ != 0) return false;
  const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size(), error_);
  buffer_.clear();
  return ok;
}

// ---- TerminalKeys ----

TerminalKeys::TerminalKeys() { fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY); }

TerminalKeys::~TerminalKeys() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads what the terminal has in raw mode, waiting up to timeoutMs (-1: no
// limit), and turns escape sequences of cursor and function keys into the
// PC's two codes.
bool TerminalKeys::Fill(int timeoutMs) {
  if (fd_ < 0) return false;
  termios saved{};
  if (tcgetattr(fd_, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The terminal is back in its own modes before this returns, also on a
  // break or an ending signal (the wait polls for them), so every end finds
  // it so.
  tcsetattr(fd_, TCSANOW, &raw);
  bool got = false;
  if (WaitReadable(fd_, timeoutMs)) {
    unsigned char bytes[16];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n > 0) {
      got = true;
      DecodeTerminalBytes(bytes, static_cast<size_t>(n), pending_);
    }
  }
  tcsetattr(fd_, TCSANOW, &saved);
  return got;
}

uint8_t TerminalKeys::WaitForKey() {
  if (pending_.empty() && !Fill(-1)) return '\r';
  if (pending_.empty()) return '\r';
  return ReadKey();
}

bool TerminalKeys::KeyPressed() { return !pending_.empty() || Fill(0); }

uint8_t TerminalKeys::ReadKey() {
  if (pending_.empty()) return 0;
  const uint8_t key = pending_.front();
  pending_.pop_front();
  return key;
}

bool TerminalKeys::ReadLine(std::string& echo) {
  (void)echo;  // the terminal echoes the line itself
  if (fd_ < 0) return true;
  for (;;) {
    while (!pending_.empty()) {
      const uint8_t key = ReadKey();
      if (key == '\r') return true;
    }
    // On Ctrl-Break the caller ends the run; any other failure is an error.
    if (!WaitReadable(fd_, -1)) return g_breakRequested != 0;
    char c;
    const ssize_t n = ::read(fd_, &c, 1);
    if (n == 0) return true;  // the terminal is gone: nothing to wait for
    if (n < 0) {
      if (errno == EINTR) {
        if (g_breakRequested) return true;
        continue;
      }
      return false;
    }
    if (c == '\n' || c == '\r') return true;
  }
}

// ---- HostConsole ----

HostConsole::HostConsole(HostSystem& system, KeySource& keys, bool screenMode)
    : system_(system), keys_(keys), screenMode_(screenMode) {}

bool HostConsole::Write(const char* bytes, size_t count) {
  system_.CheckBreak();
  if (!screenMode_) return true;  // no screen on standard output
  return system_.WriteScreen(ScreenForm(bytes, count));
}

void HostConsole::ClearScreen() {
  system_.CheckBreak();
  if (screenMode_ && !system_.WriteScreen(kClear)) system_.FailIo(IoError::OutputWrite);
}

void HostConsole::SetHighIntensity(bool high) {
  if (high == high_) return;
  high_ = high;
  if (screenMode_ && !system_.WriteScreen(high ? kHighOn : kHighOff)) system_.FailIo(IoError::OutputWrite);
}

uint8_t HostConsole::WaitForKey() {
  if (!system_.FlushStandardOutput()) system_.FailIo(IoError::OutputWrite);
  const uint8_t key = keys_.WaitForKey();
  system_.CheckBreak();
  return key;
}

bool HostConsole::KeyPressed() {
  system_.CheckBreak();
  return keys_.KeyPressed();
}

uint8_t HostConsole::ReadKey() {
  system_.CheckBreak();
  return keys_.ReadKey();
}

bool HostConsole::ReadLine() {
  if (!system_.FlushStandardOutput()) system_.FailIo(IoError::OutputWrite);
  std::string echo;
  const bool ok = keys_.ReadLine(echo);
  system_.CheckBreak();
  if (ok && screenMode_ && !echo.empty() && !system_.WriteScreen(ScreenForm(echo.data(), echo.size()))) {
    system_.FailIo(IoError::OutputWrite);
  }
  return ok;
}

void HostConsole::WaitMilliseconds(unsigned milliseconds) {
  system_.CheckBreak();
  Sleep(milliseconds);
  system_.CheckBreak();
}

void HostConsole::Sleep(unsigned milliseconds) {
  timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR && !g_breakRequested) {
  }
}

// ---- HostSystem ----

HostSystem::HostSystem(std::string name, std::vector<std::string> words, bool standardOutputIsTerminal)
    : name_(std::move(name)),
      words_(std::move(words)),
      stdoutIsTerminal_(standardOutputIsTerminal),
      writeThrough_(::isatty(1) == 1) {}

bool HostSystem::WriteStandardOutput(const char* bytes, size_t count) {
  CheckBreak();
  if (stdoutIsTerminal_) return WriteScreen(ScreenForm(bytes, count));
  if (stdout_.Write(bytes, count) && (!writeThrough_ || stdout_.Flush())) return true;
  lastError_ = stdout_.error();
  return false;
}

bool HostSystem::WriteScreen(const std::string& bytes) {
  if (stdout_.Write(bytes.data(), bytes.size()) && (!writeThrough_ || stdout_.Flush())) return true;
  lastError_ = stdout_.error();
  return false;
}

bool HostSystem::FlushStandardOutput() {
  if (stdout_.Flush()) return true;
  lastError_ = stdout_.error();
  return false;
}

void HostSystem::Argument(unsigned index, Text& out) {
  const std::string& word = words_[index - 1];
  out.Assign(word.data(), static_cast<unsigned>(word.size()));
}

void HostSystem::ProgramPath(Text& out) {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    out.Clear();
    return;
  }
  // A path longer than a text holds cannot be opened by its text; leave it
  // empty so that opening it fails plainly.
  if (n > static_cast<ssize_t>(Text::MaxLength())) {
    out.Clear();
    return;
  }
  out.Assign(path, static_cast<unsigned>(n));
}

// Only a regular file is read: a pipe, a device or a directory has no end
// to reach, or none that a list can have, and counts as a file that cannot
// be opened. The open itself does not wait (a FIFO without a writer).
int HostSystem::OpenForReading(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat s;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  files_.push_back({fd, nullptr, {}, {}});
  return static_cast<int>(files_.size() - 1);
}

int HostSystem::ReadBlock(int handle, uint8_t* buffer, unsigned count) {
  // Every loop over a file's blocks (the list's signature search and body)
  // comes here for each block.
  CheckBreak();
  unsigned total = 0;
  while (total < count) {
    const ssize_t n = ::read(files_[handle].fd, buffer + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<unsigned>(n);
  }
  return static_cast<int>(total);
}

bool HostSystem::Close(int handle) {
  OpenFile& file = files_[handle];
  bool ok = true;
  if (file.writer != nullptr) {
    ok = file.writer->Flush();
    if (!ok) lastError_ = file.writer->error();
    delete file.writer;
    file.writer = nullptr;
  }
  if (file.fd >= 0 && ::close(file.fd) != 0 && ok) {
    lastError_ = errno;
    ok = false;
  }
  file.fd = -1;
  if (!file.temporary.empty()) {
    if (ok && ::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
      lastError_ = errno;
      ok = false;
    }
    if (!ok) ::unlink(file.temporary.c_str());
    file.temporary.clear();
  }
  return ok;
}

int HostSystem::Create(const char* name) {
  CheckBreak();
  dumpName_ = name;
  // Standard output is held back in a buffer; what it holds must have been
  // written before a file is created or replaced, so that a failed write
  // there ends the run before any file is touched.
  if (!FlushStandardOutput()) FailIo(IoError::OutputWrite);
  struct stat link;
  if (::lstat(name, &link) != 0) {
    if (errno != ENOENT) {
      lastError_ = errno;
      return -1;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return CreateReplacing(name, name, 0666 & ~mask, nullptr);
  }
  struct stat file;
  if (::stat(name, &file) != 0 || !S_ISREG(file.st_mode)) {
    // A pipe or a device (or a link to one, or a link to nowhere) is
    // written as it is: there is no file to keep.
    return OpenExisting(name);
  }
  // A regular file, or a link to one: the file the link names is replaced.
  char resolved[PATH_MAX];
  if (S_ISLNK(link.st_mode) && ::realpath(name, resolved) == nullptr) return OpenExisting(name);
  return CreateReplacing(name, S_ISLNK(link.st_mode) ? std::string(resolved) : std::string(name), file.st_mode & 07777,
                         &file);
}

// Writes the file under a temporary name in the target's directory, so that
// the target is replaced in one step by Close, or not at all. The new file
// gets the older one's mode and, where the program may give it, its owner.
int HostSystem::CreateReplacing(const char* name, const std::string& target, mode_t mode, const struct stat* older) {
  const size_t slash = target.rfind('/');
  std::string temporary = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  temporary += "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + "-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat s;
    // A directory the program may not write in, holding a file it may
    // write: the file is written in place, as it always could be.
    if ((error == EACCES || error == EPERM) && ::stat(target.c_str(), &s) == 0) return OpenExisting(name);
    lastError_ = error;
    return -1;
  }
  ::fchmod(fd, mode);
  if (older != nullptr && ::fchown(fd, older->st_uid, older->st_gid) != 0) {
    // Not the owner's to give: the new file is the program's own.
  }
  files_.push_back({fd, new FdWriter(fd), temporary, target});
  return static_cast<int>(files_.size() - 1);
}

// Opens a file that is not replaced but written as it stands. Opening a
// FIFO waits for its reader; the wait ends on a break.
int HostSystem::OpenExisting(const char* name) {
  int fd;
  for (;;) {
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENXIO) break;  // ENXIO: a FIFO with no reader yet
    CheckBreak();
    ::poll(nullptr, 0, kPollStepMs);
  }
  if (fd < 0) {
    lastError_ = errno;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  files_.push_back({fd, new FdWriter(fd), {}, {}});
  return static_cast<int>(files_.size() - 1);
}

bool HostSystem::WriteFile(int handle, const char* bytes, unsigned count) {
  CheckBreak();
  FdWriter* writer = files_[handle].writer;
  if (writer != nullptr && writer->Write(bytes, count)) return true;
  if (writer != nullptr) lastError_ = writer->error();
  return false;
}

void HostSystem::CheckBreak() {
  if (!g_breakRequested || ending_) return;
  if (g_endSignal != 0) EndBySignal(g_endSignal);
  Finish(kExitCtrlBreak);
}

void HostSystem::Exit(int status) {
  if (!FlushStandardOutput() && !ending_) FailIo(IoError::OutputWrite);
  Finish(status);
}

void HostSystem::FailIo(IoError error) {
  // An operation that a break cut short is no I/O error: the break ends it.
  CheckBreak();
  const int status = static_cast<int>(error);
  if (error != IoError::OutputWrite && !ending_) stdout_.Flush();  // what was written stays
  if (!ending_) {
    ending_ = true;
    std::string line;
    WriteIoErrorReport([&line](const char* bytes, size_t count) { line.append(bytes, count); }, name_.c_str(), error,
                       dumpName_.c_str());
    if (lastError_ != 0) line += std::string(": ") + std::strerror(lastError_);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  CleanUp();
  AtEnd(status);
  std::fflush(stderr);
  std::_Exit(status);
}

void HostSystem::Finish(int status) {
  ending_ = true;
  if (status == kExitCtrlBreak) stdout_.Flush();
  CleanUp();
  AtEnd(status);
  std::fflush(stderr);
  std::_Exit(status);
}

// Ends the run as the signal's default action would, once the terminal and
// the files are in order: the shell sees the signal.
void HostSystem::EndBySignal(int signal) {
  ending_ = true;
  CleanUp();
  AtEnd(128 + signal);
  std::fflush(stderr);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

void HostSystem::CleanUp() {
  for (OpenFile& file : files_) {
    if (file.temporary.empty()) continue;
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    ::unlink(file.temporary.c_str());
    file.temporary.clear();
  }
}

}  // namespace ferro::host
