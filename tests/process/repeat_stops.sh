#!/usr/bin/env bash
# Starts the built daemon again and again and stops it 200 ms after it announces that it
# listens, alternating Ctrl+C (SIGINT) and SIGTERM; every stop must exit 0 with both shutdown
# lines on the console and the last one in the log file. Not part of the test suite: it repeats
# what a single process test shows once, to find the rare stop that goes wrong.
#
#   tests/process/repeat_stops.sh [build/dev/quillfend/quillfend] [runs]
set -u
daemon=$(realpath "${1:-build/dev/quillfend/quillfend}")
runs=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
for ((i = 1; i <= runs; i++)); do
  dir="$work/$i"
  mkdir -p "$dir"
  printf '[metadata]\nname = "quill"\n[config]\nlogs_dir = "logs"\nrpc_addr = "127.0.0.1:0"\nrelays = ["ws://127.0.0.1:1"]\n' \
    >"$dir/config.toml"
  signal=$((i % 2 == 0 ? 15 : 2))
  (cd "$dir" && NO_COLOR=1 exec "$daemon" --allow-generate-identity >out 2>err) &
  pid=$!
  for ((w = 0; w < 1000; w++)); do
    grep -q "JSON-RPC listening on" "$dir/out" 2>/dev/null && break
    sleep 0.01
  done
  sleep 0.2
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  if [[ $status -eq 0 ]] &&
    grep -q "Shutdown signal received, terminating...$" "$dir/out" &&
    grep -q "Shutting down…$" "$dir/out" &&
    grep -q "Shutting down…$" "$dir"/logs/quillfen-runtime.log.* &&
    [[ ! -s "$dir/err" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "run $i (signal $signal): exit $status" >&2
    cat "$dir/out" "$dir/err" >&2
  fi
  rm -rf "$dir"
done
echo "runs: $runs, passed: $passed, failed: $failed"
[[ $failed -eq 0 ]]
