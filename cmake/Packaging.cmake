# A Debian package of the installed layout: cpack -G DEB in the build folder
# (scripts/package.sh builds, checks, installs and starts it).

set(TABIRO_PACKAGE_MAINTAINER "Tabiro packager <tabiro@localhost>" CACHE STRING
    "Maintainer field of the Debian package")

# Debian 12 packages. The libraries are those the two programs link (the
# package script checks them against dpkg-shlibdeps); the rest are what the
# program needs at run time without linking it: the platform plugins, the
# Chinese fonts and Qt's Chinese translations, and xdg-open for folders, help
# and web addresses.
set(TABIRO_DEBIAN_DEPENDS
    "libc6 (>= 2.34)"
    "libstdc++6 (>= 12)"
    "libgcc-s1"
    "libqt6core6 (>= 6.4.2)"
    "libqt6gui6 (>= 6.4.2)"
    "libqt6widgets6 (>= 6.4.2)"
    "libqt6printsupport6 (>= 6.4.2)"
    "libqt6network6 (>= 6.4.2)"
    "libqt6charts6 (>= 6.4.2)"
    "qt6-qpa-plugins"
    "libsqlcipher0 (>= 3.4.1)"
    "libsodium23 (>= 1.0.18)"
    "libpq5 (>= 15)"
    "libxlsxwriter4 (>= 1.1.4)"
    "libqrencode4"
    "zlib1g"
    "fonts-noto-cjk"
    "xdg-utils"
    "qt6-translations-l10n")
list(JOIN TABIRO_DEBIAN_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tabiro)
set(CPACK_PACKAGE_VENDOR Quvona)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TABIRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "receipts for tour bookings at a travel agency's front desk")
set(CPACK_PACKAGE_DESCRIPTION
    "Staff log in, fill in a receipt for a tour booking, save it under a generated\n\
number and print it through a report template. Saved receipts are listed,\n\
filtered, voided, reprinted, edited, exported to spreadsheets and totalled.\n\
The user interface is in Chinese. Each user's data lives in\n\
~/.local/share/Tabiro, created at the first start.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quvona.com/")
# Without it Qt runs through XWayland on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

include(CPack)
