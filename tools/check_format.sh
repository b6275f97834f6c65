#!/bin/sh
# Checks that every C++ file the repository tracks is formatted as .clang-format says; names
# each file that is not and fails. Run by .ci/run. To format a file: clang-format-14 -i FILE.
#   tools/check_format.sh
set -eu
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check_format: clang-format is not installed (Debian package clang-format-14; ./setup.sh test installs it)" >&2
  exit 1
fi
unformatted=$(git ls-files '*.cpp' '*.h' | while read -r file; do
  "$format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || echo "$file"
done)
if [ -n "$unformatted" ]; then
  echo "check_format: not formatted as .clang-format says (clang-format-14 -i FILE):" >&2
  echo "$unformatted" | sed 's/^/  /' >&2
  exit 1
fi
echo "check_format: every C++ file is formatted"
