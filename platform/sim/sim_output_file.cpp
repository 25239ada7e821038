// The stats and port log files: writes that a Ctrl-Break does not cut
// short, and a checked close.
#include "platform/sim/sim_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace ferro::sim {

namespace {

// Writes of the stats and the port log. A Ctrl-Break interrupts a write
// that waits (on a FIFO whose reader lags); the write goes on, so that the
// file loses nothing and the run ends as the break says.
ssize_t WriteOutputFile(void* cookie, const char* bytes, size_t count) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return static_cast<ssize_t>(done);  // short: the stream records the error
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(count);
}

int CloseOutputFile(void* cookie) { return ::close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

}  // namespace

// The stats or the port log, created before the program starts so that a
// path that cannot be written stops the run at once.
SimOutputFile OpenOutputFile(const std::string& path, const char* what) {
  SimOutputFile output{path, nullptr};
  if (path.empty()) return output;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    const cookie_io_functions_t io{nullptr, WriteOutputFile, nullptr, CloseOutputFile};
    output.file = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
    if (output.file == nullptr) ::close(fd);
  }
  if (output.file == nullptr) {
    std::fprintf(stderr, "ferrolist-sim: %s: cannot write the %s: %s\n", path.c_str(), what, std::strerror(errno));
    std::exit(kExitSetupFailed);
  }
  return output;
}

// Flushes and closes file; false with errno set when a write or the close
// failed, now or earlier in the run.
bool CloseChecked(std::FILE* file) {
  errno = 0;
  bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int error = errno;
  if (std::fclose(file) != 0 && ok) return false;
  errno = error;
  return ok;
}

void ReportFailure(const SimOutputFile& output, const char* what) {
  const int error = errno;
  std::fprintf(stderr, "ferrolist-sim: %s: cannot write the %s: %s\n", output.path.c_str(), what,
               error != 0 ? std::strerror(error) : "write error");
}

}  // namespace ferro::sim
