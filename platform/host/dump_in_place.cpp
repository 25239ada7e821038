// An older dump file written in place: the new dump is held until the
// close in a file without a name, then copied over the older file block by
// block, once the size limit and the room are known to take it. Only where
// no file can hold it does the dump wait in memory.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_system.h"

namespace ferro::host {

namespace {

// A file without a name that holds a dump until it is written in place:
// in the target's folder where it takes one, else in the folder for
// temporary files ($TMPDIR, or /tmp). -1 when neither takes one.
int HoldingFile(const std::string& target) {
  const char* temporaryFolder = ::getenv("TMPDIR");
  const std::string folders[] = {DirectoryOf(target),
                                 temporaryFolder != nullptr && temporaryFolder[0] != '\0' ? temporaryFolder : "/tmp"};
  for (const std::string& folder : folders) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

// The older file written in place at the close, from the file that holds
// the dump until then (or, where none can be had, from memory).
int HostSystem::OpenInPlace(int fd, const std::string& target) {
  OpenFile file{fd, nullptr, {}, {}};
  file.inPlace = true;
  file.holding = HoldingFile(target);
  if (file.holding >= 0) file.writer = new FdWriter(file.holding);
  files_.push_back(std::move(file));
  return static_cast<int>(files_.size() - 1);
}

// The dump an in-place file held, written over the older file open as fd.
bool HostSystem::WriteHeldInPlace(int fd, OpenFile& file) {
  bool written = true;
  if (file.writer != nullptr) {
    written = file.writer->Flush();
    if (!written) FailedStep("writing " + dumpName_ + " in place", file.writer->error());
    delete file.writer;
    file.writer = nullptr;
  }
  if (written)
    written = file.holding >= 0 ? CopyInPlace(fd, file.holding, nullptr) : CopyInPlace(fd, -1, &file.content);
  if (file.holding >= 0) ::close(file.holding);
  file.holding = -1;
  file.content.clear();
  file.content.shrink_to_fit();
  return written;
}

// Writes the whole dump over the file open as fd, and cuts the file to its
// length: the bytes of the file open as from (read block by block), or, with
// from -1, bytes. Before the first byte is written, the file size limit is
// checked and the room the dump needs beyond the older file's end is
// reserved, so that a dump that does not fit leaves the older file as it
// was.
bool HostSystem::CopyInPlace(int fd, int from, const std::string* bytes) {
  const std::string step = "writing " + dumpName_ + " in place";
  struct stat s, source;
  if (::fstat(fd, &s) != 0 || (from >= 0 && ::fstat(from, &source) != 0)) {
    FailedStep(step, errno);
    return false;
  }
  const off_t length = from >= 0 ? source.st_size : static_cast<off_t>(bytes->size());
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
  char block[65536];
  off_t done = 0;
  while (done < length) {
    const size_t want =
        static_cast<size_t>(length - done < static_cast<off_t>(sizeof block) ? length - done : sizeof block);
    const char* at = bytes != nullptr ? bytes->data() + done : block;
    if (from >= 0) {
      const ssize_t got = ::pread(from, block, want, done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        FailedStep("reading the held dump back", got < 0 ? errno : EIO);
        return false;
      }
      if (!WriteAt(fd, block, static_cast<size_t>(got), done, step)) return false;
      done += got;
      continue;
    }
    if (!WriteAt(fd, at, want, done, step)) return false;
    done += static_cast<off_t>(want);
  }
  if (::ftruncate(fd, length) != 0) {
    FailedStep(step, errno);
    return false;
  }
  return true;
}

// Writes count bytes at offset of fd; false with the step recorded.
bool HostSystem::WriteAt(int fd, const char* bytes, size_t count, off_t offset, const std::string& step) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, bytes, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FailedStep(step, n < 0 ? errno : EIO);
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace ferro::host
