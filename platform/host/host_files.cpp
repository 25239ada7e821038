// The host system's files: the vendor list read and the dump file written.
// How a dump replaces an older file is in dump_replacement.cpp.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "platform/host/break_signals.h"
#include "platform/host/host_system.h"

namespace ferro::host {

namespace {

// Errors of an open that say there is no such file, as opposed to one that
// is there but cannot be reached.
bool NoSuchFile(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

// Only a regular file is read: a pipe, a device or a directory has no end
// to reach, or none that a list can have, and counts as a file that cannot
// be opened, as a file that is not there does. The open itself does not
// wait (a FIFO without a writer). A file that is there but cannot be opened
// (no permission, no descriptor left) is an error reading the list.
int HostSystem::OpenForReading(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (NoSuchFile(errno)) return -1;
    FailedStep(name, errno);
    FailIo(IoError::ListRead);
  }
  struct stat s;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  files_.push_back({fd, nullptr, {}, {}});
  return static_cast<int>(files_.size() - 1);
}

bool HostSystem::SeekFile(int handle, uint32_t offset) {
  return ::lseek(files_[handle].fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool HostSystem::FileLength(int handle, uint32_t& length) {
  struct stat s;
  if (::fstat(files_[handle].fd, &s) != 0 || s.st_size < 0 || s.st_size > static_cast<off_t>(UINT32_MAX)) return false;
  length = static_cast<uint32_t>(s.st_size);
  return true;
}

int HostSystem::ReadAt(int handle, uint32_t offset, uint8_t* buffer, unsigned count) {
  return ReadWhole(handle, buffer, count, static_cast<off_t>(offset));
}

int HostSystem::ReadBlock(int handle, uint8_t* buffer, unsigned count) {
  // Every loop over a file's blocks (the list's signature search and body)
  // comes here for each block.
  return ReadWhole(handle, buffer, count, -1);
}

int HostSystem::ReadWhole(int handle, uint8_t* buffer, unsigned count, off_t offset) {
  CheckBreak();
  const int fd = files_[handle].fd;
  unsigned total = 0;
  while (total < count) {
    const ssize_t n = offset < 0 ? ::read(fd, buffer + total, count - total)
                                 : ::pread(fd, buffer + total, count - total, offset + total);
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

void HostSystem::FailedStep(std::string step, int error) {
  failedStep_ = std::move(step);
  lastError_ = error;
}

bool HostSystem::Close(int handle) {
  OpenFile& file = files_[handle];
  if (file.inPlace) {
    const int fd = file.fd;
    file.fd = -1;
    file.inPlace = false;
    // A failure here leaves the older file as it was: it is a failed write.
    if (!WriteHeldInPlace(fd, file)) FailIo(IoError::DumpWrite);
    if (::close(fd) != 0) {
      lastError_ = errno;
      return false;
    }
    return true;
  }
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
    if (ok) ok = MoveOver(file);
    if (!ok) ::unlink(file.temporary.c_str());
    file.temporary.clear();
  }
  file.content.clear();
  return ok;
}

// Opens a file that is not replaced but written as it stands. Opening a
// FIFO waits for its reader; the wait ends on a break. Anything else that
// has no one behind it (a socket, a device without its driver) is refused.
int HostSystem::OpenExisting(const char* name) {
  int fd;
  for (;;) {
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENXIO) break;
    struct stat s;
    if (::stat(name, &s) != 0 || !S_ISFIFO(s.st_mode)) {
      errno = ENXIO;
      break;
    }
    CheckBreak();  // a FIFO with no reader yet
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
  OpenFile& file = files_[handle];
  if (file.inPlace && file.writer == nullptr) {
    // No file could hold it: the dump waits in memory, as far as there is
    // room for it.
    try {
      file.content.append(bytes, count);
    } catch (const std::bad_alloc&) {
      FailedStep("holding the dump for " + dumpName_ + " in memory", ENOMEM);
      return false;
    }
    return true;
  }
  FdWriter* writer = file.writer;
  if (writer != nullptr && writer->Write(bytes, count)) return true;
  if (writer != nullptr && file.inPlace) FailedStep("writing " + dumpName_ + " in place", writer->error());
  if (writer != nullptr) lastError_ = writer->error();
  return false;
}

void HostSystem::CleanUp() {
  for (OpenFile& file : files_) {
    if (file.inPlace && file.fd >= 0) {
      // The older file is untouched until the close: it stays as it was,
      // and the file that held the dump, which has no name, goes.
      ::close(file.fd);
      file.fd = -1;
      if (file.holding >= 0) ::close(file.holding);
      file.holding = -1;
    }
    if (file.temporary.empty()) continue;
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    ::unlink(file.temporary.c_str());
    file.temporary.clear();
  }
}

}  // namespace ferro::host
