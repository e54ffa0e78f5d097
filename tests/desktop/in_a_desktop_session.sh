#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the tests that start real servers inside a session such as a desktop gives: a session bus,
# a PulseAudio server on it holding org.PulseAudio1 and published on an X display, and that
# display, all found through DBUS_SESSION_BUS_ADDRESS, DISPLAY and XDG_RUNTIME_DIR. The tests
# must pass there, and none of their servers, programs or tools may reach the session's own:
# afterwards its bus, its sound server and its display count no connection from them.
#
# usage: in_a_desktop_session.sh CTEST SUITE_DIR
#   SUITE_DIR holds a CTestTestfile.cmake that takes in the tests; those labelled real-parts run,
#   but not those labelled desktop-session (this one), GRIDLUME_JOBS (else every core) at a time.
set -euo pipefail
ctest=$1
suite=$2
jobs=${GRIDLUME_JOBS:-$(nproc)}

session=$(mktemp -d "${TMPDIR:-/tmp}/gridlume-desktop-XXXXXX")
runtime=$session/runtime
mkdir -m 700 "$runtime" "$session/home"
bus_pid='' pulse_pid='' x_pid=''

fail() {
  echo "desktop session: $*" >&2
  exit 1
}

# Stops what this script started, each by its own process id, and nothing else.
# shellcheck disable=SC2317  # run by the trap
stop() {
  local pid
  for pid in "$pulse_pid" "$x_pid" "$bus_pid"; do
    [[ -n $pid ]] || continue
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  # The servers started from here are this shell's children; the bus forked away from it.
  wait 2>/dev/null || true
  rm -rf "$session"
}
trap stop EXIT
trap 'exit 1' TERM INT HUP

# The session bus, with a session's policy (anyone may send, receive and own a name) and no
# services to start on request: a client that reached it would only be counted, never served.
cat >"$session/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$runtime/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
{ read -r bus_address && read -r bus_pid; } < <(
  env -i PATH="$PATH" dbus-daemon --config-file="$session/bus.conf" --fork --print-address=1 \
    --print-pid=1
) || true
[[ -n $bus_pid ]] || fail "the session bus did not start"

# The display, logging every client that connects.
env -i PATH="$PATH" HOME="$session/home" Xvfb -displayfd 3 -nolisten tcp -audit 2 \
  3>"$session/display" >"$session/x.log" 2>&1 &
x_pid=$!
for _ in $(seq 100); do
  [[ -s $session/display ]] && break
  sleep 0.1
done
display=:$(head -n1 "$session/display")
[[ $display != : ]] || fail "the display did not start: $(cat "$session/x.log")"

# The sound server, where a desktop's is: its socket in the runtime folder, its name on the bus,
# its address on the display. Any client may connect, so that one that strays is counted.
env -i PATH="$PATH" HOME="$session/home" XDG_RUNTIME_DIR="$runtime" \
  DBUS_SESSION_BUS_ADDRESS="$bus_address" DBUS_SYSTEM_BUS_ADDRESS=unix:path=/dev/null/no-bus \
  DISPLAY="$display" \
  pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --log-target=stderr \
  -L "module-null-sink sink_name=desktop_sink" \
  -L "module-native-protocol-unix auth-anonymous=1" \
  -L "module-x11-publish display=$display" >"$session/pulse.log" 2>&1 &
pulse_pid=$!

export DBUS_SESSION_BUS_ADDRESS=$bus_address DISPLAY=$display XDG_RUNTIME_DIR=$runtime
unset WAYLAND_DISPLAY PULSE_SERVER PULSE_SINK PULSE_COOKIE PULSE_RUNTIME_PATH JACK_DEFAULT_SERVER

name_owner() {
  dbus-send --session --reply-timeout=2000 --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:org.PulseAudio1 2>/dev/null
}
for _ in $(seq 100); do
  name_owner >/dev/null && pactl info >/dev/null 2>&1 && break
  kill -0 "$pulse_pid" 2>/dev/null || fail "the sound server ended: $(cat "$session/pulse.log")"
  sleep 0.1
done
name_owner >/dev/null ||
  fail "the sound server holds no org.PulseAudio1: $(cat "$session/pulse.log")"
pactl info >/dev/null 2>&1 || fail "the sound server does not answer: $(cat "$session/pulse.log")"

# Every connection gets the next number: the bus's unique names count up, so do the sound
# server's client indices, and the display logs each one.
last_bus_connection() {
  dbus-send --session --reply-timeout=2000 --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -o '":1\.[0-9]*"' |
    cut -d. -f2 | tr -d '"' | sort -n | tail -n1
}
last_sound_client() { pactl list short clients | cut -f1 | sort -n | tail -n1; }
display_connections() { grep -c 'connected from' "$session/x.log" || true; }
bus_before=$(last_bus_connection)
sound_before=$(last_sound_client)
display_before=$(display_connections)

status=0
"$ctest" --test-dir "$suite" --output-on-failure -j "$jobs" -L real-parts -LE desktop-session ||
  status=$?

# The display first: the sound server's client looks there for the server's address. Each of
# the other two counts makes one connection of its own.
display_after=$(display_connections)
bus_after=$(last_bus_connection)
sound_after=$(last_sound_client)
strays=()
((bus_after == bus_before + 1)) ||
  strays+=("$((bus_after - bus_before - 1)) connection(s) to the session bus")
((sound_after == sound_before + 1)) ||
  strays+=("$((sound_after - sound_before - 1)) client(s) of the session's sound server")
((display_after == display_before)) ||
  strays+=("$((display_after - display_before)) client(s) of the session's display")
if ((${#strays[@]} > 0)); then
  echo "desktop session: the tests reached the session's own servers: ${strays[*]}" >&2
  grep 'connected from' "$session/x.log" | tail -n +"$((display_before + 1))" >&2 || true
  status=1
fi
exit "$status"
