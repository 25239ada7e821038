// The Linux build where the kernel refuses port access: one line on standard
// error, status 2, nothing of the program's own. Where the kernel grants it
// (root on real hardware), the run is a real scan and ends with status 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace ferro {
namespace {

std::string Slurp(const std::string& path) {
  std::string data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    std::fclose(f);
  }
  return data;
}

TEST(LinuxBuild, RefusedPortAccessIsOneLineAndStatus2) {
  char dir[] = "/tmp/ferro-linux-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  const std::string command = std::string("'") + FERRO_LINUX_PATH + "' NOSCREEN </dev/null >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const std::string output = Slurp(out), errors = Slurp(err);
  if (WEXITSTATUS(status) == 0) {
    // Port access granted: a real machine was scanned.
    EXPECT_EQ(output.rfind("Ferrolist Version ", 0), 0u);
    GTEST_SKIP() << "this kernel grants port access; the refusal cannot be shown here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(output, "");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;  // exactly one line
  EXPECT_EQ(errors.rfind("ferrolist: ", 0), 0u);
}

}  // namespace
}  // namespace ferro
