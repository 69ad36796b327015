#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there: the
# program and its window module, the manual page, the desktop entry, the
# icons and the licences.
#
#   tests/packaging/check_install.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: check_install.sh BUILD_DIR}
program_dir=$(sed -n 's/^VELMORANDISTREL_PROGRAM_DIR:STRING=//p' "$build/CMakeCache.txt")
source "$here/installed_files.sh"
need_commands groff:groff-base man:man-db col:bsdextrautils desktop-file-validate:desktop-file-utils \
  appstreamcli:appstream dpkg-parsechangelog:dpkg-dev

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

# A build without SDL2 has no window device to install.
if [ ! -f "$build/velmorandistrel-window.so" ]; then
  expected=()
  for file in "${installed_files[@]}"; do [ "$file" = "$window_module" ] || expected+=("$file"); done
  installed_files=("${expected[@]}")
fi

# A build without libX11 has no hack to install.
if [ ! -f "$build/velmorandistrel-hack.so" ]; then
  expected=()
  for file in "${installed_files[@]}"; do [[ " ${hack_files[*]} " == *" $file "* ]] || expected+=("$file"); done
  installed_files=("${expected[@]}")
fi

problems=0
for file in "${installed_files[@]}"; do
  [ -f "$prefix/$file" ] || { echo "FAIL: not installed: $file"; problems=1; }
done
[ -x "$prefix/$program" ] || { echo "FAIL: the program is not executable"; problems=1; }
unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort |
  comm -23 - <(printf '%s\n' "${installed_files[@]}" | sort))
[ -z "$unexpected" ] || { echo "FAIL: installed but not expected:"; echo "$unexpected"; problems=1; }
check_version "$prefix" "$prefix/$program" || problems=1
check_manual_page_and_desktop_entry "$prefix" || problems=1
check_metainfo "$prefix" || problems=1
"$here/check_completion.sh" "$prefix/$completion" || problems=1
if [ -f "$prefix/$window_module" ]; then
  # From <prefix>/games (or bin) the program looks in ../lib/velmorandistrel.
  check_window_module_found "$prefix/$program" || problems=1
fi
if [ -f "$prefix/${hack_files[0]}" ]; then
  check_hack_module_found "$prefix/$program" || problems=1
  check_hack_description "$prefix/${hack_files[1]}" || problems=1
fi

[ "$problems" -eq 0 ] && echo "install: every file in place"
exit "$problems"
