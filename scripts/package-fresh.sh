#!/usr/bin/env bash
# Tries the Debian package built by scripts/package.sh on a fresh, minimal
# Debian 12 made with debootstrap (a pristine copy is kept in
# build/package/debian12-base; each run works on a new copy of it): apt installs
# the package there with what it depends on, then the program is
# started from its menu entry against an Xvfb display of this machine, up to the
# login window. The screenshot is left in build/package/tabiro-fresh-login.png.
# Needs root (debootstrap, chroot, mounts).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --packaging
deb=$(ls -t build/package/tabiro_*.deb 2>/dev/null | head -n 1 || true)
if [[ -z $deb ]]; then
    echo "No package yet: run scripts/package.sh first." >&2
    exit 1
fi
base=$(pwd)/build/package/debian12-base
root=$(pwd)/build/package/debian12
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
if [[ ! -x $base/usr/bin/apt-get ]]; then
    rm -rf "$base"
    debootstrap --variant=minbase bookworm "$base" "$mirror"
fi
rm -rf "$root"
cp -a "$base" "$root"
# The same apt settings as this machine (a mirror may serve older Release files).
cp /etc/apt/apt.conf.d/99* "$root/etc/apt/apt.conf.d/" 2>/dev/null || true

mounted=()
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do
    display=$((display + 1))
done
xvfb=
app=
cleanup() {
    [[ -n $app ]] && kill "$app" 2>/dev/null || true
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
    sleep 1
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" || true
    done
    # The copy is removed only when nothing of this machine is mounted in it.
    if ! grep -q " $root/" /proc/mounts; then
        rm -rf "$root"
    fi
}
trap cleanup EXIT
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounted+=("$root/tmp/.X11-unix")
cp /etc/resolv.conf "$root/etc/resolv.conf"

cp "$deb" "$root/tmp/tabiro.deb"
chroot "$root" apt-get update -qq
echo "Packages in the fresh system before: $(chroot "$root" dpkg-query -W | wc -l)"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/tabiro.deb
echo "Packages in the fresh system after: $(chroot "$root" dpkg-query -W | wc -l)"
chroot "$root" tabiro --version

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
sleep 2
command=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/com.quvona.Tabiro.desktop")
home=/tmp/fresh-user
rm -rf "$root$home"
mkdir -p "$root$home/Desktop"
chroot "$root" env -i HOME="$home" DISPLAY=":$display" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    sh -c "exec $command" > "$root/tmp/tabiro.out" 2> "$root/tmp/tabiro.err" &
app=$!
for _ in $(seq 1 300); do
    [[ -e "$root$home/Desktop/Tabiro V2018.desktop" ]] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
sleep 2
if ! kill -0 "$app" 2>/dev/null; then
    echo "tabiro ended before its login window:" >&2
    cat "$root/tmp/tabiro.err" >&2
    exit 1
fi
shot=build/package/tabiro-fresh-login.png
import -display ":$display" -window root "$shot"
ls -la "$root$home/.local/share/Tabiro/Data"
echo "Screenshot of the login window on the fresh Debian 12: $shot"
