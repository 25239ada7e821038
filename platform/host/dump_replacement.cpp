// The dump file created: a new file, or an older one replaced only by a
// complete new dump, moved over it in one step or, where that cannot be,
// written in place (dump_in_place.cpp).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/host/host_system.h"

namespace ferro::host {

namespace {

// True when a file could not be made for want of room: blocks or quota.
// A file system out of inodes only (an overwrite needs none) is not.
bool OutOfSpace(int error, const std::string& directory) {
  if (error == EDQUOT) return true;
  if (error != ENOSPC) return false;
  struct statvfs v;
  return !(::statvfs(directory.c_str(), &v) == 0 && v.f_files != 0 && v.f_favail == 0);
}

}  // namespace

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
  if (older.st_nlink > 1) return OpenInPlace(targetFd, target);
  std::string temporary;
  const int fd = TemporaryFile(target, temporary);
  if (fd < 0) {
    const int error = errno;
    if (!OutOfSpace(error, DirectoryOf(target))) return OpenInPlace(targetFd, target);
    ::close(targetFd);
    FailedStep("creating " + temporary, error);
    return -1;
  }
  if (::fchown(fd, older.st_uid, older.st_gid) != 0) {
    // Not the owner's to give: the older file keeps its owner.
    ::close(fd);
    ::unlink(temporary.c_str());
    return OpenInPlace(targetFd, target);
  }
  ::close(targetFd);
  ::fchmod(fd, older.st_mode & 07777);
  OpenFile file{fd, new FdWriter(fd), temporary, target};
  file.keepsContent = true;
  files_.push_back(std::move(file));
  return static_cast<int>(files_.size() - 1);
}

// Moves the complete temporary file over the target. Where the move is
// refused (a bind-mounted target, a folder that keeps others' files), the
// older file is written in place instead, as a plain overwrite would be,
// from the temporary file, whose name is gone before the first byte is
// copied: nothing is left behind, whatever becomes of the copy.
bool HostSystem::MoveOver(OpenFile& file) {
  if (::rename(file.temporary.c_str(), file.target.c_str()) == 0) return true;
  const int refused = errno;
  const std::string step = "moving " + file.temporary + " over " + file.target;
  const int fd = file.keepsContent ? ::open(file.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) {
    FailedStep(step, refused);
    return false;
  }
  const int held = ::open(file.temporary.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (held < 0) {
    FailedStep("reading " + file.temporary + " back", errno);
    ::close(fd);
    return false;
  }
  ::unlink(file.temporary.c_str());
  file.temporary.clear();
  const bool written = CopyInPlace(fd, held, nullptr);
  ::close(held);
  if (!written) {
    ::close(fd);
    FailIo(IoError::DumpWrite);
  }
  if (::close(fd) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

}  // namespace ferro::host
