#!/bin/sh
# cmake --install into a temporary prefix and the .deb CPack makes: both hold the host commands,
# a man page for each and bash completion for kez and vdos. Nothing is installed into the system.
# usage: package_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kez-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

commands="kez tkt vdos"
[ -x "$build/bin/selfbatch" ] && commands="$commands selfbatch"

cmake --install "$build" --prefix "$work/prefix" > /dev/null
for c in $commands; do
  [ -x "$work/prefix/bin/$c" ] || fail "bin/$c not installed"
  page="$work/prefix/share/man/man1/$c.1"
  [ -f "$page" ] || fail "man page of $c not installed"
  # The page renders, with its name in the NAME section and no roff warnings.
  rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings")
  [ -s "$work/warnings" ] && fail "man page of $c: $(cat "$work/warnings")"
  echo "$rendered" | grep -q "^NAME" || fail "man page of $c has no NAME section"
done
"$work/prefix/bin/kez" --version | grep -q "^kez 2.03$" || fail "installed kez does not run"

# Completion: kez's switches after "-s", vdos's options after "--dr".
for c in kez vdos; do
  [ -f "$work/prefix/share/bash-completion/completions/$c" ] || fail "completion of $c"
done
words=$(bash -c ". '$work/prefix/share/bash-completion/completions/kez'
  COMP_WORDS=(kez a.bin -s); COMP_CWORD=2; _kez; echo \${COMPREPLY[*]}")
for w in -s -s7 -s8 -so -ss -sn; do
  echo " $words " | grep -q -- " $w " || fail "kez completion of -s lacks $w: $words"
done
words=$(bash -c ". '$work/prefix/share/bash-completion/completions/vdos'
  COMP_WORDS=(vdos --dr); COMP_CWORD=1; _vdos; echo \${COMPREPLY[*]}")
[ "$words" = "--drive --drive-ro" ] || fail "vdos completion of --dr: $words"

# The package.
(cd "$build" && cpack -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -I "$deb" | grep -q "Package: kez-selfbatch" || fail "package name"
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
for c in $commands; do
  grep -qx "./usr/bin/$c" "$work/contents" || fail ".deb lacks /usr/bin/$c"
  grep -qx "./usr/share/man/man1/$c.1" "$work/contents" || fail ".deb lacks the man page of $c"
done
grep -qx "./usr/share/bash-completion/completions/kez" "$work/contents" || fail ".deb completion"
echo "package ok: $commands"
