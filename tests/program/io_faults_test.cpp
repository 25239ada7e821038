// I/O faults through ferrolist-sim: standard output on a full device or a
// closed pipe, the dump file where it cannot be created, written or closed,
// the vendor list that cannot be read. Each ends with its report and status,
// and an older dump stays as it was until a new one is complete.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::kBanner;
using testing::kNotAll;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;

// Holds a file size limit for the runs started meanwhile. The runs get
// SIGXFSZ at its default action (the end of the process; RunSim sees to it),
// so the program must take a write past the limit as a write error itself.
// This process ignores the signal meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedSignal_)(int) = SIG_DFL;
};

std::string Report(int status, const std::string& what) {
  return "ferrolist-sim: I/O error " + std::to_string(status) + ": " + what + "\n";
}

TEST(Robustness, IoFaultsEndWithTheirReportAndStatus) {
  const WorkDirectory machineDir;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  constexpr rlim_t kDumpLimit = 10000;
  const std::string olderDump = "an older dump\r\n";
  const std::string listingStart =
      kBanner + "\r\nSearching PCI-Devices (CFG_Type 1)" + kNotAll + " Searching 805 glue..." + std::string(21, '\b');

  enum class Setup { None, OlderDump, DumpOnFullDisk, ListReadFails };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Setup setup;
    long records;
    bool stdoutToDevFull;
    rlim_t fileSizeLimit;  // 0: none
    int status;
    std::string report;
    std::string output;                          // unused on /dev/full
    std::map<std::string, std::string> changed;  // files that the run leaves changed
  } cases[] = {
      // The listing (more than the 8 KB that standard output holds back)
      // fails before the dump is reached: the older dump stays as it was.
      {"standard output on /dev/full",
       {"DUMP=" + kDumpName},
       Setup::OlderDump,
       -1,
       true,
       0,
       101,
       Report(101, "cannot write to standard output: No space left on device"),
       "",
       {}},
      // Standard output holds the little that NOSCREEN writes back in its
      // buffer; the buffer is written before the dump file is created, and
      // so the failure ends the run before the older dump is replaced.
      {"standard output on /dev/full, NOSCREEN",
       {"NOSCREEN", "DUMP=" + kDumpName},
       Setup::OlderDump,
       -1,
       true,
       0,
       101,
       Report(101, "cannot write to standard output: No space left on device"),
       "",
       {}},
      {"the dump on standard output, on /dev/full",
       {"NOSCREEN", "DUMP="},
       Setup::None,
       -1,
       true,
       0,
       101,
       Report(101, "cannot write to standard output: No space left on device"),
       "",
       {}},
      {"a dump file in a directory that does not exist",
       {"DUMP=NODIR/" + kDumpName},
       Setup::OlderDump,
       -1,
       false,
       0,
       103,
       Report(103, "cannot create the dump file NODIR/" + kDumpName + ": No such file or directory"),
       Output(machine, 1, -1, false, "NODIR/" + kDumpName),
       {}},
      {"the same with NOSCREEN",
       {"NOSCREEN", "DUMP=NODIR/" + kDumpName},
       Setup::None,
       -1,
       false,
       0,
       103,
       Report(103, "cannot create the dump file NODIR/" + kDumpName + ": No such file or directory"),
       kBanner + kNotAll,
       {}},
      // The new dump is written beside the older one and replaces it only
      // when it is complete: a dump stopped part-way by the file size limit
      // (SIGXFSZ and then a failed write) leaves the older one as it was and
      // nothing of its own.
      {"a dump stopped part-way by the file size limit",
       {"DUMP=" + kDumpName},
       Setup::OlderDump,
       -1,
       false,
       kDumpLimit,
       104,
       Report(104, "cannot write the dump file: File too large"),
       Output(machine, 1, -1, false),
       {}},
      {"the same with no older dump",
       {"DUMP=" + kDumpName},
       Setup::None,
       -1,
       false,
       kDumpLimit,
       104,
       Report(104, "cannot write the dump file: File too large"),
       Output(machine, 1, -1, false),
       {}},
      // Two functions' dump fits the file's buffer: the limit stops it when
      // the file is closed, before the older dump would be replaced.
      {"a short dump stopped by the file size limit at the close",
       {"DUMP=" + kDumpName},
       Setup::OlderDump,
       2,
       false,
       1000,
       105,
       Report(105, "cannot close the dump file: File too large"),
       Output(machine, 1, 2, false),
       {}},
      {"a dump onto a full disk",
       {"DUMP=" + kDumpName},
       Setup::DumpOnFullDisk,
       -1,
       false,
       0,
       104,
       Report(104, "cannot write the dump file: No space left on device"),
       Output(machine, 1, -1, false),
       {}},
      // Two functions' dump fits the file's buffer: the disk refuses it when
      // the file is closed.
      {"a short dump onto a full disk",
       {"DUMP=" + kDumpName},
       Setup::DumpOnFullDisk,
       2,
       false,
       0,
       105,
       Report(105, "cannot close the dump file: No space left on device"),
       Output(machine, 1, 2, false),
       {}},
      // A regular file whose first block cannot be read.
      {"a vendor list that cannot be read",
       {"DUMP=" + kDumpName},
       Setup::ListReadFails,
       -1,
       false,
       0,
       106,
       Report(106, "cannot read the vendor list: Input/output error"),
       listingStart + " Getting Vendor and Device Info...",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkDirectory work;
    switch (c.setup) {
      case Setup::None:
        break;
      case Setup::OlderDump:
        WriteFile(work.File(kDumpName), olderDump);
        break;
      case Setup::DumpOnFullDisk:
        ASSERT_EQ(::symlink("/dev/full", work.File(kDumpName).c_str()), 0);
        break;
      case Setup::ListReadFails:
        std::filesystem::remove(work.File("Vendor.PCI"));
        ASSERT_EQ(::symlink("/proc/self/mem", work.File("Vendor.PCI").c_str()), 0);
        break;
    }
    std::map<std::string, std::string> expectedFiles = Snapshot(work.path);
    for (const auto& [name, content] : c.changed) expectedFiles[name] = content;

    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", std::string(1000, ' ')};
    if (c.records >= 0)
      run.simulatorOptions.insert(run.simulatorOptions.end(), {"--records", std::to_string(c.records)});
    run.programArguments = c.arguments;
    run.stdoutToDevFull = c.stdoutToDevFull;
    SimResult r;
    if (c.fileSizeLimit != 0) {
      const FileSizeLimit limit(c.fileSizeLimit);
      r = RunSim(run);
    } else {
      r = RunSim(run);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.report);
    EXPECT_TRUE(EndsWith(r.stats, " exit=" + std::to_string(c.status))) << r.stats;
    if (!c.stdoutToDevFull) {
      EXPECT_EQ(r.output, c.output);
    }
    EXPECT_EQ(Snapshot(work.path), expectedFiles);
  }
}

// A dump that replaces an older file keeps what the older file was: a link
// stays a link to the file it names, which gets the new dump; the file keeps
// its permissions; no temporary file is left.
TEST(Robustness, AReplacedDumpKeepsTheLinkAndPermissionsOfTheOlderOne) {
  const WorkDirectory work;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(work.path, false);
  WriteFile(work.File("OLDER.TXT"), "an older dump\r\n");
  ASSERT_EQ(::chmod(work.File("OLDER.TXT").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("OLDER.TXT", work.File(kDumpName).c_str()), 0);
  std::map<std::string, std::string> expected = Snapshot(work.path);
  expected["OLDER.TXT"] = Dump(StoredFunctions(machine, 1, 2));
  SimRun run;
  run.workDirectory = work.path;
  run.simulatorOptions = {"--machine", machinePath, "--keys", std::string(1000, ' '), "--records", "2"};
  run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
  const SimResult r = RunSim(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(Snapshot(work.path), expected);
  struct stat s;
  ASSERT_EQ(::stat(work.File("OLDER.TXT").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0604u);
}

// A new dump, with no older file to take its mode from, gets the mode the
// user's umask leaves of 0666, as any file a program creates.
TEST(Robustness, ANewDumpGetsTheModeTheUmaskLeaves) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  struct Case {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {027, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + Hex(c.umask, 3));
    const WorkDirectory work;
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", std::string(1000, ' '), "--records", "2"};
    run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
    const mode_t saved = ::umask(c.umask);  // the run inherits it
    const SimResult r = RunSim(run);
    ::umask(saved);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    struct stat s;
    ASSERT_EQ(::stat(work.File(kDumpName).c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, c.mode);
  }
}

TEST(Robustness, StandardOutputPipeClosedAfterTheFirstLine) {
  // The dump on standard output (over 300 KB) runs far past what the pipe and
  // the program's buffer hold, so the program is still writing when the
  // reader goes away.
  const WorkDirectory work;
  const std::string machinePath = WriteMachine(work.path, false);
  const std::map<std::string, std::string> before = Snapshot(work.path);
  SimRun run{{"--machine", machinePath, "--keys", ""}, {"NOSCREEN", "DUMP="}, work.path};
  run.closeOutputAfterFirstLine = true;
  const SimResult r = RunSim(run);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.output, kBanner.substr(0, kBanner.find('\n') + 1));
  EXPECT_EQ(r.errors, Report(101, "cannot write to standard output: Broken pipe"));
  EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 101))) << r.stats;
  EXPECT_EQ(Snapshot(work.path), before);
}

}  // namespace
}  // namespace ferro
