#!/usr/bin/env bash
# Installs what the build and the tests need, skipping whatever is already there.
# Debian packages first (only the missing ones), then the page's npm packages
# (only when node_modules is missing or older than package-lock.json).
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake pkg-config
  nodejs npm
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libcurl4-openssl-dev libbrotli-dev libssl-dev nlohmann-json3-dev libsecret-1-dev libsecret-tools
  libgtest-dev googletest
  chromium
  xvfb xauth xdotool dbus dbus-x11 gnome-keyring
  openssl
  # media playback in the web view: VP8, VP9, Opus, MP3 and WAV come with base and good; H.264
  # and AAC (MP4, M4A) need libav. The tests make their media files with gst-launch-1.0 and the
  # encoders of ugly (x264) and libav (AAC). The package recommends the playback ones.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-tools gstreamer1.0-plugins-ugly
  # a colour emoji font for the citation mark
  fonts-noto-color-emoji
  imagemagick
  # the Debian package (CPack, dpkg-shlibdeps) and its checks
  dpkg-dev file desktop-file-utils appstream strace x11-utils
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  # npm and nodejs may come from elsewhere on the machine; a working command is enough.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

stamp=node_modules/.setup-stamp
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ] || [ package.json -nt "$stamp" ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund
  touch "$stamp"
fi
