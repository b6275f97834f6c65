#!/bin/sh
# Installs the build into a temporary prefix as a person would (cmake --install), then checks
# what came out: the installed toys answer and run headless; the manual page reads without
# warnings; the desktop entries start the installed toys and have their icons at every size;
# the AppStream metadata names them. The validators (desktop-file-validate, appstreamcli,
# man) are used where installed: without one, the rest is checked and the test ends skipped
# (77) with the reason; with CI=true a missing validator is a failure.
#   install_test.sh BUILD_DIR SCRATCH_DIR VERSION
set -eu
build=$1 scratch=$2 version=$3
root=$scratch/root
prefix=$root/usr
toys="tramol tramol4 tramol5"
sizes="16 22 24 32 48 64 128 256"
metainfo=$prefix/share/metainfo/invalid.tramol.tramol.metainfo.xml
missing=""

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  [ "${CI:-}" = true ] && fail "$1 is missing (Debian package $2), and CI=true"
  case "$missing" in *" $1 ("*) ;; *) missing="$missing $1 ($2)" ;; esac
  return 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "cmake --install"; }

# The toys, and nothing of the package's layout.
[ ! -e "$prefix/games" ] || fail "a plain install puts the toys in bin/, not games/"
printf '100 key\n200 key\n' >"$scratch/input.txt"
for toy in $toys; do
  program=$prefix/bin/$toy
  [ -x "$program" ] || fail "$program is not installed"
  [ "$("$program" --version)" = "$toy $version" ] || fail "$program --version"
  TRAMOL_VIDEO=headless TRAMOL_INPUT="$scratch/input.txt" TRAMOL_FRAMES="$scratch/frames-$toy" TRAMOL_MOUSE='' \
    "$program" </dev/null || fail "$program run headless: status $?"
  [ -f "$scratch/frames-$toy/000001.png" ] || fail "$program wrote no frames"
done

# The manual page, and the other two names leading to it.
man6=$prefix/share/man/man6
for toy in $toys; do
  [ -f "$man6/$toy.6.gz" ] || fail "$man6/$toy.6.gz is missing"
done
[ "$(readlink "$man6/tramol4.6.gz")" = tramol.6.gz ] || fail "tramol4.6.gz is not a link to tramol.6.gz"
[ "$(readlink "$man6/tramol5.6.gz")" = tramol.6.gz ] || fail "tramol5.6.gz is not a link to tramol.6.gz"
if have man man-db; then
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man6/tramol.6.gz" >"$scratch/man.txt" 2>"$scratch/man-warnings.txt" ||
    fail "man could not format the page"
  [ ! -s "$scratch/man-warnings.txt" ] || { cat "$scratch/man-warnings.txt"; fail "man --warnings warns"; }
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS DISPLAYS ENVIRONMENT CONTROLS "INPUT SCRIPTS" FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^$section\$" "$scratch/man.txt" || fail "the manual page has no $section"
  done
  grep -q "tramol $version" "$scratch/man.txt" || fail "the manual page does not name version $version"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -M "$prefix/share/man" 6 tramol5 2>/dev/null | grep -q "^NAME" || fail "man 6 tramol5 finds no page"
fi

# The desktop entries: each starts its installed toy in a window, with its icon.
for toy in $toys; do
  entry=$prefix/share/applications/$toy.desktop
  [ -f "$entry" ] || fail "$entry is missing"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ "$exec_line" = "env TRAMOL_VIDEO=window $prefix/bin/$toy" ] || fail "$entry starts '$exec_line'"
  # The same command, asked for its version, starts the installed toy, whatever the PATH.
  # shellcheck disable=SC2086
  [ "$(PATH=/usr/bin:/bin $exec_line --version)" = "$toy $version" ] || fail "$entry does not start $toy"
  grep -qx "Icon=$toy" "$entry" || fail "$entry has not Icon=$toy"
  for size in $sizes; do
    icon=$prefix/share/icons/hicolor/${size}x$size/apps/$toy.png
    [ -f "$icon" ] || fail "$icon is missing"
    # The PNG's width and height, from its header, as eight bytes.
    # shellcheck disable=SC2046
    set -- $(od -An -tu1 -j16 -N8 "$icon")
    [ $# -eq 8 ] || fail "$icon is not a PNG"
    width=$(($1 * 16777216 + $2 * 65536 + $3 * 256 + $4))
    height=$(($5 * 16777216 + $6 * 65536 + $7 * 256 + $8))
    if [ "$width" -ne "$size" ] || [ "$height" -ne "$size" ]; then fail "$icon is $width x $height"; fi
  done
  if have desktop-file-validate desktop-file-utils; then
    desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  fi
  grep -q "<launchable type=\"desktop-id\">$toy.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $toy"
  grep -q "<binary>$toy</binary>" "$metainfo" || fail "the metainfo does not provide $toy"
done

# The AppStream metadata, with this version as its latest release.
[ -f "$metainfo" ] || fail "$metainfo is missing"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
if have appstreamcli appstream; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
fi

if [ -n "$missing" ]; then
  echo "SKIP: checked all but what needs$missing"
  exit 77
fi
echo "installed and checked in $prefix"
