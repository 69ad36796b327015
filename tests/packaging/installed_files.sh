# The files an installation must hold, relative to its prefix. Sourced by
# check_install.sh and check_deb.sh, which may set program_dir first (the
# build's VELMORANDISTREL_PROGRAM_DIR; the package's is games).
program=${program_dir:-games}/velmorandistrel
# The AppStream component id, which names the desktop entry too.
app_id=invalid.velmorandistrel.velmorandistrel
desktop_entry=share/applications/$app_id.desktop
metainfo=share/metainfo/$app_id.metainfo.xml
completion=share/bash-completion/completions/velmorandistrel
installed_files=(
  "$program"
  lib/velmorandistrel/velmorandistrel-window.so
  lib/velmorandistrel/velmorandistrel-hack.so
  share/xscreensaver/config/velmorandistrel.xml
  share/man/man6/velmorandistrel.6.gz
  "$desktop_entry"
  "$metainfo"
  "$completion"
  share/icons/hicolor/256x256/apps/velmorandistrel.png
  share/icons/hicolor/128x128/apps/velmorandistrel.png
  share/icons/hicolor/64x64/apps/velmorandistrel.png
  share/icons/hicolor/48x48/apps/velmorandistrel.png
  share/doc/velmorandistrel/LICENSE
  share/doc/velmorandistrel/NOTICE
  share/doc/velmorandistrel/FONT-LICENSE.txt
  share/doc/velmorandistrel/copyright
  share/doc/velmorandistrel/README.md
  share/doc/velmorandistrel/changelog.gz
)

# The version the top entry of the repository's changelog gives, which the
# program, its manual page and the package all say.
changelog_version() {
  sed -n '1s/^velmorandistrel (\([^)]*\)).*/\1/p' "$here/../../packaging/changelog"
}

# The window device's module: loaded by the program, so it must be where the program looks.
window_module=lib/velmorandistrel/velmorandistrel-window.so
# The screensaver hack's device and XScreenSaver's description of the hack, there with libX11.
hack_files=(lib/velmorandistrel/velmorandistrel-hack.so share/xscreensaver/config/velmorandistrel.xml)

# Checks XScreenSaver's description of the hack: well-formed, named, the command and a description.
check_hack_description() {
  local file=$1
  python3 - "$file" <<'PYTHON' || { echo "FAIL: the XScreenSaver description is not as it should be: $file"; return 1; }
import sys
import xml.etree.ElementTree as tree
saver = tree.parse(sys.argv[1]).getroot()
assert saver.tag == "screensaver" and saver.get("name") == "velmorandistrel", saver.attrib
assert saver.get("_label") == "Velmorandistrel", saver.attrib
assert [c.get("arg") for c in saver.iter("command")] == ["--root"]
description = saver.findtext("_description") or ""
assert "stars" in description and len(description.split()) > 20, description
PYTHON
}

# Runs an installed program as a hack with no display: fails (returns 1) when
# the program did not find or could not load the hack's module.
check_hack_module_found() {
  local program=$1 said
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XSCREENSAVER_WINDOW "$program" --root 2>&1 </dev/null) && {
    echo "FAIL: --root without a display did not fail"; return 1; }
  if grep -q "screensaver's window device" <<<"$said"; then
    echo "FAIL: the installed program does not load its hack module: $said"; return 1
  fi
  grep -q "X display" <<<"$said" || { echo "FAIL: --root without a display says: $said"; return 1; }
  return 0
}

# Runs an installed program with --window and no display: fails (returns 1)
# when the program did not find or could not load its window module, which
# it says instead of the display's own complaint.
check_window_module_found() {
  local program=$1 said
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --window 2>&1 </dev/null) && {
    echo "FAIL: --window without a display did not fail"; return 1; }
  if grep -q "window device" <<<"$said"; then
    echo "FAIL: the installed program does not load its window module: $said"; return 1
  fi
  return 0
}

# Installs the Debian packages named when their command is missing (as root, or through sudo).
need_commands() {
  local missing=() command package
  for pair in "$@"; do
    command=${pair%%:*} package=${pair#*:}
    command -v "$command" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# Checks what an installed manual page and desktop entry say, and that man finds the page.
check_manual_page_and_desktop_entry() {
  local root=$1 problems=0
  local warnings
  warnings=$(zcat "$root/share/man/man6/velmorandistrel.6.gz" | groff -man -Tutf8 -ww -z 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: groff warns about the manual page:"; echo "$warnings"; problems=1
  fi
  local page
  page=$(MANWIDTH=80 man -l "$root/share/man/man6/velmorandistrel.6.gz" 2>&1 | col -b)
  for section in NAME SYNOPSIS DESCRIPTION DEVICES OPTIONS KEYS "EXIT STATUS" FILES ENVIRONMENT NOTES; do
    grep -qx "$section" <<<"$page" || { echo "FAIL: the manual page has no $section section"; problems=1; }
  done
  for option in --window --terminal --screensaver --root --window-id --help --version; do
    grep -q -- "$option" <<<"$page" || { echo "FAIL: the manual page does not describe $option"; problems=1; }
  done
  for line in "lock-command" "velmorandistrel --root \\n\\"; do
    grep -qF -- "$line" <<<"$page" || { echo "FAIL: the manual page does not give: $line"; problems=1; }
  done
  if ! desktop-file-validate "$root/$desktop_entry"; then
    echo "FAIL: the desktop entry does not validate"; problems=1
  fi
  for line in Exec=velmorandistrel Icon=velmorandistrel Terminal=false; do
    grep -qx "$line" "$root/$desktop_entry" || {
      echo "FAIL: the desktop entry lacks $line"; problems=1; }
  done
  return "$problems"
}

# Checks that an installed program, its manual page and its changelog all say
# the version of the repository's changelog.
check_version() {
  local root=$1 program=$2 problems=0 version said
  version=$(changelog_version)
  [ -n "$version" ] || { echo "FAIL: the changelog's top line gives no version"; return 1; }
  said=$("$program" --version)
  [ "$said" = "velmorandistrel $version" ] || { echo "FAIL: --version says '$said', not $version"; problems=1; }
  zcat "$root/share/man/man6/velmorandistrel.6.gz" | grep -q "^\.TH .* \"Velmorandistrel $version\" " || {
    echo "FAIL: the manual page does not say version $version"; problems=1; }
  cmp -s <(zcat "$root/share/doc/velmorandistrel/changelog.gz") "$here/../../packaging/changelog" || {
    echo "FAIL: the installed changelog is not the repository's"; problems=1; }
  return "$problems"
}

# Checks that an ELF file is built hardened as Debian builds its packages:
# every symbol bound at start (BIND_NOW) under read-only relocations (RELRO),
# the stack protector's canary, and fortified functions wherever it calls one
# glibc fortifies; the program itself position-independent (PIE). The kind is
# program or module; fortify=no skips that check (an unoptimised build has none).
check_hardened() {
  local file=$1 kind=$2 fortify=${3:-yes} problems=0 dynamic symbols
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
  grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' <<<"$dynamic" || {
    echo "FAIL: $file is not linked with -z now (no BIND_NOW)"; problems=1; }
  readelf -lW "$file" | grep -q GNU_RELRO || { echo "FAIL: $file has no RELRO segment"; problems=1; }
  if [ "$kind" = program ]; then
    readelf -hW "$file" | grep -Eq 'Type: +DYN' && grep -Eq '\(FLAGS_1\) +Flags:.* PIE' <<<"$dynamic" || {
      echo "FAIL: $file is not a position-independent executable"; problems=1; }
  fi
  grep -qx __stack_chk_fail <<<"$symbols" || { echo "FAIL: $file has no stack protector"; problems=1; }
  local fortifiable='memcpy|memmove|memset|strcpy|strncpy|strcat|stpcpy|sprintf|snprintf|vsnprintf|fprintf|printf'
  fortifiable+='|vfprintf|read|pread|readlink|fgets|fread|getcwd|realpath|poll|mbstowcs|wcstombs'
  if [ "$fortify" = yes ] && grep -Eqx "$fortifiable" <<<"$symbols"; then
    grep -Eqx '__[a-z0-9_]+_chk' <<<"$(grep -vx __stack_chk_fail <<<"$symbols")" || {
      echo "FAIL: $file calls $(grep -Ex "$fortifiable" <<<"$symbols" | head -3 | xargs) but no fortified function"
      problems=1; }
  fi
  return "$problems"
}

# Checks the installed AppStream metadata: appstreamcli accepts it with no
# error and no warning, and it says the installed desktop entry and program
# and the changelog's releases (check_metainfo.py).
check_metainfo() {
  local root=$1
  appstreamcli validate --no-net --explain "$root/$metainfo" || {
    echo "FAIL: appstreamcli finds errors or warnings in $metainfo"; return 1; }
  python3 "$here/check_metainfo.py" installed "$root/$metainfo" "$root/$desktop_entry" "$root/$program" "$app_id" \
    "$here/../../packaging/changelog"
}
