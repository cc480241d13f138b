#!/usr/bin/env bash
# Installs the Debian package into a throw-away copy of this system (an overlay over / in a
# mount namespace of its own, entered with chroot), runs the desktop program there as root
# until it ends and saves its settings, purges the package, and checks that nothing of the
# package is left: root's settings sit in root's configuration folder, never beside the
# program, and no other file that the package or its programs made survives the purge.
#   debian_install.sh <folder with the .deb> <scratch> <with the desktop program: 1|0>
# Exit status 77: not root, or no mount namespace, overlay or dpkg here (the test is skipped).
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "$*: check skipped"; exit 77; }

# In the mount namespace: the copy of the system, and the check.
inside() {
    local deb=$1 scratch=$2 gui=$3
    mount --make-rprivate /
    local layers=$scratch/layers
    mount -t tmpfs tmpfs "$layers" || skip "no tmpfs"
    local upper=$layers/upper root=$layers/root
    mkdir "$upper" "$layers/work" "$root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$upper,workdir=$layers/work" "$root" || skip "no overlay"
    mount --bind /proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t tmpfs tmpfs "$root/run"
    cp "$deb" "$root/tmp/"
    local in=(chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root)

    "${in[@]}" dpkg -i "/tmp/$(basename "$deb")" >"$scratch/install.log" 2>&1 ||
        fail "dpkg -i failed:"$'\n'"$(cat "$scratch/install.log")"
    if [[ $gui == 1 ]]; then
        # Asked to end (SIGTERM) once it is up, the program closes its window, which saves the
        # settings as any ending of the program does, and exits with 0.
        mkdir -p "$root/tmp/runtime"
        "${in[@]}" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime \
            timeout --preserve-status -s TERM 5 quordownloader >"$scratch/run.log" 2>&1 ||
            fail "quordownloader failed:"$'\n'"$(cat "$scratch/run.log")"
        [[ -f $root/root/.config/QuorDownloader/QuorDownloader.ini ]] ||
            fail "root's settings are not in /root/.config/QuorDownloader"
    fi
    "${in[@]}" dpkg --purge quordownloader >"$scratch/purge.log" 2>&1 ||
        fail "dpkg --purge failed:"$'\n'"$(cat "$scratch/purge.log")"

    # What the system gained, as the overlay's upper layer holds it (deletions are character
    # devices there, and folders are left out): only dpkg's log and root's own settings may
    # still name the package.
    local left
    left=$(cd "$upper" && find . \( -type f -o -type l \) -printf '/%P\n' |
        grep -i 'quor' | grep -vE '^/(var/log/|root/\.config/QuorDownloader/)' || true)
    [[ -z $left ]] || fail "left behind after the purge:"$'\n'"$left"
    echo "installed, run as root and purged: nothing left"
}

if [[ ${1:-} == --inside ]]; then
    inside "$2" "$3" "$4"
    exit 0
fi

debs=$1 scratch=$2 gui=$3
[[ $(id -u) -eq 0 ]] || skip "not root"
for tool in unshare chroot dpkg mount; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
deb=$(compgen -G "$debs/*.deb" | head -n 1) || skip "no package built"
unshare --mount true 2>/dev/null || skip "no mount namespace"
rm -rf "$scratch"
mkdir -p "$scratch/layers"
unshare --mount bash "$0" --inside "$deb" "$scratch" "$gui"
