// The host system's standard output, arguments and ends: the normal end,
// the I/O error with its report, Ctrl-Break and the ending signals.
#include "platform/host/host_system.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/command_words.h"
#include "platform/host/break_signals.h"
#include "platform/host/cp437.h"
#include "platform/io_error_report.h"

namespace ferro::host {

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

// The program's own file: as the kernel names it in /proc, or, where there
// is no /proc (a rescue system), the path it was started by, which the
// kernel hands over to every program (AT_EXECFN).
void HostSystem::ProgramPath(Text& out) {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    n = started != nullptr ? static_cast<ssize_t>(std::strlen(started)) : 0;
    if (n > 0 && n < static_cast<ssize_t>(sizeof path)) std::memcpy(path, started, static_cast<size_t>(n));
  }
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) {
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
                       dumpNameTooLong_ ? nullptr : dumpName_.c_str());
    if (!failedStep_.empty()) line += ": " + failedStep_;
    if (lastError_ != 0) line += std::string(": ") + std::strerror(lastError_);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  EndActions(status);
  std::_Exit(status);
}

void HostSystem::FailDumpNameTooLong() {
  dumpNameTooLong_ = true;
  failedStep_.clear();
  lastError_ = 0;
  FailIo(IoError::DumpCreate);
  __builtin_unreachable();  // FailIo does not return; the call is virtual
}

void HostSystem::Finish(int status) {
  ending_ = true;
  if (status == kExitCtrlBreak) stdout_.Flush();
  EndActions(status);
  std::_Exit(status);
}

void HostSystem::EndActions(int status) {
  CleanUp();
  AtEnd(status);
  std::fflush(stderr);
}

// Ends the run as the signal's default action would, once the terminal and
// the files are in order: the shell sees the signal.
void HostSystem::EndBySignal(int signal) {
  ending_ = true;
  EndActions(128 + signal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace ferro::host
