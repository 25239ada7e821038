// The operating system of a host (Linux and the simulated PC): standard
// output, arguments, files and the process end.
#ifndef FERRO_PLATFORM_HOST_HOST_SYSTEM_H
#define FERRO_PLATFORM_HOST_HOST_SYSTEM_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/host/config_access_gate.h"
#include "platform/host/fd_writer.h"
#include "platform/platform.h"

namespace ferro::host {

// The program's arguments split into words as DOS splits a command tail
// (platform/command_words.h).
std::vector<std::string> CommandWords(int argc, char** argv, int first);

// The folder that holds path: "." for a bare name.
inline std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Standard output, files, arguments and the process end.
class HostSystem : public System {
 public:
  HostSystem(std::string name, std::vector<std::string> words, bool standardOutputIsTerminal);

  // The program's name, which starts its reports.
  const char* Name() const { return name_.c_str(); }
  bool StandardOutputIsConsole() override { return stdoutIsTerminal_; }
  bool WriteStandardOutput(const char* bytes, size_t count) override;
  unsigned ArgumentCount() override { return static_cast<unsigned>(words_.size()); }
  void Argument(unsigned index, Text& out) override;
  void ProgramPath(Text& out) override;
  int OpenForReading(const char* name) override;
  int ReadBlock(int handle, uint8_t* buffer, unsigned count) override;
  bool SeekFile(int handle, uint32_t offset) override;
  bool FileLength(int handle, uint32_t& length) override;
  int ReadAt(int handle, uint32_t offset, uint8_t* buffer, unsigned count) override;
  bool Close(int handle) override;
  int Create(const char* name) override;
  bool WriteFile(int handle, const char* bytes, unsigned count) override;
  [[noreturn]] void Exit(int status) override;
  [[noreturn]] void FailIo(IoError error) override;
  [[noreturn]] void FailDumpNameTooLong() override;

  // Screen text, already in the terminal's form, on standard output.
  bool WriteScreen(const std::string& bytes);
  bool FlushStandardOutput();
  // Ends the run at once when Ctrl-Break was pressed or an ending signal
  // came.
  void CheckBreak();
  // The same, but only outside a configuration access.
  void CheckBreakOutside(const ConfigAccessGate& gate) {
    if (!gate.Inside()) CheckBreak();
  }

 protected:
  // Called once at every end of the run, before the process exits.
  virtual void AtEnd(int status) { (void)status; }

 private:
  struct OpenFile {
    OpenFile(int fd, FdWriter* writer, std::string temporary = {}, std::string target = {})
        : fd(fd), writer(writer), temporary(std::move(temporary)), target(std::move(target)) {}
    int fd = -1;
    FdWriter* writer = nullptr;
    // A file being replaced: written under the temporary name beside it and
    // moved over the target only when every write and the close succeeded.
    // A new file written under its own name has it as both names.
    std::string temporary;
    std::string target;
    // An existing file that is written in place (inPlace): what the dump
    // has written so far is held until the close in a file without a name
    // (holding, written through writer), or where none can be had in
    // content. keepsContent: a temporary file that replaces an older one,
    // which is written in place from the temporary's bytes when the move
    // over it is refused.
    bool inPlace = false;
    bool keepsContent = false;
    int holding = -1;
    std::string content;
  };
  [[noreturn]] void Finish(int status);
  [[noreturn]] void EndBySignal(int signal);
  // What every end does before the process goes: the files still being
  // written under a temporary name dropped (CleanUp), the build's own end
  // (AtEnd), standard error written out.
  void EndActions(int status);
  void CleanUp();
  int CreateNew(const char* name, mode_t mode);
  int CreateReplacing(const std::string& target, const struct stat& older);
  int OpenInPlace(int fd, const std::string& target);
  int OpenExisting(const char* name);
  bool WriteHeldInPlace(int fd, OpenFile& file);
  bool CopyInPlace(int fd, int from, const std::string* bytes);
  bool WriteAt(int fd, const char* bytes, size_t count, off_t offset, const std::string& step);
  bool MoveOver(OpenFile& file);
  int TemporaryFile(const std::string& target, std::string& temporary);
  // Records a failed step (what was being done, and errno) for the report.
  void FailedStep(std::string step, int error);
  // Reads count bytes or up to the file's end, at offset (pread), or where
  // the file stands when offset is negative; -1 on an error.
  int ReadWhole(int handle, uint8_t* buffer, unsigned count, off_t offset);

  std::string name_;
  std::vector<std::string> words_;
  bool stdoutIsTerminal_;
  // Standard output on a terminal is written through at once, so that what
  // the program shows while it works is seen then; to a pipe or a file it is
  // held back in the buffer.
  bool writeThrough_;
  FdWriter stdout_{1};
  std::string dumpName_;  // the name of the last file to be created, for its report
  std::vector<OpenFile> files_;
  int lastError_ = 0;
  bool dumpNameTooLong_ = false;  // the dump file's name was too long to be tried
  std::string failedStep_;        // the step of a file operation that failed, when it is not the operation itself
  bool ending_ = false;
};

}  // namespace ferro::host

#endif
