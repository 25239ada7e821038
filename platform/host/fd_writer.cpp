// The buffered writer: whole writes that wait for a slow reader, given up
// on a break.
#include "platform/host/fd_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include "platform/host/break_signals.h"

namespace ferro::host {

namespace {

constexpr size_t kWriterBuffer = 8192;

// Writes every byte, waiting while the target takes no more (a pipe whose
// reader is slow). A write that cannot go on while a break is pending is
// given up, so that a stalled reader cannot hold off a Ctrl-Break.
bool WriteAll(int fd, const char* bytes, size_t count, int& error) {
  // A pipe takes a write of PIPE_BUF bytes whole once it reports room.
  constexpr size_t kPart = PIPE_BUF;
  while (count > 0) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kBreakPollMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      if (g_breakRequested) {
        error = EINTR;
        return false;
      }
      // A descriptor open for reading only (the read end of a pipe) never
      // becomes writable: it is the write error it would give.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        error = EBADF;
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

}  // namespace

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

}  // namespace ferro::host
