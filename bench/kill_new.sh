#!/usr/bin/env bash
# Kills `zorvik new` at random moments and tells what the target was left as:
# with --replace over an old bank it must always be the old bank byte for
# byte or the complete new bank; without an old file, absent or the complete
# new bank. A killed run may leave its own new file (and SQLite's journal)
# beside the target under a hidden ".NAME.new-" name; those are counted,
# never taken for the bank.
#
# The loop is the suite's own (tests/reliability); this runs it with more kills.
#
#   bench/kill_new.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build="${1:-build}"
ZORVIK_KILL_RUNS="${2:-200}" "$build/tests/test_reliability" --gtest_filter='KilledWriters.New*'
