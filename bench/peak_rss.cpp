// Runs a command and prints its peak resident size in KiB.
//
//   ferro_peak_rss COMMAND [ARGUMENTS...]
//
// A small launcher of its own, because the peak a parent learns from wait4
// includes what the child held before exec: a child forked from a large
// process (a Python script) would report that process's size.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ferro_peak_rss COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("ferro_peak_rss: fork");
    return 2;
  }
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) < 0) {
    std::perror("ferro_peak_rss: wait4");
    return 2;
  }
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
