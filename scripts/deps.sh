#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-mysql qt6-serialport-dev
  qt6-webengine-dev libgl-dev
  # the chart of the sent messages window
  qt6-charts-dev
  # Qt's own Brazilian Portuguese texts (standard dialogs, buttons, context menus)
  qt6-translations-l10n
  # the route map's built-in page (Leaflet, copied into the program at build time)
  libjs-leaflet
  libcurl4-openssl-dev libzip-dev libxlsxwriter-dev
  # the client library under the QMYSQL driver, for the member list's streamed reads
  libmariadb-dev
  mariadb-server mariadb-client
  # the Galera library of the cluster test (three MariaDB nodes on this machine)
  galera-4
  python3 xvfb xauth fonts-dejavu-core
  # the picture server of the tests (FTPS)
  python3-pyftpdlib python3-openssl
  # the mail server of the e-mail tests (SMTP with STARTTLS or implicit TLS)
  python3-aiosmtpd
  # reading back the member spreadsheet (tests)
  python3-openpyxl
  # the SMS gateway engine of the queue sender's gateway route (tests, bench): bearerbox and
  # smsbox, and the fake SMS centres of the extras (fakesmsc, drive_smpp)
  kannel kannel-extras
  # the sanitizer build and the fuzz targets (scripts/test-sanitizers, scripts/fuzz)
  clang libclang-rt-14-dev
  # the Debian packages (scripts/package) and their checks: the icon's sizes rendered from its
  # drawing, lintian, the desktop entry's and the AppStream metainfo's validators
  librsvg2-bin lintian desktop-file-utils appstream
  # the operator's guide turned into HTML pages (packaging/guia-html.py)
  python3-markdown
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Faltam pacotes (${missing[*]}) e não há sudo: instale-os como root." >&2; exit 1; }
  SUDO=sudo
fi
echo "Instalando: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# The server package must not start a system-wide MariaDB: the project runs its own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
