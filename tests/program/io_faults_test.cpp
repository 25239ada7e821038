// I/O faults through ferrolist-sim: standard output on a full device or a
// closed pipe, the dump file where it cannot be created, written or closed,
// the vendor list that cannot be read. Each ends with its report and status,
// and an older dump stays as it was until a new one is complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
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
      // A name longer than the 15 characters the dump name holds would be
      // cut to another file's (both of these would be QEMU-PC-DUMP.TX): the
      // run ends before it writes anything.
      {"a dump file name longer than it may be",
       {"DUMP=QEMU-PC-DUMP.TXT.BAK"},
       Setup::OlderDump,
       -1,
       false,
       0,
       103,
       Report(103, "cannot create the dump file: name is over 15 characters"),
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

// ---- Replacing an older dump --------------------------------------------

// Another user, for the runs that the permissions of files and folders must
// refuse (this test runs as root, which they refuse nothing).
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
constexpr uid_t kNobody = 65534;
const std::string kOlderDump = "an older dump\r\n";

void Own(const std::string& path, uid_t user, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A file written by root for another user's run: the counts file of the
// run, which a folder closed to that user could not take.
void StatsFileFor(const WorkDirectory& work, uid_t user) {
  WriteFile(work.File(".stats"), "");
  Own(work.File(".stats"), user, 0644);
}

// An older dump is replaced only by a complete new one, and only where a
// plain overwrite (the shell's >) would be allowed; where no temporary file
// can stand beside it or take its place, the older file is written in place,
// with the size limit and the room checked before its first byte changes.
TEST(Robustness, ADumpReplacesAnOlderFileOnlyWhereAnOverwriteWouldAndKeepsItOnFailure) {
  const WorkDirectory machineDir;
  Own(machineDir.path, 0, 0755);
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const std::string dump = Dump(StoredFunctions(machine, 1, -1));
  const std::string longName = std::string(246, 'L') + ".TXT";  // 250: no room for ".NAME-XXXXXX"

  struct Case {
    const char* name;
    std::function<void(const WorkDirectory&)> setup;
    bool asNobody;
    rlim_t fileSizeLimit;  // 0: none
    int status;
    std::string report;
    std::map<std::string, std::string> changed;  // files the run leaves changed
    std::function<void(const WorkDirectory&)> check = {};
  } cases[] = {
      {"a folder the user may not write in, an older file the user may write, the file size limit",
       [](const WorkDirectory& w) {
         WriteFile(w.File(kDumpName), kOlderDump);
         Own(w.File(kDumpName), kNobody, 0644);
         StatsFileFor(w, kNobody);
         Own(w.path, 0, 0755);
       },
       true,
       10000,
       104,
       Report(104, "cannot write the dump file: writing " + kDumpName + " in place: File too large"),
       {}},
      {"the same without the limit: the older file is written in place",
       [](const WorkDirectory& w) {
         WriteFile(w.File(kDumpName), kOlderDump);
         Own(w.File(kDumpName), kNobody, 0644);
         StatsFileFor(w, kNobody);
         Own(w.path, 0, 0755);
       },
       true,
       0,
       0,
       "",
       {{kDumpName, dump}}},
      {"a write-protected older file in the user's own folder",
       [](const WorkDirectory& w) {
         WriteFile(w.File(kDumpName), kOlderDump);
         Own(w.File(kDumpName), kNobody, 0444);
         StatsFileFor(w, kNobody);
         Own(w.path, kNobody, 0755);
       },
       true,
       0,
       103,
       Report(103, "cannot create the dump file " + kDumpName + ": Permission denied"),
       {}},
      {"another user's older file, not writable for the user, in the user's own folder",
       [](const WorkDirectory& w) {
         WriteFile(w.File(kDumpName), kOlderDump);
         Own(w.File(kDumpName), 0, 0644);
         StatsFileFor(w, kNobody);
         Own(w.path, kNobody, 0755);
       },
       true,
       0,
       103,
       Report(103, "cannot create the dump file " + kDumpName + ": Permission denied"),
       {}},
      {"an older file with a second name: both names see the new dump",
       [](const WorkDirectory& w) {
         WriteFile(w.File(kDumpName), kOlderDump);
         ASSERT_EQ(::link(w.File(kDumpName).c_str(), w.File("OTHER.TXT").c_str()), 0);
       },
       false,
       0,
       0,
       "",
       {{kDumpName, dump}, {"OTHER.TXT", dump}},
       [](const WorkDirectory& w) {
         struct stat a, b;
         ASSERT_EQ(::stat(w.File(kDumpName).c_str(), &a), 0);
         ASSERT_EQ(::stat(w.File("OTHER.TXT").c_str(), &b), 0);
         EXPECT_EQ(a.st_ino, b.st_ino);
         EXPECT_EQ(a.st_nlink, 2u);
       }},
      {"a sticky folder holding another user's writable file",
       [](const WorkDirectory& w) {
         WriteFile(w.File(kDumpName), kOlderDump);
         Own(w.File(kDumpName), 0, 0666);
         StatsFileFor(w, kNobody);
         Own(w.path, 0, 01777);
       },
       true,
       0,
       0,
       "",
       {{kDumpName, dump}},
       [](const WorkDirectory& w) {
         struct stat s;
         ASSERT_EQ(::stat(w.File(kDumpName).c_str(), &s), 0);
         EXPECT_EQ(s.st_uid, 0u);  // still the other user's file
         EXPECT_EQ(s.st_mode & 07777, 0666u);
       }},
      {"a link to a file whose name leaves no room for a temporary name beside it",
       [longName](const WorkDirectory& w) {
         WriteFile(w.File(longName), kOlderDump);
         ASSERT_EQ(::symlink(longName.c_str(), w.File(kDumpName).c_str()), 0);
       },
       false,
       0,
       0,
       "",
       {{longName, dump}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkDirectory work;
    c.setup(work);
    std::map<std::string, std::string> expectedFiles = Snapshot(work.path);
    for (const auto& [name, content] : c.changed) expectedFiles[name] = content;
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
    run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
    if (c.asNobody) run.launcher = kAsNobody;
    const rlim_t limit = c.fileSizeLimit;
    if (limit != 0) {
      run.inChild = [limit] {
        rlimit l{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &l);
      };
    }
    const SimResult r = RunSim(run);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.report);
    EXPECT_EQ(r.output, kBanner + kNotAll);
    EXPECT_TRUE(EndsWith(r.stats, " exit=" + std::to_string(c.status))) << r.stats;
    EXPECT_EQ(Snapshot(work.path), expectedFiles);
    if (c.check) c.check(work);
    Own(work.path, 0, 0700);
  }
}

// Runs body in a child process with a mount namespace of its own, where it
// may mount what it needs; the mounts go with the child. Its result is the
// child's exit status; false when this machine gives no namespace.
bool InPrivateMounts(const std::function<int()>& body, int& result) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(77);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return false;
  result = WEXITSTATUS(status);
  return true;
}

// The same for the targets only a mount can make: a bind-mounted file (a
// container's -v file:), a file system without a free inode, a full one. The
// run's result and the files it leaves are kept outside the mounts.
TEST(Robustness, ADumpOverMountedTargetsOrFullFileSystems) {
  const WorkDirectory machineDir;
  Own(machineDir.path, 0, 0755);
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const std::string dump = Dump(StoredFunctions(machine, 1, -1));
  const std::string target = "T/" + kDumpName;

  struct Case {
    const char* name;
    const char* tmpfsOptions;  // for the folder T, nullptr: none
    // Prepares the files in T (or the work folder); false when it cannot.
    std::function<bool(const WorkDirectory&)> setup;
    bool asNobody;
    int status;
    std::string report;
    std::string after;  // what T/DUMP.TXT (or the bound file) holds after the run
    std::string kept;   // where that is read, relative to the work folder
  } cases[] = {
      {"a bind-mounted dump target", nullptr,
       [target](const WorkDirectory& w) {
         ::mkdir(w.File("T").c_str(), 0755);
         WriteFile(w.File("BOUND.TXT"), kOlderDump);
         WriteFile(w.File(target), "");
         return ::mount(w.File("BOUND.TXT").c_str(), w.File(target).c_str(), nullptr, MS_BIND, nullptr) == 0;
       },
       false, 0, "", dump, "BOUND.TXT"},
      {"a file system without a free inode", "size=1m,nr_inodes=8",
       [target](const WorkDirectory& w) {
         WriteFile(w.File(target), kOlderDump);
         for (int i = 0; i < 100; ++i) {
           const int fd = ::open(w.File("T/F" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
           if (fd < 0) return errno == ENOSPC;
           ::close(fd);
         }
         return false;
       },
       false, 0, "", dump, target},
      {"a full file system, in a folder the user may not write in", "size=64k",
       [target](const WorkDirectory& w) {
         WriteFile(w.File(target), kOlderDump);
         if (::chown(w.File(target).c_str(), kNobody, kNobody) != 0) return false;
         ::chmod(w.File("T").c_str(), 0755);
         WriteFile(w.File(".stats"), "");
         if (::chown(w.File(".stats").c_str(), kNobody, kNobody) != 0) return false;
         return true;
       },
       true, 104, Report(104, "cannot write the dump file: writing " + target + " in place: No space left on device"),
       kOlderDump, target},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkDirectory work;
    Own(work.path, 0, 0777);
    std::map<std::string, std::string> seen;
    int ran = -1;
    const bool namespaced = InPrivateMounts(
        [&]() -> int {
          ::mkdir(work.File("T").c_str(), 0777);
          if (c.tmpfsOptions != nullptr && ::mount("none", work.File("T").c_str(), "tmpfs", 0, c.tmpfsOptions) != 0) {
            return 78;
          }
          ::chmod(work.File("T").c_str(), 0777);
          if (!c.setup(work)) return 79;
          SimRun run;
          run.workDirectory = work.path;
          run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
          run.programArguments = {"NOSCREEN", "DUMP=" + target};
          if (c.asNobody) run.launcher = kAsNobody;
          const SimResult r = RunSim(run);
          // The results, outside the mounts for the test to read.
          WriteFile(work.File("R.status"), std::to_string(r.status));
          WriteFile(work.File("R.errors"), r.errors);
          WriteFile(work.File("R.after"), ReadFile(work.File(c.kept)));
          WriteFile(work.File("R.left"), std::to_string(Snapshot(work.File("T")).size()));
          return 0;
        },
        ran);
    if (!namespaced || ran == 78 || ran == 79) {
      std::printf("skipped \"%s\": this machine makes no private mount namespace, tmpfs or full file system (%d)\n",
                  c.name, ran);
      continue;
    }
    ASSERT_EQ(ran, 0);
    EXPECT_EQ(ReadFile(work.File("R.status")), std::to_string(c.status));
    EXPECT_EQ(ReadFile(work.File("R.errors")), c.report);
    EXPECT_EQ(ReadFile(work.File("R.after")), c.after);
  }
}

// A dump written in place is held until the close in a file without a name,
// not in memory: the largest dump (ALL EXT on the table's 4096 functions,
// about 168 MB) replaces a file with a second name, or a bind-mounted one,
// under an address space limit far below its size, and leaves nothing
// behind. Only where no file can hold it (the target's folder and the
// temporary folder both closed) does it wait in memory, and when that runs
// out the run ends with the write error's report, the older file as it was.
TEST(Robustness, ADumpWrittenInPlaceUnderAMemoryLimitIsNotHeldInMemory) {
  const WorkDirectory machineDir;
  Own(machineDir.path, 0, 0755);
  const std::string machinePath = WriteExtendedMachine(machineDir.path);
  const auto runIn = [&machinePath](const WorkDirectory& work, const std::string& target, bool limited,
                                    bool asNobody = false, const std::string& temporaryFolder = "") {
    SimRun run;
    run.workDirectory = work.path;
    run.program = FERRO_SIM_PLAIN_PATH;  // the sanitizers' shadow memory needs far more address space
    run.limitSeconds = 60;
    run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
    run.programArguments = {"ALL", "EXT", "NOSCREEN", "DUMP=" + target};
    if (asNobody) run.launcher = kAsNobody;
    run.inChild = [limited, temporaryFolder] {
      if (!temporaryFolder.empty()) ::setenv("TMPDIR", temporaryFolder.c_str(), 1);
      if (!limited) return;
      rlimit space{200u << 20, RLIM_INFINITY};  // room to load the machine, not for its dump
      ::setrlimit(RLIMIT_AS, &space);
    };
    return RunSim(run);
  };
  const WorkDirectory fresh;
  ASSERT_EQ(runIn(fresh, kDumpName, false).status, 0);
  const std::string dump = ReadFile(fresh.File(kDumpName));
  ASSERT_GT(dump.size(), 150u << 20);

  {
    SCOPED_TRACE("an older file with a second name");
    const WorkDirectory work;
    WriteFile(work.File(kDumpName), kOlderDump);
    ASSERT_EQ(::link(work.File(kDumpName).c_str(), work.File("OTHER.TXT").c_str()), 0);
    std::map<std::string, std::string> expected = Snapshot(work.path);
    const SimResult r = runIn(work, kDumpName, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    expected[kDumpName] = expected["OTHER.TXT"] = dump;
    EXPECT_TRUE(Snapshot(work.path) == expected) << "the folder holds other files or bytes";
  }
  {
    SCOPED_TRACE("no file to hold it, and no room in memory");
    const WorkDirectory work;
    WriteFile(work.File(kDumpName), kOlderDump);
    Own(work.File(kDumpName), kNobody, 0644);
    StatsFileFor(work, kNobody);
    ::mkdir(work.File("closed").c_str(), 0700);
    Own(work.path, 0, 0755);
    const std::map<std::string, std::string> expected = Snapshot(work.path);
    const SimResult r = runIn(work, kDumpName, true, true, work.File("closed"));
    EXPECT_EQ(r.status, 104);
    EXPECT_EQ(r.errors, Report(104, "cannot write the dump file: holding the dump for " + kDumpName +
                                        " in memory: Cannot allocate memory"));
    EXPECT_EQ(Snapshot(work.path), expected);
    Own(work.path, 0, 0700);
  }
  {
    SCOPED_TRACE("a bind-mounted dump target");
    const WorkDirectory work;
    Own(work.path, 0, 0777);
    int ran = -1;
    const bool namespaced = InPrivateMounts(
        [&]() -> int {
          ::mkdir(work.File("T").c_str(), 0777);
          WriteFile(work.File("BOUND.TXT"), kOlderDump);
          WriteFile(work.File("T/" + kDumpName), "");
          if (::mount(work.File("BOUND.TXT").c_str(), work.File("T/" + kDumpName).c_str(), nullptr, MS_BIND, nullptr) !=
              0) {
            return 79;
          }
          const SimResult r = runIn(work, "T/" + kDumpName, true);
          WriteFile(work.File("R.status"), std::to_string(r.status));
          WriteFile(work.File("R.errors"), r.errors);
          WriteFile(work.File("R.left"), std::to_string(Snapshot(work.File("T")).size()));
          return 0;
        },
        ran);
    if (!namespaced || ran == 79) {
      std::printf("skipped the bind-mounted target: this machine makes no private mount namespace (%d)\n", ran);
      return;
    }
    ASSERT_EQ(ran, 0);
    EXPECT_EQ(ReadFile(work.File("R.status")), "0");
    EXPECT_EQ(ReadFile(work.File("R.errors")), "");
    EXPECT_TRUE(ReadFile(work.File("BOUND.TXT")) == dump) << "the bound file does not hold the dump";
    EXPECT_EQ(ReadFile(work.File("R.left")), "1");  // the target alone: no temporary file left in T
  }
}

// ---- Targets and outputs that never take a byte ----------------------------

// A dump target with no one behind it, which is not a FIFO waiting for its
// reader: a UNIX socket left behind by its server, a device whose driver is
// not loaded. The open's "no such device" is a failed create, at once.
TEST(Robustness, ADumpTargetWithNoOneBehindItIsRefusedAtOnce) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;  // false: this machine cannot make it
  } cases[] = {
      {"a stale UNIX socket",
       [](const std::string& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       }},
      // Character device 240 is for local use: no driver of this kernel.
      {"a device without its driver",
       [](const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(240, 0)) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkDirectory work;
    if (!c.make(work.File(kDumpName))) {
      std::printf("skipped \"%s\": this machine cannot make one\n", c.name);
      continue;
    }
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
    run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
    const SimResult r = RunSim(run);
    EXPECT_EQ(r.status, 103);
    EXPECT_EQ(r.errors, Report(103, "cannot create the dump file " + kDumpName + ": No such device or address"));
    EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 103))) << r.stats;
  }
}

// Standard output that can never be written: the read end of a pipe
// (`sleep 9 | ferrolist-sim 1<&0`). It is a write error at the first write
// that waits, not a wait for ever.
TEST(Robustness, StandardOutputOpenOnlyForReadingIsAWriteError) {
  const WorkDirectory work;
  const std::string machinePath = WriteMachine(work.path, false);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  SimRun run;
  run.workDirectory = work.path;
  run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
  run.programArguments = {"NOSCREEN"};
  run.standardOutput = pipeEnds[0];
  const SimResult r = RunSim(run);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.errors, Report(101, "cannot write to standard output: Bad file descriptor"));
  EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 101))) << r.stats;
}

// --lspci's text to a file under the file size limit (prlimit --fsize=0):
// the write error it is, with its report and status 2, not the death by
// SIGXFSZ.
TEST(Robustness, TheLspciTextUnderTheFileSizeLimitIsAWriteError) {
  const WorkDirectory work;
  const std::string machinePath = WriteMachine(work.path, false);
  const int file = ::open(work.File("out.lspci").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  SimRun run;
  run.workDirectory = work.path;
  run.simulatorOptions = {"--machine", machinePath, "--lspci"};
  run.standardOutput = file;
  run.inChild = [] {
    rlimit none{0, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
  };
  const SimResult r = RunSim(run);
  ::close(file);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "ferrolist-sim: cannot write to standard output: File too large\n");
  EXPECT_EQ(ReadFile(work.File("out.lspci")), "");
}

// ---- A vendor list that is there but cannot be reached ----------------------

// Not being able to reach the list (no descriptor left, an executable that
// no one may read) is an error reading it, 106 with its report; it is not
// the same as having no list at all, which ends quietly with "FEHLER".
TEST(Robustness, AVendorListThatCannotBeReachedIsAReadError) {
  const WorkDirectory machineDir;
  Own(machineDir.path, 0, 0755);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  {
    SCOPED_TRACE("no file descriptor left for Vendor.PCI");
    const WorkDirectory work;
    SimRun run;
    run.workDirectory = work.path;
    run.program = FERRO_SIM_PLAIN_PATH;  // the sanitizers' checks need descriptors of their own
    // Standard input, output and error, the port log and the counts take
    // the five descriptors the limit allows.
    run.simulatorOptions = {"--machine", machinePath, "--keys", "", "--port-log", "/dev/null"};
    run.programArguments = {"NOSCREEN"};
    run.inChild = [] {
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);  // only the standard three, as from a shell
      rlimit five{5, 5};
      ::setrlimit(RLIMIT_NOFILE, &five);
    };
    const SimResult r = RunSim(run);
    EXPECT_EQ(r.status, 106);
    EXPECT_EQ(r.errors, Report(106, "cannot read the vendor list: Vendor.PCI: Too many open files"));
    EXPECT_TRUE(EndsWith(r.stats, " exit=106")) << r.stats;
  }
  {
    SCOPED_TRACE("an executable that only root may read, run by another user");
    const WorkDirectory work;
    Own(work.path, 0, 0777);
    std::filesystem::remove(work.File("Vendor.PCI"));
    const std::string program = work.File("ferrolist-sim");
    std::filesystem::copy_file(FERRO_SIM_PATH, program);
    Own(program, 0, 0711);
    StatsFileFor(work, kNobody);
    SimRun run;
    run.workDirectory = work.path;
    run.launcher = kAsNobody;
    run.program = program;
    run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
    run.programArguments = {"NOSCREEN"};
    const SimResult r = RunSim(run);
    EXPECT_EQ(r.status, 106);
    EXPECT_EQ(r.errors, Report(106, "cannot read the vendor list: " + program + ": Permission denied"));
    Own(work.path, 0, 0700);
  }
}

// Without /proc (a rescue system), the program still finds its own file,
// and the list in it, by the path it was started by.
TEST(Robustness, TheListInTheProgramsOwnFileIsFoundWithoutProc) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const WorkDirectory work;
  std::filesystem::remove(work.File("Vendor.PCI"));
  int ran = -1;
  const bool namespaced = InPrivateMounts(
      [&]() -> int {
        if (::mount("none", "/proc", "tmpfs", 0, "size=16k") != 0) return 78;
        SimRun run;
        run.workDirectory = work.path;
        run.program = FERRO_SIM_PLAIN_PATH;  // the sanitizers read /proc themselves
        run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
        run.programArguments = {"NOSCREEN"};
        const SimResult r = RunSim(run);
        WriteFile(work.File("R.status"), std::to_string(r.status));
        WriteFile(work.File("R.output"), r.output);
        WriteFile(work.File("R.errors"), r.errors);
        return 0;
      },
      ran);
  if (!namespaced || ran == 78) GTEST_SKIP() << "this machine makes no private mount namespace to hide /proc in";
  ASSERT_EQ(ran, 0);
  EXPECT_EQ(ReadFile(work.File("R.status")), "0");
  EXPECT_EQ(ReadFile(work.File("R.errors")), "");
  EXPECT_EQ(ReadFile(work.File("R.output")), kBanner + kNotAll);
}

}  // namespace
}  // namespace ferro
