#!/usr/bin/env bash
# Runs a test program for ctest. GoogleTest's discovery counts a test that printed "[  SKIPPED ]" as
# skipped, which is also what every test of a suite whose set-up failed prints: such a suite would
# pass unnoticed. Renamed here, the exit status decides.
set -o pipefail
"$@" | sed -u 's/\[  SKIPPED \]/[  NOT RUN ]/g'
