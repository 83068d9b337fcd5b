#!/usr/bin/env bash
# Sets up, builds and runs talwik on a Debian 12 machine.
#
#   ./build.sh run    build talwik, then write report.txt from
#                     examples/callers.log
#   ./build.sh test   build, then run the whole test suite: the format
#                     check of src/, the release build, the same suite
#                     under ASan and UBSan, whole parallel runs under
#                     ThreadSanitizer, and each
#                     fuzz target for a while (TALWIK_FUZZ_SECONDS each;
#                     60 when CI=true, else 10; 0 skips the fuzzing); it
#                     ends with one summary line per stage
#   ./build.sh build  build everything (talwik, tests, tools), run nothing
#
# Missing Debian packages are installed when run as root (waiting up to 10
# minutes for another install to release the package manager's lock);
# otherwise the script stops and prints the apt-get line to run.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

action=${1:-}
case "$action" in
  run | test | build) ;;
  *) usage ;;
esac

packages=(cmake ninja-build g++ pkg-config libgtest-dev libncurses-dev zlib1g-dev rapidjson-dev libtbb-dev
  libisal-dev libabsl-dev)
if [ "$action" = test ]; then
  packages+=(tmux)  # the live-terminal tests drive talwik inside tmux
  # The JSON document is validated against its schema, and the HTML page
  # rendered in headless Chromium.
  packages+=(python3-jsonschema chromium)
  packages+=(clang-format)  # src/ must stay as clang-format writes it
  # The fuzz targets need clang and its libFuzzer and sanitizer runtimes.
  # Without root they are optional: the fuzzing is then skipped.
  fuzz_packages=(clang libclang-rt-14-dev)
  if [ "$(id -u)" -eq 0 ]; then packages+=("${fuzz_packages[@]}"); fi
fi

# apt-get with its arguments, waiting for another install (unattended
# upgrades on a fresh machine) to finish rather than failing at once: up to
# 10 minutes for dpkg's lock, which apt-get waits for when asked, and as
# long for the lock of the package lists or the download cache, which it
# does not wait for and which is tried again every 10 seconds.
apt_get() {
  local log status tries=0
  log=$(mktemp)
  while :; do
    status=0
    apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$log" || status=$?
    if [ "$status" -ne 0 ] && [ "$tries" -lt 60 ] &&
      grep -Eq '/var/(lib/apt/lists|cache/apt/archives)/lock' "$log"; then
      tries=$((tries + 1))
      echo "build.sh: another install holds the package manager's lock; waiting" >&2
      sleep 10
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return "$status"
  done
}

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "build.sh: installing ${missing[*]}" >&2
    apt_get update
    DEBIAN_FRONTEND=noninteractive apt_get install -y "${missing[@]}"
  else
    echo "build.sh: missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# Parallel jobs for the builds and the tests: CMAKE_BUILD_PARALLEL_LEVEL
# when set (cmake --build reads it too), else every core.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# One line per stage of the test run, printed together at the end.
summary=()
failed_stages=0

# Runs ctest for a preset, its output shown as it comes, and adds the
# stage's summary line: ctest's own count of passed and failed tests.
run_ctest() {
  local stage=$1 preset=$2 log status=0
  log=$(mktemp)
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || status=$?
  local counts
  counts=$(sed -n 's/^[0-9]*% tests passed, \(.*\)$/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  if [ "$status" -eq 0 ]; then
    summary+=("$stage: passed, ${counts:-no count}")
  else
    summary+=("$stage: FAILED, ${counts:-no count}")
    failed_stages=$((failed_stages + 1))
  fi
}

# The whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report of either fails its test. The
# build itself must print no compiler warning.
run_sanitizer_tests() {
  echo "build.sh: the test suite under ASan and UBSan" >&2
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:exitcode=86"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86"
  cmake --preset asan >/dev/null
  local log warnings
  log=$(mktemp)
  if ! cmake --build --preset asan 2>&1 | tee "$log"; then
    rm -f "$log"
    summary+=("sanitizer tests: FAILED, the build failed")
    failed_stages=$((failed_stages + 1))
    return
  fi
  warnings=$(grep -c 'warning:' "$log" || true)
  rm -f "$log"
  run_ctest "sanitizer tests" asan
  if [ "$warnings" -ne 0 ]; then
    summary[-1]="${summary[-1]}; the build printed $warnings compiler warnings"
  fi
}

# The parallel scan under ThreadSanitizer: whole runs of talwik, each a
# process of its own, on logs of every kind, with several thread counts and
# chunk sizes down to a cut before every record, on a compressed log, and
# on a board of many users, whose roster is formatted on threads while the
# other outputs are written beside the report. Any report of a race fails
# the stage (tests/thread_sanitizer.supp names the one kind of report that
# oneTBB's hidden hand-offs make, and why). Whole processes, not the test
# suite: a test process scans many times, and oneTBB hands each scan's
# filters to workers kept from the scan before inside its own library,
# where the detector cannot see the hand-off.
run_thread_sanitizer_check() {
  echo "build.sh: the parallel scan under ThreadSanitizer" >&2
  cmake --preset tsan >/dev/null
  if ! cmake --build --preset tsan --target talwik talwik_generate_log; then
    summary+=("thread sanitizer: FAILED, the build failed")
    failed_stages=$((failed_stages + 1))
    return
  fi
  local dir=build/tsan/runs
  rm -rf "$dir" && mkdir -p "$dir"
  local generate=build/tsan/talwik_generate_log
  "$generate" --size 3M --seed 5 --out "$dir/plain.log"
  "$generate" --size 3M --seed 6 --odd-fields --commas --dates --left-out --out "$dir/odd.log"
  "$generate" --size 200K --seed 7 --odd-fields --commas --long-record 70000 --ctrl-z \
    --out "$dir/small.log"
  "$generate" --size 1M --seed 8 --lf --out "$dir/lf.log"
  "$generate" --size 12M --seed 9 --out "$dir/large.log"
  gzip -c "$dir/odd.log" >"$dir/odd.log.gz"
  # 60,000 callers of one call each: the roster is formatted on threads and
  # the other outputs are written beside the report.
  awk 'BEGIN {
    printf "This callers log was started 12/01/94 at 08:00:13. <<<\r\n"
    for (i = 1; i <= 60000; ++i)
      printf "------------------------  CALLER #  %d  ------------------------\r\n" \
             "USER %08d called at %02d:12 on 12/01/94\r\nConnected at 2400 baud.\r\n" \
             "USER %08d logged off at %02d:31\r\n", i, i, i % 24, i, i % 24
  }' >"$dir/users.log"
  local runs=(
    "--threads 2|plain.log" "--threads 8|plain.log" "--threads 3 --chunk-bytes 300|odd.log"
    "--threads 4 --chunk-bytes 1|small.log" "--threads 3 --chunk-bytes 20000|small.log"
    "--threads 3 --chunk-bytes 7|lf.log"
    "--threads 4|odd.log.gz" "|large.log"
    "--threads 4 --csv $dir/report.csv --html $dir/report.html|users.log"
  )
  local run options log failed=0 status
  for run in "${runs[@]}"; do
    options=${run%|*}
    log=${run#*|}
    status=0
    # shellcheck disable=SC2086  # the options are words
    TSAN_OPTIONS="halt_on_error=1:exitcode=86:suppressions=$PWD/tests/thread_sanitizer.supp" \
      build/tsan/talwik $options --json "$dir/report.json" \
      /I "$dir/$log" /O "$dir/report.txt" </dev/null >/dev/null 2>"$dir/stderr.txt" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "build.sh: talwik $options on $log under ThreadSanitizer ended with status $status:" >&2
      tail -n 80 "$dir/stderr.txt" >&2
      failed=$((failed + 1))
    fi
  done
  if [ "$failed" -eq 0 ]; then
    summary+=("thread sanitizer: passed, ${#runs[@]} parallel runs, no race")
  else
    summary+=("thread sanitizer: FAILED, $failed of ${#runs[@]} runs")
    failed_stages=$((failed_stages + 1))
  fi
}

# src/ as clang-format writes it (.clang-format at the top): any file that
# it would change fails the stage, named with the command that fixes it.
run_format_check() {
  local files=() unformatted=() file
  while IFS= read -r file; do files+=("$file"); done \
    < <(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sort)
  for file in "${files[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done
  if [ "${#unformatted[@]}" -eq 0 ]; then
    summary+=("format: passed, ${#files[@]} files as clang-format writes them")
  else
    echo "build.sh: not as clang-format writes them (clang-format -i FILE...):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    summary+=("format: FAILED, ${#unformatted[@]} of ${#files[@]} files differ from clang-format")
    failed_stages=$((failed_stages + 1))
  fi
}

# Each libFuzzer target for a bounded time, all at once. A crash, a
# sanitizer report, a leak or a hang of more than 10 s on one input fails;
# the input is left in build/fuzz/findings.
run_fuzzers() {
  local seconds=${TALWIK_FUZZ_SECONDS:-}
  if [ -z "$seconds" ]; then
    if [ "${CI:-}" = true ]; then seconds=60; else seconds=10; fi
  fi
  if [ "$seconds" -eq 0 ]; then
    summary+=("fuzzing: skipped (TALWIK_FUZZ_SECONDS=0)")
    return
  fi
  local package
  for package in "${fuzz_packages[@]}"; do
    if ! dpkg -s "$package" >/dev/null 2>&1; then
      summary+=("fuzzing: skipped: install ${fuzz_packages[*]} for it")
      return
    fi
  done
  echo "build.sh: fuzzing each target for $seconds s" >&2
  cmake --preset fuzz >/dev/null
  if ! cmake --build --preset fuzz; then
    summary+=("fuzzing: FAILED, the fuzz targets did not build")
    failed_stages=$((failed_stages + 1))
    return
  fi
  local findings=build/fuzz/findings
  mkdir -p "$findings"
  local names=() pids=() target name
  for target in build/fuzz/fuzz/*_fuzzer; do
    name=$(basename "$target")
    # New inputs go to the first folder; the others are seeds: the test
    # fixtures for the scan, the target's own seeds, and the inputs of
    # earlier findings (fuzz/regressions), which must all pass.
    local corpus=(build/fuzz/corpus/$name)
    mkdir -p "${corpus[0]}"
    local seed
    for seed in fuzz/seeds/$name fuzz/regressions/$name; do
      if [ -d "$seed" ]; then corpus+=("$seed"); fi
    done
    case "$name" in
      scan_fuzzer | outputs_fuzzer) corpus+=(examples tests/fixtures) ;;
    esac
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/$name-" "${corpus[@]}" \
      >"build/fuzz/$name.log" 2>&1 &
    names+=("$name")
    pids+=($!)
  done
  local failed=0 i runs
  for i in "${!pids[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$name.log")
      echo "build.sh: $name: $runs runs in $seconds s, no finding," \
        "corpus of $(ls "build/fuzz/corpus/$name" | wc -l) inputs" >&2
    else
      echo "build.sh: $name FAILED; its log:" >&2
      tail -n 60 "build/fuzz/$name.log" >&2
      failed=$((failed + 1))
    fi
  done
  if [ "$failed" -ne 0 ]; then
    summary+=("fuzzing: FAILED, $failed of ${#names[@]} targets found faults; the inputs are in $findings")
    failed_stages=$((failed_stages + 1))
  else
    summary+=("fuzzing: passed, ${#names[@]} targets for $seconds s each, no finding")
  fi
}

cmake --preset release >/dev/null

case "$action" in
  run)
    cmake --build --preset release --target talwik
    build/release/talwik /I examples/callers.log /O report.txt
    echo "build.sh: the report is in report.txt" >&2
    ;;
  build)
    cmake --build --preset release
    ;;
  test)
    cmake --build --preset release
    run_format_check
    run_ctest "release tests" release
    run_sanitizer_tests
    run_thread_sanitizer_check
    run_fuzzers
    for line in "${summary[@]}"; do echo "build.sh: $line" >&2; done
    if [ "$failed_stages" -ne 0 ]; then exit 1; fi
    ;;
esac
