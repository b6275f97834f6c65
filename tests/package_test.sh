#!/bin/sh
# Builds the Debian package from the build (cpack -G DEB) and checks it without installing
# it: its fields, its dependencies as dpkg-shlibdeps found them, every file it must hold
# (dpkg-deb -c), the changelog's version, and lintian's verdict (no errors). Without cpack,
# dpkg-deb, dpkg-shlibdeps or lintian the test is skipped (77) with the reason, or, with
# lintian alone missing, ends skipped after the rest; with CI=true a missing tool fails.
#   package_test.sh BUILD_DIR SCRATCH_DIR VERSION
set -eu
build=$1 scratch=$2 version=$3
toys="tramol tramol4 tramol5"
sizes="16 22 24 32 48 64 128 256"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  [ "${CI:-}" = true ] && fail "$1 is missing (Debian package $2), and CI=true"
  echo "SKIP: $1 is missing (Debian package $2)"
  exit 77
}
need cpack cmake
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev

rm -rf "$scratch"
mkdir -p "$scratch"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$scratch/tramol_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$scratch"; fail "no $deb"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tramol ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for library in libc6 libpng16-16 libstdc++6; do
  case "$depends" in *"$library "*) ;; *) fail "Depends: $depends (no $library)" ;; esac
done
# With the window: the plugin that draws its decorations where the compositor draws none.
case "$depends" in
  *libsdl2*) case "$depends" in *libdecor-0-plugin-1-cairo*) ;; *) fail "Depends: $depends (no libdecor-0-plugin-1-cairo)" ;; esac ;;
esac

# Every file the package must hold, owned by root; the toys in /usr/games, nothing in /usr/bin.
dpkg-deb -c "$deb" >"$scratch/contents.txt"
has() {
  grep -q "^$1 root/root .* \./$2\$" "$scratch/contents.txt" || fail "the package has no $1 $2"
}
for toy in $toys; do
  has -rwxr-xr-x "usr/games/$toy"
  has -rw-r--r-- "usr/share/applications/$toy.desktop"
  for size in $sizes; do has -rw-r--r-- "usr/share/icons/hicolor/${size}x$size/apps/$toy.png"; done
done
has -rw-r--r-- usr/share/man/man6/tramol.6.gz
has lrwxrwxrwx "usr/share/man/man6/tramol4.6.gz -> tramol.6.gz"
has lrwxrwxrwx "usr/share/man/man6/tramol5.6.gz -> tramol.6.gz"
has -rw-r--r-- usr/share/metainfo/invalid.tramol.tramol.metainfo.xml
has -rw-r--r-- usr/share/doc/tramol/copyright
has -rw-r--r-- usr/share/doc/tramol/changelog.gz
has -rw-r--r-- usr/share/lintian/overrides/tramol
! grep -v ' root/root ' "$scratch/contents.txt" || fail "files not owned by root"
! grep -q '\./usr/bin/' "$scratch/contents.txt" || fail "files in /usr/bin: the desktop entries and the manual expect /usr/games"
! grep -v ' \./usr/' "$scratch/contents.txt" || fail "files outside /usr"

# The changelog names this version, and the toys in the package are this version.
mkdir "$scratch/files"
dpkg-deb -x "$deb" "$scratch/files"
gzip -dc "$scratch/files/usr/share/doc/tramol/changelog.gz" | head -1 | grep -q "^tramol ($version) " ||
  fail "the changelog's first entry is not version $version"
[ "$("$scratch/files/usr/games/tramol5" --version)" = "tramol5 $version" ] || fail "the packaged tramol5 --version"
# The menu entries start the toys where the package puts them, whatever the PATH; the
# licence is named.
for toy in $toys; do
  grep -qx "Exec=env TRAMOL_VIDEO=window /usr/games/$toy" "$scratch/files/usr/share/applications/$toy.desktop" ||
    fail "$toy.desktop does not start /usr/games/$toy"
done
grep -qx 'License: MIT' "$scratch/files/usr/share/doc/tramol/copyright" || fail "the copyright file names no MIT licence"

if ! command -v lintian >/dev/null 2>&1; then
  [ "${CI:-}" = true ] && fail "lintian is missing (Debian package lintian), and CI=true"
  echo "SKIP: built and checked $deb, but lintian is missing (Debian package lintian)"
  exit 77
fi
lintian_status=0
lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$scratch/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"
echo "built and checked $deb"
