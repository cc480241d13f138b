#!/usr/bin/env bash
# Checks of what `cmake --install` puts into a prefix.
#   installed_files.sh install  <build> <prefix>   install the build into a fresh <prefix>
#   installed_files.sh desktop  <prefix>           menu entry valid, its program and icon installed
#   installed_files.sh metainfo <prefix>           AppStream metadata valid (strictly, for both
#                                                  validators) and its launchable there
#   installed_files.sh man      <prefix>           a clean, compressed manual page for every
#                                                  program, naming every option its --help lists
#   installed_files.sh docs     <prefix>           documentation, licence and shell completion
# Exit status 77: a checking tool is not installed (the test reports "skipped").
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "$1 is not installed ($2): check skipped"; exit 77; }; }

check_install() {
    local build=$1 prefix=$2
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    [[ -x $prefix/bin/quordl ]] || fail "quordl was not installed"
}

# The value of <key> in the [Desktop Entry] group.
desktop_value() {
    awk -F= -v key="$2" '/^\[/ { group = $0 } group == "[Desktop Entry]" && $1 == key { print substr($0, length(key) + 2); exit }' "$1"
}

check_desktop() {
    local prefix=$1
    need desktop-file-validate desktop-file-utils
    local entries=("$prefix"/share/applications/*.desktop)
    [[ -e ${entries[0]} ]] || { echo "no desktop entry installed (desktop program not built): check skipped"; exit 77; }
    local entry
    for entry in "${entries[@]}"; do
        desktop-file-validate "$entry" || fail "$entry does not validate"
        local program icon
        program=$(desktop_value "$entry" Exec | awk '{ print $1 }')
        [[ -x $prefix/bin/$program ]] || fail "$entry starts '$program', which is not installed in bin/"
        icon=$(desktop_value "$entry" Icon)
        [[ -f $prefix/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no scalable icon '$icon'"
        [[ -f $prefix/share/icons/hicolor/128x128/apps/$icon.png ]] || fail "no 128 px icon '$icon'"
        # A PNG's size is in its IHDR chunk: width and height, big-endian, from byte 16.
        local size
        size=$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/128x128/apps/$icon.png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
        [[ $size == 128x128 ]] || fail "the 128 px icon is $size"
    done
}

check_metainfo() {
    local prefix=$1
    need appstreamcli appstream
    compgen -G "$prefix/share/metainfo/*.xml" >/dev/null || { echo "no AppStream metadata installed (desktop program not built): check skipped"; exit 77; }
    # validate-tree also finds the desktop entry that the metadata launches.
    appstreamcli validate-tree --no-net "$prefix" || fail "the AppStream metadata does not validate"
    local file
    for file in "$prefix"/share/metainfo/*.xml; do
        appstreamcli validate --pedantic --no-net "$file" || fail "$file fails appstreamcli validate --pedantic"
        need appstream-util appstream-util
        appstream-util validate-strict --nonet "$file" || fail "$file fails appstream-util validate-strict"
        grep -q '<project_license>Apache-2.0</project_license>' "$file" || fail "$file names no project licence"
    done
}

check_docs() {
    local prefix=$1 doc=$1/share/doc/quordownloader file
    for file in README.md LICENSE docs/cli.md docs/settings.md; do
        [[ -f $doc/$file ]] || fail "$doc/$file is not installed"
    done
    cmp -s "$doc/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "the installed LICENSE is not the project's"
    local completion=$prefix/share/bash-completion/completions/quordl
    [[ -f $completion ]] || fail "no bash completion of quordl"
    # shellcheck disable=SC2016 # expanded by the inner bash
    [[ $(bash --norc -c 'source "$1" && COMP_WORDS=(quordl fl) COMP_CWORD=1 && _quordl && echo "${COMPREPLY[*]}"' \
        bash "$completion") == flash ]] || fail "the installed bash completion does not complete 'quordl fl'"
    [[ -f $prefix/share/zsh/site-functions/_quordl ]] || fail "no zsh completion of quordl"
    # The Debian package's own files stay out of an install from source.
    [[ ! -e $doc/copyright && ! -e $prefix/share/lintian ]] || fail "Debian package files in a source install"
}

# Options named in a --help text: the dashed words of its option lines.
help_options() {
    { grep -E '^ +-' || true; } | { grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' || true; } | sed -E 's/^[ ,]//' | sort -u
}

# Subcommands listed by a --help text.
help_subcommands() {
    awk '/^Subcommands:/ { on = 1; next } on && /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }'
}

# handset.ini keys (section.key) listed in the simulator's --help.
help_ini_keys() {
    { grep -oE '^  [a-z]+\.[A-Za-z_]+:' || true; } | sed -E 's/^  //; s/:$//' | sort -u
}

# The page source as plain words: roff's escaped minus becomes '-', font changes go.
page_words() {
    sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/\\&//g' "$1"
}

# Fails unless the page names every word read from standard input. (Texts are matched from
# variables: grep -q leaving a pipe early would fail the pipe under pipefail.)
page_names() {
    local page=$1 name words
    words=$(page_words "$page")
    while read -r name; do
        [[ -z $name ]] && continue
        grep -qE -- "(^|[^A-Za-z0-9_.-])${name//./\\.}([^A-Za-z0-9_-]|$)" <<<"$words" ||
            fail "$(basename "$page") does not describe $name"
    done
}

check_man() {
    local prefix=$1 program page
    need groff groff-base
    pages=$(mktemp -d)
    trap 'rm -rf "$pages"' EXIT
    for program in "$prefix"/bin/*; do
        local packed=$prefix/share/man/man1/$(basename "$program").1.gz
        [[ -f $packed ]] || fail "no compressed manual page for $(basename "$program")"
        page=$pages/$(basename "$program").1
        gzip -dc "$packed" >"$page" || fail "$packed does not decompress"
        local warnings
        warnings=$(groff -man -ww -z -t "$page" 2>&1) || fail "groff cannot format $page"
        [[ -z $warnings ]] || fail "groff warns about $page: $warnings"
        for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
            grep -qx "\.SH \"\?$section\"\?" "$page" || fail "$(basename "$page") has no $section section"
        done
        # The desktop program reads no options of its own, and --help would open its window.
        [[ $(basename "$program") == quordownloader ]] && continue

        local help
        help=$("$program" --help)
        help_options <<<"$help" | page_names "$page"
        help_ini_keys <<<"$help" | page_names "$page"
        local sub
        for sub in $(help_subcommands <<<"$help"); do
            echo "$sub" | page_names "$page"
            local sub_help
            sub_help=$("$program" "$sub" --help)
            help_options <<<"$sub_help" | page_names "$page"
            # A help text that states exit statuses: each one is in the page's EXIT STATUS list.
            local status statuses
            statuses=$(awk '/^\.SH/ { on = /EXIT STATUS/ } on' "$page")
            for status in $(grep -oE '^Exit status: .*' <<<"$sub_help" | grep -oE '\b[0-9]+\b' || true); do
                grep -qE "^\.BR? $status( |\$)" <<<"$statuses" ||
                    fail "$(basename "$page") does not list exit status $status ($sub --help does)"
            done
        done
    done
}

case ${1:-} in
install) check_install "$2" "$3" ;;
desktop) check_desktop "$2" ;;
metainfo) check_metainfo "$2" ;;
man) check_man "$2" ;;
docs) check_docs "$2" ;;
*) echo "usage: $0 install|desktop|metainfo|man|docs ..." >&2; exit 2 ;;
esac
