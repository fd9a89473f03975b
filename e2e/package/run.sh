#!/usr/bin/env bash
# The Debian package as a user gets it: its fields and files, its desktop entry and metainfo as
# the desktop's own validators see them, and the packaged program started from an unpacked root,
# far from the checkout, under a virtual display. It must open its window, draw the page, carry
# its icon and class, read nothing of the checkout and write only into its XDG folders.
# Run after `make package` (the Makefile's test-package does both).
set -euo pipefail
cd "$(dirname "$0")/../.."
checkout="$(pwd -P)"

fail() { echo "package test: $*" >&2; exit 1; }
field() {
  node -e 'const v = process.argv[2].split(".").reduce((o, k) => o[k], require(process.argv[1]));
           console.log(Array.isArray(v) ? v.join(", ") : v)' "$checkout/manifest/manifest.json" "$1"
}

# ---- inside the virtual display: start the unpacked program and watch it ------------------------
if [ "${1:-}" = "--inside" ]; then
  root="$2" log="$3" title="$4" wm_class="$5"
  cd "$root" && unset OLDPWD
  strace -f --seccomp-bpf -qq -y -e trace=%file -o "$log" -- "$root/usr/bin/kelvado" >"$log.out" 2>&1 &
  tracer=$!
  pattern="^$(printf '%s' "$title" | sed 's/[][\.|$^*+?(){}]/\\&/g')\$"
  wid="$(timeout 60 xdotool search --sync --onlyvisible --name "$pattern" | head -n 1)" ||
    { cat "$log.out" >&2; fail "no window titled \"$title\" within 60 s"; }
  pid="$(xdotool getwindowpid "$wid")"

  # The page has drawn once the window's picture holds more than a few colours.
  colours=0
  for _ in $(seq 1 60); do
    import -window "$wid" "png:$log.png" 2>/dev/null || true
    colours="$(convert "$log.png" -format %k info: 2>/dev/null || echo 0)"
    [ "$colours" -gt 32 ] && break
    sleep 0.5
  done
  [ "$colours" -gt 32 ] || fail "the window stays blank ($colours colours in its picture)"

  icon="$(xprop -id "$wid" _NET_WM_ICON | head -n 2)"
  [[ "$icon" == *"Icon (32 x 32)"* ]] || fail "the window has no 32 x 32 icon: $icon"
  class="$(xprop -id "$wid" WM_CLASS)"
  [[ "$class" == *", \"$wm_class\"" ]] || fail "the window's class is not the desktop entry's \"$wm_class\": $class"

  kill "$pid"
  for _ in $(seq 1 40); do kill -0 "$tracer" 2>/dev/null || break; sleep 0.25; done
  kill "$tracer" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  exit 0
fi

# ---- the package file -----------------------------------------------------------------------------
id="$(field identifier)"
version="$(field package.version)"
package="$(field package.name)"; package="${package,,}"
deb="$checkout/build/${package}_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package at $deb (make package)"

expect_field() {
  local got; got="$(dpkg-deb --field "$deb" "$1")"
  [ "$got" = "$2" ] || fail "field $1 is \"$got\", not \"$2\""
}
expect_field Package "$package"
expect_field Version "$version"
# Debian's policy: a name, then the address in angle brackets.
maintainer="$(dpkg-deb --field "$deb" Maintainer)"
maintainer_form='^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$'
[[ "$maintainer" =~ $maintainer_form ]] || fail "field Maintainer is \"$maintainer\", not a name and an address (Name <address>)"
description="$(field package.description)"
expect_field Description "${description%.}"
depends="$(dpkg-deb --field "$deb" Depends)"
[[ ", $depends," =~ ,\ libwebkit2gtk-4\.1-0[\ ,] ]] || fail "Depends does not name libwebkit2gtk-4.1-0: $depends"
# The decoders of H.264 and AAC (MP4 and M4A previews) and the emoji font of the citation mark
# come with no library the program links against.
recommends="$(dpkg-deb --field "$deb" Recommends)"
for p in gstreamer1.0-libav fonts-noto-color-emoji; do
  [[ ", $recommends," == *", $p,"* ]] || fail "Recommends does not name $p: $recommends"
done

expected_files="$(printf '%s\n' \
  ./usr/bin/kelvado \
  "./usr/share/applications/$id.desktop" \
  "./usr/share/icons/hicolor/32x32/apps/$id.png" \
  "./usr/share/icons/hicolor/128x128/apps/$id.png" \
  "./usr/share/icons/hicolor/256x256/apps/$id.png" \
  "./usr/share/metainfo/$id.metainfo.xml" | sort)"
listing="$(dpkg-deb --contents "$deb")"
files="$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)"
[ "$files" = "$expected_files" ] || fail "the package holds other files than expected:
$(diff <(echo "$expected_files") <(echo "$files") || true)"
while read -r dir; do
  grep -q "^${dir%/}/" <<<"$files" || fail "the package holds the folder $dir with none of its files"
done < <(awk '$1 ~ /^d/ && $6 != "./" { print $6 }' <<<"$listing")

# ---- what it installs -----------------------------------------------------------------------------
work="$(mktemp -d /tmp/kelvado-package-XXXXXX)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
root="$work/root" home="$work/home"
mkdir -p "$root" "$home"
dpkg-deb -x "$deb" "$root"
# `make install` puts the same files in place as the package.
DESTDIR="$work/installed" cmake --install "$checkout/build" --prefix /usr >/dev/null
installed="$(cd "$work/installed" && find . -type f | sort)"
[ "$installed" = "$expected_files" ] || fail "the install rules put other files in place than the package:
$(diff <(echo "$expected_files") <(echo "$installed") || true)"
while read -r f; do cmp -s "$work/installed/$f" "$root/$f" || fail "$f differs between the install and the package"; done <<<"$installed"

desktop="$root/usr/share/applications/$id.desktop"
said="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate refuses the entry: $said"
[ -z "$said" ] || fail "desktop-file-validate says: $said"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  fail "appstreamcli refuses the metainfo: $(cat "$work/appstream.txt")"

entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "$(field productName)" ] || fail "the entry's Name is \"$(entry Name)\""
[ -x "$root/usr/bin/$(entry Exec)" ] || fail "the entry's Exec \"$(entry Exec)\" is not the packaged program"
[ "$(entry Icon)" = "$id" ] || fail "the entry's Icon is \"$(entry Icon)\", not \"$id\""
for size in 32 128 256; do
  picture="$root/usr/share/icons/hicolor/${size}x${size}/apps/$(entry Icon).png"
  [ "$(identify -format '%wx%h' "$picture")" = "${size}x${size}" ] || fail "$picture is not ${size}x${size}"
done
main_categories="$(entry Categories | tr ';' '\n' |
  grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)"
[ "$main_categories" = 1 ] || fail "the entry has $main_categories main categories: $(entry Categories)"
wm_class="$(entry StartupWMClass)"
[ -n "$wm_class" ] || fail "the entry names no StartupWMClass"

# ---- the unpacked program, started from elsewhere --------------------------------------------------
! grep -qF "$checkout" "$root/usr/bin/kelvado" || fail "the packaged program names the checkout $checkout"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
log="$work/trace"
(cd "$work" && xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  bash "$checkout/e2e/package/run.sh" --inside "$root" "$log" "$(field app.windows.0.title)" "$wm_class")

grep -q "\"$XDG_DATA_HOME/$id/" "$log" || fail "the trace shows no use of the data folder ($(wc -l <"$log") lines)"
if grep -F "$checkout" "$log" >"$work/checkout-hits"; then
  fail "the packaged program touched the checkout:
$(head -n 20 "$work/checkout-hits")"
fi
# Whatever it creates or opens for writing lies in its XDG folders (or is one of their parents
# being made), or is the kernel's.
xdg=("$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR")
outside=()
while read -r path; do
  case "$path" in /dev/* | /proc/*) continue ;; esac
  ok=""
  for dir in "${xdg[@]}"; do
    case "$path" in "$dir" | "$dir"/*) ok=1 ;; "$home"/*) [[ "$dir" == "$path"/* ]] && ok=1 ;; esac
  done
  [ -n "$ok" ] || outside+=("$path")
done < <(perl "$checkout/e2e/package/written-paths.pl" "$log" | sort -u)
[ ${#outside[@]} -eq 0 ] || fail "the packaged program writes outside its XDG folders:
$(printf '%s\n' "${outside[@]}" | head -n 20)"
echo "package test: $(basename "$deb") passes"
