#!/usr/bin/env bash
# Kills the examination runner with SIGKILL at random moments while 100
# simulated students answer, restarting it on the same results file each
# time: every answer that got its 200 must be in the file, every attempt must
# keep its deadline and answer again after the last restart, and SQLite's
# integrity check must pass after every kill.
#
# The loop is the suite's own (tests/reliability); this runs it with 20 kills.
#
#   bench/kill_exam.sh [BUILD_DIR] [KILLS]
set -euo pipefail
build="${1:-build}"
ZORVIK_EXAM_KILLS="${2:-20}" "$build/tests/test_reliability" --gtest_filter='KilledExam.*'
