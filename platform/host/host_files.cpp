// The host system's files: the vendor list read, the dump file written,
// and a dump replacing an older file only once it is complete.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/host/break_signals.h"
#include "platform/host/host_system.h"

namespace ferro::host {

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
  temporary += '.';
  temporary.append(target, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
  temporary += "-XXXXXX";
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
    ::poll(nullptr, 0, kBreakPollMs);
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
