#!/usr/bin/env bash
# The examination runner's window against the terminal runner, in one run on
# this machine: the same working database, the same class of 300 simulated
# students answering every 2 s on keep-alive connections, first against
# `zorvik exam`, then against `zorvik-exam` in Xvfb with openbox framing it
# (the exam started from the window, as a teacher does). Then the window is
# left alone with 300 running attempts and with 2,000, and the CPU time it
# takes is read from /proc over 10 s, and a click on it with 2,000 is timed.
#
#   bench/exam_window.sh BUILD_DIR [SECONDS]
#
# Prints table rows ("| figure | measured | goal | within goal |"); scripts/bench
# adds them to its table. Needs Xvfb, openbox, xdotool, sqlite3 and python3.
set -euo pipefail
build_dir="$1"
seconds="${2:-60}"
zorvik="$build_dir/zorvik"
window="$build_dir/zorvik-exam"
load="$build_dir/tools/zorvik-exam-load"
work="$(mktemp -d)"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$zorvik" demo "$work/bank.sqlite3" --questions 400 --picture-every 5 --picture-bytes 102400 \
  --variants 4 --ticket-size 10 --seed 2 >/dev/null
"$zorvik" export-work "$work/bank.sqlite3" "$work/work.sqlite3" >/dev/null
sqlite3 "$work/work.sqlite3" "update duration set duration_in_seconds = 3600;"

free_port() {
  local p
  for p in $(seq 18400 18499); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "bench/exam_window.sh: no free loopback port in 18400-18499" >&2
  exit 1
}
wait_port() {
  local _
  for _ in $(seq 300); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done
  echo "bench/exam_window.sh: nothing listens on port $1" >&2
  exit 1
}
field() {  # NAME OUTPUT: a figure of the load generator's report
  sed -n "s/.*$1 \\([0-9.]*\\).*/\\1/p" <<<"$2" | head -1
}
# Percent of one core the process used over SECONDS, from its own CPU time.
cpu_percent() {
  local pid="$1" secs="$2" a b hz
  hz=$(getconf CLK_TCK)
  a=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  sleep "$secs"
  b=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  awk -v a="$a" -v b="$b" -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.1f", (b - a) / hz / s * 100 }'
}

# --- The terminal runner.
port=$(free_port)
"$zorvik" exam "$work/work.sqlite3" --results "$work/terminal.sqlite3" --listen "127.0.0.1:$port" \
  --code 123456 >"$work/terminal.log" 2>&1 &
terminal_pid=$!
pids+=("$terminal_pid")
wait_port "$port"
echo "timing the terminal runner under 300 students for $seconds s..." >&2
terminal_out=$("$load" --port "$port" --code 123456 --students 300 --interval 2 --seconds "$seconds" 2>"$work/load-err") || true
kill -INT "$terminal_pid" 2>/dev/null || true
wait "$terminal_pid" 2>/dev/null || true
[ -n "$terminal_out" ] || { echo "bench/exam_window.sh: the load generator failed:" >&2; cat "$work/load-err" >&2; exit 1; }

# --- The window, on a laptop-sized screen with a window manager.
display=
for n in $(seq 900 960); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  # Another run may have taken the number meanwhile: ours must answer and live on.
  if kill -0 "$xvfb" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ] && DISPLAY=":$n" xprop -root >/dev/null 2>&1 \
    && sleep 1 && kill -0 "$xvfb" 2>/dev/null; then
    pids+=("$xvfb")
    display=":$n"
    break
  fi
  kill "$xvfb" 2>/dev/null || true
done
[ -n "$display" ] || { echo "bench/exam_window.sh: no X display could be started" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY="$display" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm=
for _ in $(seq 300); do
  if DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then wm=1; break; fi
  sleep 0.1
done
[ -n "$wm" ] || { echo "bench/exam_window.sh: openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }

port=$(free_port)
DISPLAY="$display" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
  "$window" "$work/work.sqlite3" --results "$work/window.sqlite3" --listen "127.0.0.1:$port" >"$work/window.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
wait_port "$port"
code=$(sqlite3 "$work/window.sqlite3" "select code from exam")
wid=$(DISPLAY="$display" xdotool search --sync --name '^Roro Zorvik — іспит$' | head -1)
# "Почати іспит" has the focus once the exam is open: Space starts it.
DISPLAY="$display" xdotool windowactivate --sync "$wid" key space
# Drawing is open once a probe student's state says so.
python3 - "$port" "$code" <<'EOF'
import http.client, json, sys, time
port, code = int(sys.argv[1]), sys.argv[2]
c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
c.request("POST", "/api/join", json.dumps({"name": "Проба", "group": "Проба", "code": code}),
          {"Content-Type": "application/json"})
r = c.getresponse(); r.read()
cookie = r.getheader("Set-Cookie").split(";")[0]
for _ in range(300):
    c.request("GET", "/api/state", headers={"Cookie": cookie})
    r = c.getresponse()
    if json.loads(r.read()).get("state") == "draw":
        sys.exit(0)
    time.sleep(0.1)
sys.exit("the exam was not started from the window")
EOF
echo "timing the window under 300 students for $seconds s..." >&2
window_out=$("$load" --port "$port" --code "$code" --students 300 --interval 2 --seconds "$seconds" 2>"$work/load-err") || true
[ -n "$window_out" ] || { echo "bench/exam_window.sh: the load generator failed:" >&2; cat "$work/load-err" >&2; exit 1; }

echo "measuring the window left alone with 300 running attempts..." >&2
sleep 3
cpu300=$(cpu_percent "$window_pid" 10)

# A large lecture: 1,700 more join, draw and answer once, then wait.
"$load" --port "$port" --code "$code" --students 1700 --interval 60 --seconds 60 --name Лекція \
  >"$work/lecture.out" 2>"$work/lecture-err" || true
attempts=$(sqlite3 "$work/window.sqlite3" "select count(*) from attempts")
echo "measuring the window left alone with $attempts attempts..." >&2
sleep 3
cpu2000=$(cpu_percent "$window_pid" 10)

# A click with that many attempts: "Завершити іспит" (it holds the focus once
# the exam has started) asks first; the figure runs from the key to the
# question's box on the screen, Escape answers "Ні". Median of 5, each after
# the box before has gone.
echo "timing a click in the window with $attempts attempts..." >&2
shown() { DISPLAY="$display" xdotool search --onlyvisible --name '^Roro Zorvik — іспит$' 2>/dev/null | wc -l; }
DISPLAY="$display" xdotool windowactivate --sync "$wid"
clicks=()
for _ in 1 2 3 4 5; do
  t0=$(date +%s%N)
  DISPLAY="$display" xdotool key space
  for _ in $(seq 2000); do [ "$(shown)" -ge 2 ] && break; done
  t1=$(date +%s%N)
  [ "$(shown)" -ge 2 ] || { echo "bench/exam_window.sh: no box answered the click" >&2; exit 1; }
  clicks+=("$(( (t1 - t0) / 1000000 ))")
  DISPLAY="$display" xdotool key Escape
  for _ in $(seq 2000); do [ "$(shown)" -le 1 ] && break; done
  sleep 0.5
done
click=$(printf '%s\n' "${clicks[@]}" | sort -n | sed -n 3p)
ended=$(sqlite3 "$work/window.sqlite3" "select coalesce(ended, '') from exam")
[ -z "$ended" ] || { echo "bench/exam_window.sh: the exam was ended by the click bench" >&2; exit 1; }
kill "$window_pid" 2>/dev/null || true

t99=$(field p99 "$terminal_out")
w99=$(field p99 "$window_out")
w50=$(field p50 "$window_out")
wmax=$(field max "$window_out")
failed=$(( $(field failed "$terminal_out") + $(field failed "$window_out") ))
answers=$(field answers "$window_out")
ratio=$(awk -v w="$w99" -v t="$t99" 'BEGIN { printf "%.2f", (t > 0) ? w / t : 0 }')
echo "| \`zorvik-exam\` window (Xvfb, openbox) vs \`zorvik exam\`: answer latency, 300 students answering every 2 s for $seconds s ($answers answers to the window) | window p50 $w50 ms, p99 $w99 ms, max $wmax ms; terminal p99 $t99 ms; ${ratio}x; $failed failed requests | p99 ≤ 50 ms and ≤ 1.5x the terminal's, no failed request | $(awk -v w="$w99" -v r="$ratio" -v f="$failed" 'BEGIN { print (w <= 50 && r <= 1.5 && f == 0) ? "yes" : "NO" }') |"
echo "| \`zorvik-exam\` window left alone with 300 running attempts: its CPU over 10 s | $cpu300 % of a core | ≤ 5 % | $(awk -v c="$cpu300" 'BEGIN { print (c <= 5) ? "yes" : "NO" }') |"
echo "| \`zorvik-exam\` window left alone with $attempts attempts: its CPU over 10 s | $cpu2000 % of a core | ≤ 10 % | $(awk -v c="$cpu2000" 'BEGIN { print (c <= 10) ? "yes" : "NO" }') |"
echo "| \`zorvik-exam\` window with $attempts attempts: a click on «Завершити іспит» to its question on the screen (median of 5, xdotool's own start included) | $click ms | ≤ 100 ms | $(awk -v c="$click" 'BEGIN { print (c <= 100) ? "yes" : "NO" }') |"
