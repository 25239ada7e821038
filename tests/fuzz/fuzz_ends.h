// The program's ends, as a fuzz target meets them. On the in-memory platform
// System::Exit throws ProgramEnded, System::FailIo throws IoFailed and a wait
// with no scripted key left throws KeysExhausted; each of them is one of the
// ways a run may end, so the target takes it as a clean return. Anything
// else that leaves the core (it throws nothing itself) is a fault.
#ifndef FERRO_TESTS_FUZZ_FUZZ_ENDS_H
#define FERRO_TESTS_FUZZ_FUZZ_ENDS_H

#include <cstdio>
#include <cstdlib>

#include "tests/support/fake_platform.h"

namespace ferro::fuzz {

template <typename Run>
void RunToAnEnd(Run&& run) {
  try {
    run();
  } catch (const testing::ProgramEnded& ended) {
    if (ended.status != 0) {
      std::fprintf(stderr, "the program ended itself with status %d\n", ended.status);
      std::abort();
    }
  } catch (const testing::IoFailed&) {
  } catch (const testing::KeysExhausted&) {
  }
}

}  // namespace ferro::fuzz

#endif
