#!/usr/bin/env bash
# "system.ping" in the same run, side by side and in turn, ROUNDS times (default 5):
# - nginx answering a static `return 200`, under wrk (HTTP keep-alive, 64 connections);
# - the ping server over HTTP, under the same wrk settings;
# - the ping server over WebSocket, 64 connections with 16 requests in flight each
#   (jsonrpc_ws_load), in messages per second;
# - the same WebSocket load against the ping server built with Beast's own WebSocket writes
#   from a bounded queue in place of the write-behind socket (jsonrpc_ping_server_beast_writes).
# - with BASE_BUILD set to the build of another commit (its parent, say), that build's ping
#   server over HTTP and over WebSocket, under the same loads in the same rounds.
# Then the medians and their ratios, the idle WebSocket figures, and the bounds' figures (a
# 10 MiB batch's peak memory, accept latency while it runs, WebSocket clients that never read).
# Needs wrk and nginx (apt-get install wrk nginx-light); only 127.0.0.1 is ever targeted.
#   bench/jsonrpc/run.sh [BUILD_DIR]   THREADS: server, wrk and load-client threads (default 4);
#                                      DURATION: each load, in seconds (default 5);
#                                      ROUNDS: how many times each load runs (default 5);
#                                      BASE_BUILD: the other commit's build directory
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/bench}"
threads="${THREADS:-4}"
duration="${DURATION:-5}"
rounds="${ROUNDS:-5}"
nginx_port=18481
rpc_port=18482
beast_port=18483
base_port=18484
base="${BASE_BUILD:-}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Each load prints its figure on a "Requests/sec:" (wrk) or "Messages/sec:" line.
http_load() {
  wrk -t"$threads" -c64 -d"${duration}s" --latency -s "$here/post.lua" "http://127.0.0.1:$1/" \
    | tee -a "$work/log" | awk '/^Requests\/sec:/ {print $2}'
}
ws_load() {
  { "$build/bench/jsonrpc/jsonrpc_ws_load" "$1" 64 16 "$duration" "$threads" || true; } \
    | tee -a "$work/log" | awk '/^Messages\/sec:/ {print $2}'
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

cat >"$work/nginx.conf" <<CONF
worker_processes $threads;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server { listen 127.0.0.1:$nginx_port; location / { return 200; } }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
"$build/bench/jsonrpc/jsonrpc_ping_server" "$rpc_port" "$threads" &
server=$!
pids+=($server)
"$build/bench/jsonrpc/jsonrpc_ping_server_beast_writes" "$beast_port" "$threads" &
pids+=($!)
if [ -n "$base" ]; then
  "$base/bench/jsonrpc/jsonrpc_ping_server" "$base_port" "$threads" &
  pids+=($!)
fi
sleep 1

echo "== $rounds rounds of ${duration} s each: nginx, HTTP, WebSocket, WebSocket with Beast's writes"
[ -n "$base" ] && echo "   then the base build's HTTP and WebSocket ($base)"
# The ratios are taken within each round too, whose loads ran minutes apart at most, so that
# what other work on the machine does to one round does not tilt them.
names=(nginx_rate http_rate ws_rate beast_rate to_nginx to_http to_beast)
row='%-6s %12s %12s %12s %14s %10s %10s %10s'
header=(round nginx_req/s http_req/s ws_msg/s beast_ws_msg/s http/nginx ws/http ws/beast)
if [ -n "$base" ]; then
  names+=(base_http_rate base_ws_rate to_base_http to_base_ws)
  row+=' %14s %12s %10s %10s'
  header+=(base_http_req/s base_ws_msg/s http/base ws/base)
fi
row+='\n'
printf "$row" "${header[@]}"
for round in $(seq "$rounds"); do
  nginx_rate=$(http_load "$nginx_port")
  http_rate=$(http_load "$rpc_port")
  ws_rate=$(ws_load "$rpc_port")
  beast_rate=$(ws_load "$beast_port")
  read -r to_nginx to_http to_beast < <(awk -v n="$nginx_rate" -v h="$http_rate" \
    -v w="$ws_rate" -v b="$beast_rate" 'BEGIN {printf "%.2f %.2f %.2f\n", h / n, w / h, w / b}')
  if [ -n "$base" ]; then
    base_http_rate=$(http_load "$base_port")
    base_ws_rate=$(ws_load "$base_port")
    read -r to_base_http to_base_ws < <(awk -v h="$http_rate" -v w="$ws_rate" \
      -v bh="$base_http_rate" -v bw="$base_ws_rate" 'BEGIN {printf "%.2f %.2f\n", h / bh, w / bw}')
  fi
  values=()
  for name in "${names[@]}"; do
    values+=("${!name}")
    echo "${!name}" >>"$work/$name"
  done
  printf "$row" "$round" "${values[@]}"
done
medians=()
for name in "${names[@]}"; do
  medians+=("$(median <"$work/$name")")
done
printf "$row" median "${medians[@]}"
echo "== medians; each ratio is the median of the rounds' own"
echo "HTTP system.ping / nginx:               ${medians[4]}x"
echo "WebSocket messages/s / HTTP requests/s: ${medians[5]}x"
echo "write-behind WebSocket / Beast writes:  ${medians[6]}x"
if [ -n "$base" ]; then
  echo "HTTP requests/s / the base build's:     ${medians[9]}x"
  echo "WebSocket messages/s / the base build's: ${medians[10]}x"
fi
echo "== ping server RSS after the loads: $(awk '/VmRSS/ {print $2 " kB"}' /proc/$server/status)"
if grep -qE '^(wrong answers|connections failed):' "$work/log"; then
  grep -E '^(wrong answers|connections failed):' "$work/log"
  exit 1
fi

echo "== idle WebSocket connections"
QUILLFEND_BENCH_THREADS="$threads" "$build/bench/jsonrpc/jsonrpc_bench"

echo "== bounds: 10 MiB batch, accept latency during it, clients that never read"
# Each in a process of its own: memory that an earlier one left with the allocator would hide
# what a later one costs.
bounds="$build/bench/jsonrpc/jsonrpc_bounds_bench"
for name in $("$bounds" --benchmark_list_tests); do
  QUILLFEND_BENCH_THREADS="$threads" "$bounds" --benchmark_filter="^${name}\$" \
    --benchmark_format=console 2>/dev/null | grep -E "^${name%%/*}"
done
