#!/usr/bin/env bash
# Builds the screenshot tool and draws every picture again with the program
# itself: docs/*.png for the README and packaging/icons/ for the menus.
# Run it after changing anything that shows on the screen, and commit the result.
#
#   tools/screenshots.sh           redraw the pictures in place
#   tools/screenshots.sh --check   draw them in a scratch folder and say whether
#                                  the committed ones are out of date (exit 1)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=write
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: tools/screenshots.sh [--check]" >&2; exit 2 ;;
esac

build=build/screenshots
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DVELMORANDISTREL_TESTS=OFF -DVELMORANDISTREL_BENCHMARKS=OFF -DVELMORANDISTREL_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmorandistrel-screenshots >/dev/null
tool="$build/tools/velmorandistrel-screenshots"

if [ "$mode" = write ]; then
  "$tool" docs packaging/icons
  exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$tool" "$scratch/docs" "$scratch/icons" >/dev/null
stale=0
while IFS= read -r picture; do
  committed="docs/${picture#"$scratch/docs/"}"
  [[ "$picture" == "$scratch/icons/"* ]] && committed="packaging/icons/${picture#"$scratch/icons/"}"
  if ! cmp -s "$picture" "$committed"; then
    echo "out of date: $committed"
    stale=1
  fi
done < <(find "$scratch" -name '*.png' | sort)
if [ "$stale" -ne 0 ]; then
  echo "Run tools/screenshots.sh and commit the pictures." >&2
  exit 1
fi
echo "The pictures show the current program."
