#!/usr/bin/env bash
# Prints receipts through the program's real paths to a real CUPS queue and checks
# the paper of every job. The queue is a virtual PDF printer (cups-pdf) whose
# default paper is A4, so a job that loses the template's paper shows as A4.
#
#   scripts/cups-print-check.sh [build folder] [result folder]
#
# Paths: direct "打印", "保存并打印", the preview's "打印" and the designer preview's
# "打印", with the dot-matrix template (241 x 93 mm) and an A5 template; the print
# dialogs are accepted as they open (bench/print_paths). Each PDF must have the
# template's page size (pdfinfo) and the receipt's print count must rise by one
# per job. The queue's driver states papers in whole points (its A5 is 421 x 595
# pt, 148.5 x 209.9 mm; a custom 241 x 93 mm paper comes out as 683 x 263 pt), so
# sizes are compared to 0.6 mm.
#
# Needs root: installs cups and printer-driver-cups-pdf when missing (through
# scripts/setup.sh), starts cupsd when it is not running and adds the queue
# "TabiroCheck"; the queue is removed and a cupsd it started is stopped when it
# ends. The PDFs stay in the result folder. Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
results=${2:-$build/cups-check}
queue=TabiroCheck
spool=/var/spool/tabiro-cups-pdf

if [[ $(id -u) -ne 0 ]]; then
    echo "cups-print-check: run as root (it installs packages and adds a print queue)" >&2
    exit 2
fi
driver=$build/bench/print_paths
if [[ ! -x $driver ]]; then
    echo "cups-print-check: $driver is missing; build the project first" >&2
    exit 2
fi

TABIRO_WITH_CUPS=1 bash "$root/scripts/setup.sh"

# What this script starts or adds, it takes away again when it ends.
started=""
cleanup() {
    lpadmin -x "$queue" >/dev/null 2>&1 || true
    rm -f "/etc/cups/cups-pdf-$queue.conf"
    if [[ -n $started ]]; then
        kill "$started" 2>/dev/null || true
        wait "$started" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# (lpstat answers 0 whether or not the scheduler runs.)
running() { lpstat -r 2>/dev/null | grep -q '^scheduler is running'; }
if ! running; then
    echo "Starting cupsd"
    /usr/sbin/cupsd -f </dev/null >/dev/null 2>&1 &
    started=$!
    for _ in $(seq 50); do
        running && break
        sleep 0.2
    done
fi
running || { echo "cups-print-check: cupsd is not running" >&2; exit 1; }

# The queue writes its PDFs into a folder of its own.
mkdir -p "$spool"
chmod 1777 "$spool"
cat >/etc/cups/cups-pdf-$queue.conf <<CONF
Out $spool
AnonDirName $spool
Label 1
CONF
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
if [[ -f $ppd ]]; then
    driverArgs=(-P "$ppd")
else
    driverArgs=(-m "$(lpinfo -m | awk '/CUPS-PDF/ {print $1; exit}')")
fi
lpadmin -p "$queue" -v "cups-pdf:/$queue" "${driverArgs[@]}" -E -o PageSize=A4 2>&1 |
    grep -v 'deprecated' || true
default=$(lpoptions -p "$queue" -l | sed -n 's/^PageSize[^:]*:.*\*\([^ ]*\).*/\1/p')
echo "Queue $queue: default paper $default"
[[ $default == A4 ]] || { echo "cups-print-check: the queue's default paper is not A4" >&2; exit 1; }

rm -rf "$results"
mkdir -p "$results"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$driver" queue "$queue" "$spool" "$results"

echo
echo "Page sizes (pdfinfo):"
failed=0
count=0
while read -r file width height before after; do
    info=$(pdfinfo "$results/$file")
    read -r pw ph < <(sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p' <<<"$info")
    named=$(sed -n 's/^Page size:.*pts *\(.*\)$/\1/p' <<<"$info")
    pages=$(sed -n 's/^Pages: *//p' <<<"$info")
    mm=$(awk -v w="$pw" -v h="$ph" 'BEGIN { printf "%.1f x %.1f mm", w * 25.4 / 72, h * 25.4 / 72 }')
    ok=$(awk -v w="$pw" -v h="$ph" -v ew="$width" -v eh="$height" \
        'BEGIN { dw = w * 25.4 / 72 - ew; dh = h * 25.4 / 72 - eh;
                 print (dw < 0.6 && dw > -0.6 && dh < 0.6 && dh > -0.6) ? "ok" : "WRONG" }')
    if [[ $after -ne $((before + 1)) ]]; then
        ok="WRONG (counted $before -> $after)"
    fi
    printf '  %-36s %-18s (%s pt%s, %s page(s); template %s x %s mm)  %s\n' \
        "$file" "$mm" "$pw x $ph" "${named:+ $named}" "$pages" "$width" "$height" "$ok"
    [[ $ok == ok ]] || failed=1
    count=$((count + 1))
done <"$results/expected.txt"

if [[ $count -ne 8 ]]; then
    echo "cups-print-check: expected 8 jobs, found $count" >&2
    failed=1
fi
if [[ $failed -ne 0 ]]; then
    echo "cups-print-check: FAILED" >&2
    exit 1
fi
echo "cups-print-check: every job printed on the template's paper"
