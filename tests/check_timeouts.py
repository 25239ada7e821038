#!/usr/bin/env python3
"""Every CTest test of the build has a TIMEOUT of its own, so that no test
can wait for CTest's default of 1,500 s.

  check_timeouts.py CTEST BUILD_DIR

Lists the build's tests with ctest --show-only=json-v1 and names each one
without a TIMEOUT property; exit status 1 when there is one.
"""
import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listed = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], capture_output=True, timeout=60)
    if listed.returncode != 0:
        print(f"ctest --show-only=json-v1 ended with {listed.returncode}: {listed.stderr.decode(errors='replace')}")
        return 1
    tests = json.loads(listed.stdout)["tests"]
    missing = [test["name"] for test in tests
               if not any(p["name"] == "TIMEOUT" for p in test.get("properties", []))]
    for name in missing:
        print(f"{name} has no TIMEOUT")
    print(f"{len(tests)} tests, {len(missing)} without a TIMEOUT")
    return 1 if missing or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
