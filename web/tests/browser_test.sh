#!/bin/sh
# The page in headless Chromium (Debian package chromium) through puppeteer-core (npm ci in
# web/tests, which ./setup.sh test runs): skips with the reason (exit 77) when a tool is
# missing, and fails instead with CI=true. A second argument names another test of the page
# (player_test.mjs), and the arguments after it are that test's own.
site="$1"
test="${2:-browser_test.mjs}"
[ $# -ge 2 ] && shift 2 || shift $#
here="$(dirname "$0")"
skip() {
  echo "skipped: $1"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
command -v node >/dev/null 2>&1 || skip "node is not installed (Debian package nodejs)"
command -v chromium >/dev/null 2>&1 || skip "chromium is not installed (Debian package chromium)"
[ -d "$here/node_modules/puppeteer-core" ] || skip "puppeteer-core is not installed (npm ci in web/tests)"
[ -f "$site/index.html" ] && [ -f "$site/tramol.wasm" ] || skip "the web build is missing in $site"
exec node "$here/$test" "$site" "$@"
