#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build, the program and the tests need, and only those that are
# missing, so a second run costs nothing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev fonts-dejavu-core
  libsdl2-dev libpulse-dev libdbus-1-dev libasound2-dev libjack-jackd2-dev libxcb1-dev libwayland-dev
  libx11-dev libxtst-dev
  librtmidi-dev nlohmann-json3-dev libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librsvg2-bin
  # The LV2 instrument's headers, and lilv for the test suite's own LV2 host.
  lv2-dev liblilv-dev
)
if [ "${1:-}" = "--test" ]; then
  # What the end-to-end tests start: their own X display and their own sound server, driven by
  # real input events and recorded from the null sink.
  packages+=(xvfb xauth x11-utils x11-xkb-utils xdotool pulseaudio pulseaudio-utils)
  # A real PipeWire of their own, with its PulseAudio service and its session manager.
  packages+=(pipewire pipewire-pulse wireplumber)
  # A JACK server of their own on the dummy driver, for the JACK output and JACK MIDI.
  packages+=(jackd2 util-linux)  # util-linux: setpriv, which ends a server with its test
  # A session bus of a desktop's kind, and its client, for the test that runs them beside one.
  packages+=(dbus-daemon dbus-bin)
  # The installed files' validators (groff checks the manual page) and the Debian package's tools.
  packages+=(desktop-file-utils appstream groff-base lintian dpkg-dev file fakeroot)
  # A pattern file's type as a file manager learns it: the MIME database, xdg-mime and the tool
  # xdg-mime asks outside a desktop session; and a window manager for the windows' own close.
  packages+=(shared-mime-info xdg-utils libfile-mimeinfo-perl openbox)
  # The LV2 bundle's checkers and hosts: sord_validate for its TTL, lilv's tools, jalv on JACK,
  # and Ardour, whose headless tools make and export a session holding the plugin.
  packages+=(sordi lilv-utils jalv ardour)
  # What lets jalv.qt5 embed the plugin's X11 window instead of falling back to generic
  # controls, and the screenshot the plugin's window test takes.
  packages+=(libqt5x11extras5 imagemagick)
  # Other synthesizers the MIDI latency benchmark measures beside the program, in the same run.
  packages+=(amsynth synthv1-lv2)
  # The formatter whose style every C++ file keeps; the test command checks it first.
  packages+=(clang-format)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
# jackd2 asks at install time whether to raise real-time limits; answer it beforehand.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
