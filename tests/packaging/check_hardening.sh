#!/usr/bin/env bash
# Checks that a build's program and modules are hardened as Debian builds its
# packages (check_hardened in installed_files.sh says what that means).
#
#   tests/packaging/check_hardening.sh yes|no PROGRAM [MODULE...]    yes: fortified functions expected
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/installed_files.sh"
fortify=${1:?usage: check_hardening.sh yes|no PROGRAM [MODULE...]}
program=${2:?usage: check_hardening.sh yes|no PROGRAM [MODULE...]}
shift 2
problems=0
check_hardened "$program" program "$fortify" || problems=1
for module in "$@"; do
  check_hardened "$module" module "$fortify" || problems=1
done
[ "$problems" -eq 0 ] && echo "hardening: $program and $# modules are hardened"
exit "$problems"
