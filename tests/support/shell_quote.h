// The shell command lines that tests build (to close standard descriptors
// with redirections, to send a peer's output to a file) take every path as
// one quoted word, so that a checkout under a folder whose name has a blank,
// a quote or a $ in it runs the same commands.
#ifndef FERRO_TESTS_SUPPORT_SHELL_QUOTE_H
#define FERRO_TESTS_SUPPORT_SHELL_QUOTE_H

#include <string>

namespace ferro::testing {

// The word in single quotes, each single quote in it written as '\''; the
// shell reads it back as exactly these bytes.
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace ferro::testing

#endif
