#!/usr/bin/env bash
# ./run and ./check on a machine that has none of their packages: the package
# manager is asked for what each needs, and ./run for no test tool.
# dpkg-query, apt-get, sudo and npm are stand-ins on PATH, and the build and
# the program's start are stand-ins too, so nothing is installed, built or started.
#
#   tests/packaging/check_run_installs.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?usage: check_run_installs.sh SOURCE_DIR}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/tree/scripts" "$scratch/tree/build/release"
cp "$source_dir/run" "$source_dir/check" "$scratch/tree/"
cp "$source_dir/scripts/install-dependencies" "$scratch/tree/scripts/"
# ./check also fetches the browser tests' driver with npm, as their package.json pins it.
if [ -f "$source_dir/tests/web/package.json" ]; then
  mkdir -p "$scratch/tree/tests/web"
  cp "$source_dir/tests/web/package.json" "$scratch/tree/tests/web/"
fi

# Nothing is installed; the package manager writes down what it is asked for.
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/bin/sh
echo "dpkg-query: no packages found matching $*" >&2
exit 1
EOF
cat >"$scratch/bin/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$scratch/apt-get.log"
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/bin/sudo"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/ctest"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/npm"
printf '#!/bin/sh\necho started\n' >"$scratch/tree/build/release/velmorandistrel"
chmod +x "$scratch/bin/"* "$scratch/tree/build/release/velmorandistrel"

# The two lists, as the script has them.
eval "$(sed -n '/^run_packages=(/,/^)/p; /^check_packages=(/,/^)/p' "$source_dir/scripts/install-dependencies")"

asked_for() {  # the packages of the log's install line
  [ -f "$scratch/apt-get.log" ] || return 0
  grep -m1 '^install ' "$scratch/apt-get.log" | tr ' ' '\n' | grep -v '^-' | grep -v '^install$' | sort
}
failed=0
fail() { echo "FAIL: $*"; failed=1; }

started=$(PATH="$scratch/bin:$PATH" "$scratch/tree/run" >/dev/null 2>&1; echo $?)
[ "$started" = 0 ] || fail "./run ended with status $started"
[ -f "$scratch/apt-get.log" ] || fail "./run asked the package manager for nothing"
asked=$(asked_for)
expected=$(printf '%s\n' "${run_packages[@]}" | sort)
[ "$asked" = "$expected" ] || fail "./run asked for: $(echo $asked); building and running need: $(echo $expected)"
# The test tools by name too, should one ever move into the other list.
for package in $(printf '%s\n' "${check_packages[@]}" xvfb xdotool libgtest-dev libbenchmark-dev clang python3-pyte | sort -u); do
  if grep -qx "$package" <<<"$asked"; then fail "./run asked for the test tool $package"; fi
done

rm -f "$scratch/apt-get.log"
PATH="$scratch/bin:$PATH" "$scratch/tree/check" >/dev/null 2>&1 || fail "./check ended with status $?"
asked=$(asked_for)
expected=$(printf '%s\n' "${run_packages[@]}" "${check_packages[@]}" | sort)
[ "$asked" = "$expected" ] || fail "./check asked for: $(echo $asked); expected: $(echo $expected)"

[ "$failed" = 0 ] && echo "./run asks for ${#run_packages[@]} packages, ./check for $((${#run_packages[@]} + ${#check_packages[@]}))"
exit "$failed"
