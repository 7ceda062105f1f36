#!/usr/bin/env bash
# The README's set-up names every Debian package that CI installs, and no
# other: the two lists are one, package for package.
#   setup_test.sh SOURCE_DIR
set -euo pipefail
source=$1
readme=$(sed -n '/^sudo apt-get install /,/[^\\]$/p' "$source/README.md" |
  sed 's/^sudo apt-get install //; s/\\$//' | tr -s ' \n' '\n' | sed '/^$/d' | sort)
ci=$(sed -n '/^packages=(/,/^)/p' "$source/.ci/run" | sed '1d;$d' | tr -s ' \n' '\n' | sed '/^$/d' | sort)
[ -n "$readme" ] || { echo "FAIL: no 'sudo apt-get install' list in README.md" >&2; exit 1; }
[ -n "$ci" ] || { echo "FAIL: no packages=( ... ) list in .ci/run" >&2; exit 1; }
if [ "$readme" != "$ci" ]; then
  echo "FAIL: README.md's set-up and .ci/run name different packages:" >&2
  diff <(echo "$readme") <(echo "$ci") | sed -n 's/^< /  only in README.md: /p; s/^> /  only in .ci\/run: /p' >&2
  exit 1
fi
echo "README.md's set-up and .ci/run: the same $(wc -l <<<"$readme") packages"
