#!/usr/bin/env bash
# Runs scripts/check-links.py on a copy of the tree without .git, with no git on PATH
# (the source as an archive on a fresh machine): it must find the same Markdown files
# as git lists, pass them, and still catch a broken link.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tree" "$scratch/bin"  # bin: an empty PATH, no git in it
tar -C "$root" --exclude=./.git --exclude=./build --exclude=./bench/out -cf - . | tar -C "$scratch/tree" -xf -
# A build tree left in the copy, as after a build from the archive: not the project's.
mkdir -p "$scratch/tree/build/x64/_deps"
printf '[gone](nowhere.md)\n' >"$scratch/tree/build/x64/_deps/README.md"
# The interpreter itself, not a shim that needs a shell on PATH; and nothing else there.
python=$(python3 -c 'import sys; print(sys.executable)')
check() { env PATH="$scratch/bin" "$python" "$scratch/tree/scripts/check-links.py" "$scratch/tree"; }

failed=0
rc=0
out=$(check) || rc=$?
expected=$(git -C "$root" ls-files '*.md' 2>/dev/null | wc -l || true)
if ((rc != 0)) || ! grep -q "^check-links: ${expected:-[0-9]*} Markdown files, 0 broken links$" <<<"$out"; then
  echo "check-links on a copy without git: exit $rc, expected ${expected:-some} files and none broken:"
  printf '%s\n' "$out"
  failed=1
fi
printf '\n[away](no-such-file.md)\n' >>"$scratch/tree/README.md"
rc=0
out=$(check) || rc=$?
if ((rc != 1)) || ! grep -q '^README.md:.*no-such-file.md: no such file$' <<<"$out"; then
  echo "check-links on a copy without git missed a broken link (exit $rc):"
  printf '%s\n' "$out"
  failed=1
fi
if ((failed)); then echo "check-links-test: 0 passed, 1 failed"; exit 1; fi
echo "check-links-test: 1 passed, 0 failed"
