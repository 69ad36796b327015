#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it: the files
# it holds, its control fields and dependencies, the manual page and the
# desktop entry inside it, and what lintian, Debian's own checker, says of it.
#
#   tests/packaging/check_deb.sh            build and check build/release/velmorandistrel_*.deb
#   tests/packaging/check_deb.sh --install  also install it with apt, try it, and remove it again
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program_dir=games  # section games: Debian's games live in /usr/games
source "$here/installed_files.sh"
cd "$here/../.."
install=no
case "${1:-}" in
  "") ;;
  --install) install=yes ;;
  *) echo "usage: check_deb.sh [--install]" >&2; exit 2 ;;
esac
need_commands dpkg-shlibdeps:dpkg-dev groff:groff-base man:man-db col:bsdextrautils \
  desktop-file-validate:desktop-file-utils lintian:lintian appstreamcli:appstream

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
rm -f build/release/velmorandistrel_*.deb
(cd build/release && cpack -G DEB >cpack.log 2>&1) || { cat build/release/cpack.log; exit 1; }
debs=(build/release/velmorandistrel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single package"; exit 1; }
deb=${debs[0]}
echo "package: $deb ($(stat -c %s "$deb") bytes)"

problems=0
fail() { echo "FAIL: $*"; problems=1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in "${installed_files[@]}"; do
  grep -qx "./usr/$file" <<<"$contents" || fail "not in the package: /usr/$file"
done
grep -q '^\./usr/bin/' <<<"$contents" && fail "the package puts files in /usr/bin, not /usr/games"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmorandistrel ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)', not games"
maintainer=$(field Maintainer)
# The project, never a person, with an address on the reserved .invalid domain;
# the changelog is signed the same way.
project_contact='^Velmorandistrel [^<>@]+ <[^<>@ ]+@[^<>@ ]+\.invalid>$'
[[ "$maintainer" =~ $project_contact ]] || fail "Maintainer '$maintainer' is not the project with an address on .invalid"
grep -qF " -- $maintainer  " packaging/changelog || fail "the changelog is not signed by '$maintainer'"
# Nothing to do on install or removal: no ldconfig for the private window module, no triggers.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v -x -e '' -e control -e md5sums || true)
[ -z "$control_files" ] || fail "the package has maintainer scripts or other control files: $(echo $control_files)"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the description has no long part"
depends=$(field Depends)
echo "depends: $depends"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
needed() { readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'; }
program_needs=$(needed "$scratch/usr/$program")
grep -q '^libstdc++' <<<"$program_needs" && { grep -q 'libstdc++6' <<<"$depends" || fail "Depends lacks libstdc++6"; }
# The program loads SDL2 only through its window module, so a terminal run never does.
grep -q '^libSDL2' <<<"$program_needs" && fail "the program links SDL2 itself"
grep -q '^libSDL2' <<<"$(needed "$scratch/usr/$window_module")" || fail "the window module does not link SDL2"
grep -q 'libsdl2-2.0-0' <<<"$depends" || fail "Depends lacks libsdl2-2.0-0"
for elf in usr/$program "usr/$window_module" "usr/${hack_files[0]}"; do
  readelf -S "$scratch/$elf" | grep -q '\.debug_info' && fail "/$elf is not stripped"
done
# Hardened as Debian builds its packages: the program and both modules.
check_hardened "$scratch/usr/$program" program || problems=1
for module in "$window_module" "${hack_files[0]}"; do
  check_hardened "$scratch/usr/$module" module || problems=1
done
check_window_module_found "$scratch/usr/$program" || problems=1
# The hack's module needs libX11 and libXext (its shared memory with the server), and the package says so.
hack_needs=$(needed "$scratch/usr/${hack_files[0]}")
grep -q '^libX11' <<<"$hack_needs" || fail "the hack's module does not link libX11"
grep -q '^libXext' <<<"$hack_needs" || fail "the hack's module does not link libXext"
grep -q 'libx11-6' <<<"$depends" || fail "Depends lacks libx11-6"
grep -q 'libxext6' <<<"$depends" || fail "Depends lacks libxext6"
grep -q '^libX11' <<<"$program_needs" && fail "the program links libX11 itself"
check_hack_module_found "$scratch/usr/$program" || problems=1
check_hack_description "$scratch/usr/${hack_files[1]}" || problems=1
check_manual_page_and_desktop_entry "$scratch/usr" || problems=1
check_metainfo "$scratch/usr" || problems=1
"$here/check_completion.sh" "$scratch/usr/$completion" || problems=1
# No error and no warning; the informational tags are shown but do not fail.
# (lintian says "running with root privileges is not recommended!" in CI, which runs as root.)
lintian_said=$(lintian --profile debian --fail-on error,warning --display-info "$deb" 2>&1) ||
  fail "lintian finds errors or warnings"
[ -z "$lintian_said" ] || echo "$lintian_said"
# Of the informational tags, those of an unhardened build fail too.
grep -E '^I: .* hardening-' <<<"$lintian_said" && fail "lintian finds the package not built hardened"
check_version "$scratch/usr" "$scratch/usr/$program" || problems=1
[ "$(field Version)" = "$(changelog_version)" ] || fail "Version is '$(field Version)', not the changelog's"

if [ "$install" = yes ] && [ "$problems" -eq 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "./$deb" >/dev/null
  [[ "$(/usr/games/velmorandistrel --version)" == "velmorandistrel "* ]] || fail "the installed program does not run"
  check_window_module_found /usr/games/velmorandistrel || problems=1
  check_hack_module_found /usr/games/velmorandistrel || problems=1
  [ -f /usr/share/xscreensaver/config/velmorandistrel.xml ] || fail "the XScreenSaver description is not installed"
  [ "$(man -w velmorandistrel)" = /usr/share/man/man6/velmorandistrel.6.gz ] || fail "man does not find the page"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -q velmorandistrel >/dev/null
  echo "installed with apt, ran, removed"
fi

[ "$problems" -eq 0 ] && echo "package: every check passed"
exit "$problems"
