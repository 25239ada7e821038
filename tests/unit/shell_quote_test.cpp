// The tests' shell quoting: each word comes back from /bin/sh as exactly the
// bytes it was, blanks, quotes, expansions and globs included.
#include "tests/support/shell_quote.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace ferro {
namespace {

using testing::ShellQuoted;

// What the shell prints for printf '%s|' followed by the line's words.
std::string Printed(const std::string& words) {
  std::string output;
  std::FILE* pipe = ::popen(("printf '%s|' " + words).c_str(), "r");
  if (pipe == nullptr) return "(no shell)";
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(ShellQuoted, EveryWordComesBackFromTheShellAsItWas) {
  for (const std::string word : {"/tmp/a folder/ferrolist",
                                 "it's",
                                 "''",
                                 "'",
                                 "$HOME",
                                 "${x:-y}",
                                 "`id`",
                                 "$(id)",
                                 "a\\b",
                                 "\"quoted\"",
                                 "*",
                                 "[a]?",
                                 "~",
                                 "a;b&&c|d",
                                 "<in >out",
                                 "tab\there",
                                 "line\nfeed",
                                 "-n",
                                 "#",
                                 ""}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(Printed(ShellQuoted(word)), word + "|");
  }
}

TEST(ShellQuoted, WordsStaySeparate) {
  EXPECT_EQ(Printed(ShellQuoted("a b") + " " + ShellQuoted("") + " " + ShellQuoted("c'd e")), "a b||c'd e|");
}

}  // namespace
}  // namespace ferro
