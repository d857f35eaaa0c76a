#!/usr/bin/env bash
# Installs the Debian packages Tabiro needs to build, run and test, if any is missing;
# with --packaging also those needed to build and try out its Debian package, with
# --fuzzing those bench/fuzz needs (clang, libFuzzer and the sanitizer runtimes).
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-charts-dev libqt6opengl6-dev libgl-dev
    libsqlcipher-dev sqlcipher
    libsodium-dev libxlsxwriter-dev libqrencode-dev zlib1g-dev
    fonts-noto-cjk desktop-file-utils qt6-translations-l10n xdg-utils appstream
    python3 python3-xlrd python3-openpyxl poppler-utils
    # The network edition: libpq to build, the server for the tests' throwaway
    # cluster (scripts/pg-cluster), openssl for its TLS certificate.
    libpq-dev postgresql openssl
)
# A real print queue for scripts/cups-print-check.sh (not needed to build or test).
if [[ ${TABIRO_WITH_CUPS:-0} == 1 ]]; then
    packages+=(cups printer-driver-cups-pdf)
fi

# scripts/package.sh and package-fresh.sh also build, check and try out the
# Debian package.
for option in "$@"; do
    case $option in
        --packaging) packages+=(dpkg-dev xvfb imagemagick debootstrap) ;;
        # bench/fuzz: clang with libFuzzer and the sanitizers; llvm for llvm-symbolizer,
        # which puts file names and lines into the reports of what was found.
        --fuzzing) packages+=(clang libclang-rt-dev llvm) ;;
        *) echo "usage: $0 [--packaging] [--fuzzing]" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
