// The host system's files: the vendor list read, the dump file written,
// and a dump replacing an older file only once it is complete.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "platform/host/break_signals.h"
#include "platform/host/host_system.h"

namespace ferro::host {

namespace {

// Errors of an open that say there is no such file, as opposed to one that
// is there but cannot be reached.
bool NoSuchFile(int error) { return error == ENOENT || error == ENOTDIR; }

// True when a file could not be made for want of room: blocks or quota.
// A file system out of inodes only (an overwrite needs none) is not.
bool OutOfSpace(int error, const std::string& directory) {
  if (error == EDQUOT) return true;
  if (error != ENOSPC) return false;
  struct statvfs v;
  return !(::statvfs(directory.c_str(), &v) == 0 && v.f_files != 0 && v.f_favail == 0);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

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
    if (!WriteInPlace(fd, file.content)) FailIo(IoError::DumpWrite);
    file.content.clear();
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

namespace {

// The whole of a file; false with errno on a failure.
bool ReadWhole(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    content.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

// Moves the complete temporary file over the target. Where the move is
// refused (a bind-mounted target, a folder that keeps others' files), the
// older file is written in place instead, as a plain overwrite would be.
bool HostSystem::MoveOver(OpenFile& file) {
  if (::rename(file.temporary.c_str(), file.target.c_str()) == 0) return true;
  const int refused = errno;
  const std::string step = "moving " + file.temporary + " over " + file.target;
  const int fd = file.keepsContent ? ::open(file.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) {
    FailedStep(step, refused);
    return false;
  }
  // The complete dump, read back from the temporary file: only this rare
  // way needs it in memory, not every dump while it is written.
  std::string content;
  if (!ReadWhole(file.temporary, content)) {
    FailedStep("reading " + file.temporary + " back", errno);
    ::close(fd);
    return false;
  }
  ::unlink(file.temporary.c_str());
  file.temporary.clear();
  if (!WriteInPlace(fd, content)) {
    ::close(fd);
    FailIo(IoError::DumpWrite);
  }
  if (::close(fd) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

// Writes the whole dump over the file open as fd, and cuts the file to its
// length. Before the first byte is written, the file size limit is checked
// and the room the dump needs beyond the older file's end is reserved, so
// that a dump that does not fit leaves the older file as it was.
bool HostSystem::WriteInPlace(int fd, const std::string& bytes) {
  const std::string step = "writing " + dumpName_ + " in place";
  struct stat s;
  if (::fstat(fd, &s) != 0) {
    FailedStep(step, errno);
    return false;
  }
  const off_t length = static_cast<off_t>(bytes.size());
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(length) > limit.rlim_cur) {
    FailedStep(step, EFBIG);
    return false;
  }
  if (length > s.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, s.st_size, length - s.st_size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    FailedStep(step, errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FailedStep(step, n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::ftruncate(fd, length) != 0) {
    FailedStep(step, errno);
    return false;
  }
  return true;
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
    return CreateNew(name, 0666 & ~mask);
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
  return CreateReplacing(S_ISLNK(link.st_mode) ? std::string(resolved) : std::string(name), file);
}

// The temporary file beside target: in its directory, named after it.
int HostSystem::TemporaryFile(const std::string& target, std::string& temporary) {
  const size_t slash = target.rfind('/');
  temporary = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  temporary += '.';
  temporary.append(target, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
  temporary += "-XXXXXX";
  return ::mkostemp(temporary.data(), O_CLOEXEC);
}

// A new file is written under a temporary name and moved to its own at the
// close. Where no temporary file can be made (a name too long for one), the
// file is created under its own name, and removed again if the dump fails.
int HostSystem::CreateNew(const char* name, mode_t mode) {
  std::string temporary;
  int fd = TemporaryFile(name, temporary);
  if (fd < 0) {
    temporary = name;
    fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
      lastError_ = errno;
      return -1;
    }
  }
  ::fchmod(fd, mode);
  files_.push_back({fd, new FdWriter(fd), temporary, name});
  return static_cast<int>(files_.size() - 1);
}

// Replaces an existing regular file. A file the program may not write is
// refused, as a plain open for writing would refuse it, whatever the folder
// allows. The new dump is written under a temporary name in the target's
// directory, so that the target is replaced in one step by Close, or not at
// all; it gets the older file's mode and owner. Where that cannot be (the
// file has further names, an owner the program cannot give, a folder that
// takes no temporary file for a reason other than space), the older file is
// written in place.
int HostSystem::CreateReplacing(const std::string& target, const struct stat& older) {
  const int targetFd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (targetFd < 0) {
    lastError_ = errno;
    return -1;
  }
  if (older.st_nlink > 1) return OpenInPlace(targetFd);
  std::string temporary;
  const int fd = TemporaryFile(target, temporary);
  if (fd < 0) {
    const int error = errno;
    if (!OutOfSpace(error, DirectoryOf(target))) return OpenInPlace(targetFd);
    ::close(targetFd);
    FailedStep("creating " + temporary, error);
    return -1;
  }
  if (::fchown(fd, older.st_uid, older.st_gid) != 0) {
    // Not the owner's to give: the older file keeps its owner.
    ::close(fd);
    ::unlink(temporary.c_str());
    return OpenInPlace(targetFd);
  }
  ::close(targetFd);
  ::fchmod(fd, older.st_mode & 07777);
  OpenFile file{fd, new FdWriter(fd), temporary, target};
  file.keepsContent = true;
  files_.push_back(std::move(file));
  return static_cast<int>(files_.size() - 1);
}

// The older file written in place at the close, from the dump held until
// then.
int HostSystem::OpenInPlace(int fd) {
  OpenFile file{fd, nullptr, {}, {}};
  file.inPlace = true;
  files_.push_back(std::move(file));
  return static_cast<int>(files_.size() - 1);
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
  if (file.inPlace) {
    file.content.append(bytes, count);
    return true;
  }
  FdWriter* writer = file.writer;
  if (writer != nullptr && writer->Write(bytes, count)) return true;
  if (writer != nullptr) lastError_ = writer->error();
  return false;
}

void HostSystem::CleanUp() {
  for (OpenFile& file : files_) {
    if (file.inPlace && file.fd >= 0) {
      // The older file is untouched until the close: it stays as it was.
      ::close(file.fd);
      file.fd = -1;
    }
    if (file.temporary.empty()) continue;
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    ::unlink(file.temporary.c_str());
    file.temporary.clear();
  }
}

}  // namespace ferro::host
