#!/usr/bin/env bash
# Builds the Debian package of Tabiro, installs it on this machine with apt and
# starts the installed program from its application-menu entry under Xvfb, in a
# fresh home folder, up to the login window. The package and a screenshot of that
# window are left in build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --packaging
bash scripts/build.sh
(cd build && cpack -G DEB)
deb=$(ls -t build/package/tabiro_*.deb | head -n 1)
echo "Built $deb ($(du -h "$deb" | cut -f1))"

# Every library the programs link must come from a package the .deb depends on.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/debian"
printf 'Source: tabiro\n\nPackage: tabiro\nArchitecture: any\n' > "$work/debian/control"
needed=$(cd "$work" && dpkg-shlibdeps -O root/usr/bin/tabiro root/usr/bin/tabiro-mkdb 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p' | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
declared=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
missing=$(comm -23 <(echo "$needed") <(echo "$declared"))
if [[ -n $missing ]]; then
    echo "The package does not depend on: $missing" >&2
    exit 1
fi
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --reinstall "./$deb"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' tabiro
tabiro --version

# Start it as the application menu does: the Exec line of the installed menu
# entry, in a clean environment with a fresh home.
entry=/usr/share/applications/com.quvona.Tabiro.desktop
command=$(sed -n 's/^Exec=//p' "$entry")
home="$work/home"
mkdir -p "$home/Desktop"
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
app=
cleanup() {
    [[ -n $app ]] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
sleep 2
env -i HOME="$home" DISPLAY=":$display" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    sh -c "exec $command" > "$work/stdout" 2> "$work/stderr" &
app=$!

# The login window writes the desktop launcher when it is built.
for _ in $(seq 1 300); do
    [[ -e "$home/Desktop/Tabiro V2018.desktop" ]] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
sleep 2
if ! kill -0 "$app" 2>/dev/null; then
    echo "tabiro ended before its login window:" >&2
    cat "$work/stderr" >&2
    exit 1
fi
shot=build/package/tabiro-login.png
import -display ":$display" -window root "$shot"
echo "Data folder of the fresh user:"
ls -la "$home/.local/share/Tabiro/Data"
echo "Screenshot of the installed program's login window: $shot"
