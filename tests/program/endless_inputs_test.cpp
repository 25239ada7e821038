// Vendor lists without an end through ferrolist-sim: devices, FIFOs and
// directories are passed over, and a list too long to reach its end still
// ends at Ctrl-Break.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "tests/support/program_texts.h"
#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;

// A Vendor.PCI that is not a regular file counts as one that cannot be
// opened: the list comes from the program's own file, as with no Vendor.PCI
// at all. None of them may hang the run (each would, read as a list: a
// FIFO in its open, the devices in an endless signature search).
TEST(Robustness, AVendorListThatIsNotARegularFileIsPassedOver) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  auto runIn = [&](const WorkDirectory& work) {
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", std::string(1000, ' ')};
    run.programArguments = {"DUMP=" + kDumpName};
    return RunSim(run);  // a run that hangs is killed at its time limit
  };
  SimResult expected;
  std::string expectedDump;
  {
    const WorkDirectory work;
    std::filesystem::remove(work.File("Vendor.PCI"));
    expected = runIn(work);
    ASSERT_EQ(expected.status, 0);
    expectedDump = ReadFile(work.File(kDumpName));
  }
  enum class Kind { Link, Fifo, Directory };
  struct Case {
    const char* name;
    Kind kind;
    const char* target;
  } cases[] = {
      {"a link to /dev/zero", Kind::Link, "/dev/zero"},
      {"a link to /dev/urandom", Kind::Link, "/dev/urandom"},
      {"a FIFO", Kind::Fifo, nullptr},
      {"a directory", Kind::Directory, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkDirectory work;
    const std::string list = work.File("Vendor.PCI");
    std::filesystem::remove(list);
    switch (c.kind) {
      case Kind::Link:
        ASSERT_EQ(::symlink(c.target, list.c_str()), 0);
        break;
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
        break;
      case Kind::Directory:
        std::filesystem::create_directory(list);
        break;
    }
    const SimResult r = runIn(work);
    EXPECT_FALSE(r.timedOut) << "the run hung; it wrote " << ::testing::PrintToString(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.output, expected.output);
    EXPECT_EQ(ReadFile(work.File(kDumpName)), expectedDump);
  }
}

// Sends SIGINT to the process that holds path open as soon as there is one
// (within 30 s), and SIGKILL to it when it has not ended 30 s after that.
class InterruptHolder {
 public:
  explicit InterruptHolder(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~InterruptHolder() { thread_.join(); }
  InterruptHolder(const InterruptHolder&) = delete;
  InterruptHolder& operator=(const InterruptHolder&) = delete;
  void RunEnded() { ended_.set_value(); }
  bool Interrupted() const { return interrupted_; }
  bool Killed() const { return killed_; }

 private:
  void Run() {
    std::future<void> ended = ended_.get_future();
    pid_t pid = -1;
    for (int i = 0; i < 3000 && pid <= 0; ++i) {
      pid = ProcessHolding(path_);
      if (pid <= 0 && ended.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return;
    }
    if (pid <= 0) return;
    interrupted_ = ::kill(pid, SIGINT) == 0;
    if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      killed_ = ::kill(pid, SIGKILL) == 0;
      ended.wait();
    }
  }

  std::string path_;
  std::promise<void> ended_;
  bool interrupted_ = false;
  bool killed_ = false;
  std::thread thread_;
};

// Ctrl-Break in the vendor phase's long loops, on a regular file that has no
// end a run could reach (a sparse file of a terabyte of 00h bytes): the
// signature search, and the list body after a complete header.
TEST(Robustness, CtrlBreakDuringAnEndlessVendorList) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  constexpr off_t kTerabyte = off_t{1} << 40;
  struct Case {
    const char* name;
    std::string front;
  } cases[] = {
      {"the signature search", ""},
      {"the list body", ";PCI (c) Vandriquelmost\r\nLREV=01\r\nCSUM=0000h\r\nVENDOR=8086h W: Intel\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkDirectory work;
    const std::string list = work.File("Vendor.PCI");
    WriteFile(list, c.front);
    ASSERT_EQ(::truncate(list.c_str(), kTerabyte), 0);
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
    run.programArguments = {"DUMP=" + kDumpName};
    InterruptHolder holder(list);
    const SimResult r = RunSim(run);
    holder.RunEnded();
    EXPECT_TRUE(holder.Interrupted());
    EXPECT_FALSE(holder.Killed()) << "the run went on for 30 s after the break";
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(EndsWith(r.output, " Getting Vendor and Device Info...")) << r.output;
    EXPECT_FALSE(Exists(work.File(kDumpName)));
  }
}

}  // namespace
}  // namespace ferro
