#!/usr/bin/env bash
# HTTP keep-alive "system.ping" under wrk (64 connections), side by side with nginx answering a
# static `return 200` under the same settings, then the WebSocket load and idle figures, then the
# bounds' figures (a 10 MiB batch's peak memory, accept latency while it runs, 100 WebSocket
# clients that never read).
# Needs wrk and nginx (apt-get install wrk nginx-light); only 127.0.0.1 is ever targeted.
#   bench/jsonrpc/run.sh [BUILD_DIR]   THREADS: server, wrk and load-client threads (default 4);
#                                      DURATION: each wrk run (default 10s)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/bench}"
threads="${THREADS:-4}"
duration="${DURATION:-10s}"
nginx_port=18481
rpc_port=18482
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

load() {
  wrk -t"$threads" -c64 -d"$duration" --latency -s "$here/post.lua" "http://127.0.0.1:$1/"
}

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
sleep 1

echo "== nginx return 200 ($threads workers)"
load "$nginx_port"
echo "== system.ping over HTTP ($threads threads)"
load "$rpc_port"
echo "== ping server RSS after the HTTP load: $(awk '/VmRSS/ {print $2 " kB"}' /proc/$server/status)"

echo "== WebSocket 64x16, in-process HTTP for comparison, idle connections"
QUILLFEND_BENCH_THREADS="$threads" QUILLFEND_BENCH_CLIENT_THREADS="$threads" \
  "$build/bench/jsonrpc/jsonrpc_bench" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== bounds: 10 MiB batch, accept latency during it, 100 clients that never read"
QUILLFEND_BENCH_THREADS="$threads" "$build/bench/jsonrpc/jsonrpc_bounds_bench"
