#!/usr/bin/env bash
# Installs the build into a DESTDIR as a user or a packager does, once with prefix /usr, once with
# the configured default and once under a home folder, and checks that every file lands where a
# session looks for it, that every Exec= line starts the installed program, that the desktop files
# pass desktop-file-validate and that the installed program finds its window module.
# Usage: install_test.sh BUILD_DIR DEFAULT_PREFIX LIBDIR
set -uo pipefail

build=$1
default_prefix=$2
libdir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

# check CASE PREFIX AUTOSTART_DIR [--prefix P]: installs and checks one layout.
check() {
  case_name=$1
  local prefix=$2 autostart=$3
  shift 3
  local dest="$work/$case_name"
  if ! DESTDIR="$dest" cmake --install "$build" "$@" >"$work/$case_name.log" 2>&1; then
    fail "cmake --install $* failed:"
    cat "$work/$case_name.log"
    return
  fi

  local exe="$prefix/bin/voltaro"
  local expected
  expected=$(printf '%s\n' \
    "$exe" \
    "$prefix/$libdir/voltaro/voltaro-gui.so" \
    "$prefix/$libdir/voltaro/voltaro-sound.so" \
    "$prefix/$libdir/voltaro/voltaro-web.so" \
    "$prefix/share/applications/com.voltaro.app.desktop" \
    "$prefix/share/dbus-1/services/com.voltaro.app.service" \
    "$prefix/share/icons/hicolor/scalable/apps/com.voltaro.app.svg" \
    "$prefix/share/metainfo/com.voltaro.app.metainfo.xml" \
    "$autostart/com.voltaro.app.desktop" | sort)
  local installed
  installed=$(cd "$dest" && find . \( -type f -o -type l \) | sed 's|^\.||' | sort)
  if [ "$installed" != "$expected" ]; then
    fail "installed files differ from the expected places:"
    diff <(echo "$expected") <(echo "$installed") | sed 's/^/  /'
  fi

  [ -x "$dest$exe" ] || fail "$exe is not an executable"

  # Every Exec= line, file by file, as the desktop and the bus run it.
  local entry="$dest$prefix/share/applications/com.voltaro.app.desktop"
  local service="$dest$prefix/share/dbus-1/services/com.voltaro.app.service"
  local login="$dest$autostart/com.voltaro.app.desktop"
  expect_execs "$entry" "Exec=$exe %U" "Exec=$exe ctl start" "Exec=$exe ctl stop"
  expect_execs "$service" "Exec=$exe --background"
  expect_execs "$login" "Exec=$exe --background"
  grep -qx 'Name=com.voltaro.app' "$service" 2>/dev/null || fail "the D-Bus service does not own com.voltaro.app"
  grep -qx 'DBusActivatable=true' "$entry" 2>/dev/null || fail "the desktop entry is not D-Bus activatable"

  local file report
  for file in "$entry" "$login"; do
    [ -f "$file" ] || continue
    report=$(desktop-file-validate "$file" 2>&1)
    if [ $? -ne 0 ] || grep -qE '(error|warning):' <<<"$report"; then
      fail "desktop-file-validate ${file#"$dest"}:"
      echo "$report" | sed 's/^/  /'
    fi
  done

  # A window start loads the window module before it reads its arguments: an unknown option ends
  # it with "unknown option" once the module is loaded, and with the module's path when not.
  if [ -x "$dest$exe" ]; then
    local out status
    out=$(cd "$work" && env -i PATH="$PATH" HOME="$work/home" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
      "$dest$exe" --not-an-option 2>&1)
    status=$?
    if [ $status -ne 2 ] || ! grep -q 'unknown option --not-an-option' <<<"$out"; then
      fail "the installed program did not load its window module (exit $status):"
      echo "$out" | head -5 | sed 's/^/  /'
    fi
  fi
  rm -rf "$dest"
}

# expect_execs FILE LINE...: the file's Exec= lines are exactly these, in this order.
expect_execs() {
  local file=$1
  shift
  if [ ! -f "$file" ]; then
    fail "${file#"$work"/} is missing"
    return
  fi
  local actual wanted
  actual=$(grep '^Exec=' "$file")
  wanted=$(printf '%s\n' "$@")
  if [ "$actual" != "$wanted" ]; then
    fail "Exec= lines of ${file##*/} differ:"
    diff <(echo "$wanted") <(echo "$actual") | sed 's/^/  /'
  fi
}

command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (scripts/install-deps)"; exit 1; }
mkdir -p "$work/home"

# One layout at a time holds a copy of the program and its modules (large in a sanitizer build);
# where the disk cannot take one, the test is skipped rather than filling it.
needed=$(du -sbL "$build/src/voltaro" "$build/src"/voltaro-*.so | awk '{ sum += $1 } END { print int(sum * 1.2) }')
available=$(df --output=avail -B1 "$work" | tail -1)
if [ "$available" -lt "$needed" ]; then
  echo "SKIPPED: $((needed / 1048576)) MiB needed for an install, $((available / 1048576)) MiB free"
  exit 77
fi

check usr /usr /etc/xdg/autostart --prefix /usr
case "$default_prefix" in
  /usr | /usr/local | /opt/*) check default "$default_prefix" /etc/xdg/autostart ;;
  *) check default "$default_prefix" "$default_prefix/etc/xdg/autostart" ;;
esac
saved_home=$HOME
export HOME="$work/home"
unset XDG_CONFIG_HOME
check home "$HOME/.local" "$HOME/.config/autostart" --prefix "$HOME/.local"
export HOME=$saved_home

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install layouts: /usr, $default_prefix and a home folder are where sessions look"
