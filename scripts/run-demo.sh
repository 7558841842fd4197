#!/usr/bin/env bash
# Builds the runtime and the packer, packs examples/demo into one executable
# and runs it: under an Xvfb of its own when DISPLAY is unset. Once the demo's
# page reports that it is up, takes a screenshot, ends the demo with SIGTERM
# and checks that it exited with code 0 and left nothing in its temporary
# folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build="${VT_BUILD_DIR:-$PWD/build}/linux"
jobs="${VT_JOBS:-$(nproc)}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target vantorel vantorel-pack

package="$build/demo-package"
screenshot="$build/demo-screenshot.png"
# The packer copies the runtime built beside it.
"$build/vantorel-pack" examples/demo -o "$package"

work=$(mktemp -d)
xvfb_pid=""
demo_pid=""
cleanup() {
  if [[ -n "$demo_pid" ]] && kill -0 "$demo_pid" 2>/dev/null; then
    kill -KILL "$demo_pid" 2>/dev/null || true
  fi
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "run-demo: $*" >&2
  if [[ -s "$work/demo.log" ]]; then
    echo "run-demo: the demo's output:" >&2
    tail -n 40 "$work/demo.log" >&2
  fi
  exit 1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_until() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

if [[ -z "${DISPLAY:-}" ]]; then
  # Xvfb picks a free display number and writes it to descriptor 3.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_until 20 grep -q '[0-9]' "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
  echo "run-demo: running under Xvfb on $DISPLAY"
fi

# A temporary folder of the run's own, so that what the runtime leaves in it
# can be told apart from everything else.
mkdir "$work/tmp"
ready="$work/ready.txt"
TMPDIR="$work/tmp" "$package" "$ready" >"$work/demo.log" 2>&1 &
demo_pid=$!

demo_reported() {
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before its page was up"
  grep -q ready "$ready" 2>/dev/null
}
wait_until 60 demo_reported || fail "the demo's page did not report that it is up"

# Let the page finish painting after its load event.
sleep 1
import -window root "$screenshot" || fail "the screenshot failed"

kill -TERM "$demo_pid"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
((status == 0)) || fail "the demo exited with code $status after SIGTERM"

left=$(find "$work/tmp" -mindepth 1)
[[ -z "$left" ]] || fail "the demo left files in its temporary folder: $left"

echo "run-demo: the demo exited cleanly; screenshot: $screenshot"
