#!/usr/bin/env bash
# Formats the project's C++ files (src/, tests/, bench/) as .clang-format says.
#   format.sh           rewrite the files in place
#   format.sh --check   change nothing; fail, naming each place, when a file is not formatted
# Generated files (they say "Do not edit by hand") are left as their generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench -type f \( -name '*.cc' -o -name '*.h' \) -print |
  LC_ALL=C sort | xargs grep -L 'Do not edit by hand')
case "${1:-}" in
  --check)
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files formatted"
    ;;
  "") clang-format -i "${files[@]}" ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac
