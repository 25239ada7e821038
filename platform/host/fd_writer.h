// A buffered writer on a file descriptor, as the host builds write standard
// output and the dump file.
#ifndef FERRO_PLATFORM_HOST_FD_WRITER_H
#define FERRO_PLATFORM_HOST_FD_WRITER_H

#include <cstddef>
#include <string>

namespace ferro::host {

// Holds writes back up to a buffer's size; remembers the first error (an
// errno value) and fails every write after it.
class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  bool Write(const char* bytes, size_t count);
  bool Flush();
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace ferro::host

#endif
