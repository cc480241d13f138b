#!/usr/bin/env bash
# Builds the Debian package of a build tree into <scratch>, unpacks it into a scratch root and
# checks that it holds what a user needs, depends on the libraries the programs link, that the
# unpacked quordl runs, and that lintian finds nothing to say about it: no error, no warning,
# and every informational tag fixed or overridden (packaging/debian/lintian-overrides).
#   debian_package.sh <build> <scratch> <changelog> <with the desktop program: 1|0>
# Exit status 77: the Debian tools are not installed (the test reports "skipped").
set -euo pipefail

build=$1 scratch=$2 changelog=$3 gui=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: check skipped"; exit 77; }
done

rm -rf "$scratch"
mkdir -p "$scratch"
# cpack straight from the build tree: nothing is rebuilt, so this can run beside other tests.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb in $scratch/out"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
# The package's version is the newest entry of its changelog.
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
[[ $(field Package) == quordownloader ]] || fail "package name is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "package version is '$(field Version)', not $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "architecture is '$(field Architecture)'"
depends=$(field Depends)
depend_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
required=(libc6 libstdc++6 libusb-1.0-0 zlib1g libisal2 libsqlite3-0 libpq5)
[[ $gui == 1 ]] && required+=(libqt6widgets6)
for package in "${required[@]}"; do
    grep -qxF "$package" <<<"$depend_names" || fail "Depends lacks $package: $depends"
done
# A machine without dpkg-shlibdeps packages with the list written by hand: it must name one
# package of each dependency dpkg-shlibdeps finds.
fallback_names=$(tr ',' '\n' <"$build/packaging/fallback-depends" | awk '{ print $1 }')
while IFS= read -r entry; do
    entry=${entry# }
    alternatives=$(tr '|' '\n' <<<"$entry" | awk '{ print $1 }')
    grep -qxF -f <(echo "$alternatives") <<<"$fallback_names" ||
        fail "the dependencies listed by hand (cmake/QuorPackage.cmake) lack $entry"
done < <(tr ',' '\n' <<<"$depends")

root=$scratch/root
dpkg-deb -x "$deb" "$root"
doc=usr/share/doc/quordownloader
expected=(
    usr/bin/quordl
    usr/bin/quor-handset-sim
    usr/lib/udev/rules.d/60-quordownloader.rules
    usr/share/man/man1/quordl.1.gz
    usr/share/man/man1/quor-handset-sim.1.gz
    usr/share/bash-completion/completions/quordl
    usr/share/zsh/vendor-completions/_quordl
    usr/share/lintian/overrides/quordownloader
    $doc/copyright
    $doc/changelog.Debian.gz
    $doc/README.md
    $doc/docs/cli.md
    $doc/docs/settings.md
)
[[ $gui == 1 ]] && expected+=(
    usr/bin/quordownloader
    usr/share/man/man1/quordownloader.1.gz
    usr/share/applications/quordownloader.desktop
    usr/share/metainfo/org.quordownloader.QuorDownloader.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/quordownloader.svg
    usr/share/icons/hicolor/128x128/apps/quordownloader.png
)
for file in "${expected[@]}"; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done
# A Debian system has the licence text in common-licenses, which the copyright file names.
for file in $doc/LICENSE usr/share/zsh/site-functions/_quordl; do
    [[ ! -e $root/$file ]] || fail "the package holds /$file, which only an install from source takes"
done
# Nothing of the build machine may leak into the package.
shared='applications|metainfo|icons|man|doc/quordownloader|lintian/overrides|bash-completion|zsh/vendor-completions'
if leaked=$(dpkg-deb -c "$deb" | grep -vE " \./(usr/(bin|lib/udev|share/($shared))(/|\$))|\./\$|\./usr/\$|\./usr/lib/\$|\./usr/share/\$|\./usr/share/(doc|lintian|zsh)/\$"); then
    fail "unexpected files in the package:"$'\n'"$leaked"
fi

# The unpacked program finds its libraries on the system alone.
output=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/quordl" --version) || fail "the packaged quordl --version failed"
[[ $output == "quordl ${version%-*}"* ]] || fail "the packaged quordl --version says '$output'"

# The maintainer scripts that apply the rule to a handset already plugged in.
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do
    [[ -x $scratch/control/$script ]] || fail "the package has no executable $script"
    sh -n "$scratch/control/$script" || fail "$script is no valid shell script"
done
# What a Debian packager checks (as root it only warns that it need not be root).
lintian --no-cfg --display-info --fail-on error,warning,info "$deb" >"$scratch/lintian.log" 2>&1 ||
    fail "lintian (status $?):"$'\n'"$(cat "$scratch/lintian.log")"

echo "$(basename "$deb"): $depends"
