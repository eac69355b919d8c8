# Sourced by the test and run commands: gives this shell a display.
# Starts a private Xvfb when none is set and stops it when the shell exits.
palimor_start_xvfb() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  PALIMOR_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  echo "xvfb: display $DISPLAY did not start" >&2
  return 1
}
palimor_stop_xvfb() {
  if [ -n "${PALIMOR_XVFB_PID:-}" ]; then kill "$PALIMOR_XVFB_PID" 2>/dev/null || true; fi
}
