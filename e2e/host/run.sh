#!/usr/bin/env bash
# Host end-to-end runs: a virtual display, a private D-Bus session and an unlocked keyring, all
# under a temporary HOME so nothing touches the real one.
set -euo pipefail
cd "$(dirname "$0")/../.."
export KELVADO_HOST_BINARY="${KELVADO_HOST_BINARY:-$PWD/build/test/kelvado}"
run_home="$(mktemp -d /tmp/kelvado-e2e-XXXXXX)"
trap 'rm -rf "$run_home"' EXIT
export HOME="$run_home" XDG_CONFIG_HOME="$run_home/.config" XDG_DATA_HOME="$run_home/.local/share" \
  XDG_CACHE_HOME="$run_home/.cache" XDG_STATE_HOME="$run_home/.local/state" XDG_RUNTIME_DIR="$run_home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
NPX="$(command -v npx)"
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  eval "$(printf kelvado-e2e | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  "$0" vitest run --config "${KELVADO_VITEST_CONFIG:-e2e/host/vitest.config.ts}" "$@"
' "$NPX" "$@"
