// How the program's arguments fall into words, on every build: each byte at
// or below 20h separates two words, and there is no quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_system.h"

namespace ferro::host {
namespace {

std::vector<std::string> Words(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  return CommandWords(static_cast<int>(argv.size()), argv.data(), 0);
}

TEST(CommandWords, EveryByteUpToSpaceSeparatesAndNoneAboveIt) {
  using W = std::vector<std::string>;
  struct Case {
    const char* name;
    W arguments;
    W words;
  } cases[] = {
      {"one argument per word", {"DETAIL", "NOSCREEN"}, {"DETAIL", "NOSCREEN"}},
      {"words inside one argument", {"DETAIL NOSCREEN"}, {"DETAIL", "NOSCREEN"}},
      {"tab, control bytes and runs of them", {"\tDUMP\x01\x1F  X.TXT "}, {"DUMP", "X.TXT"}},
      {"bytes above 20h, quotes among them, stay in the word", {"\"A B\"", "!~\x7F\xFF"}, {"\"A", "B\"", "!~\x7F\xFF"}},
      {"an argument of separators only", {" \t ", ""}, {}},
      {"a word never spans two arguments", {"DE", "TAIL"}, {"DE", "TAIL"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.arguments), c.words) << c.name;
}

}  // namespace
}  // namespace ferro::host
