#!/usr/bin/env bash
# Builds the Debian packages of the build tree BUILD with CPack, checks them with lintian
# (no error allowed), unpacks both into an empty folder and runs their commands from there.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

falha() { echo "FALHOU: $*" >&2; exit 1; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pacotes" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  falha "cpack"
fi
versao=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
programa=$(ls "$tmp"/pacotes/varuno_"$versao"_*.deb)
fila=$(ls "$tmp"/pacotes/varuno-fila_"$versao"_*.deb)

# dpkg-shlibdeps found the libraries, and the versions are the project's.
for deb in "$programa" "$fila"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$versao" ] || falha "$deb: versão $(dpkg-deb -f "$deb" Version)"
  dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6 (>=' || falha "$deb sem dependências das bibliotecas: $(dpkg-deb -f "$deb" Depends)"
done
dpkg-deb -f "$programa" Depends | grep -q 'libqt6webenginewidgets6' || falha "varuno não depende do QtWebEngine"

raiz=$tmp/raiz
dpkg -x "$programa" "$raiz"
dpkg -x "$fila" "$raiz"

for arquivo in usr/bin/varuno usr/bin/varuno-db usr/bin/varuno-modem usr/bin/varuno-fila \
               usr/share/applications/varuno.desktop \
               usr/share/metainfo/br.com.orvale.varuno.metainfo.xml \
               usr/share/icons/hicolor/scalable/apps/varuno.svg \
               usr/share/icons/hicolor/48x48/apps/varuno.png \
               usr/share/icons/hicolor/256x256/apps/varuno.png \
               usr/share/doc/varuno/guia/index.html usr/share/doc/varuno/guia/capturas/principal.png \
               lib/systemd/system/varuno-fila@.service etc/varuno/varuno.conf; do
  [ -s "$raiz/$arquivo" ] || falha "falta $arquivo"
done
for comando in varuno varuno-db varuno-modem varuno-fila; do
  for pasta in usr/share/man/man1 usr/share/man/pt_BR/man1; do
    gzip -t "$raiz/$pasta/$comando.1.gz" || falha "página de manual $pasta/$comando.1.gz"
  done
done
[ "$(od -An -tu1 -j16 -N8 "$raiz/usr/share/icons/hicolor/48x48/apps/varuno.png" | tr -s ' ')" = " 0 0 0 48 0 0 0 48" ] ||
  falha "o ícone 48x48 não tem 48 x 48 pixels"

# The unit runs the installed command; the settings file is its owner's only.
grep -qx 'ExecStart=/usr/bin/varuno-fila .*' "$raiz/lib/systemd/system/varuno-fila@.service" ||
  falha "ExecStart da unidade: $(grep ExecStart "$raiz/lib/systemd/system/varuno-fila@.service")"
modo=$(dpkg-deb -c "$fila" | awk '$6 == "./etc/varuno/varuno.conf" { print $1 }')
[ "$modo" = "-rw-------" ] || falha "modo de /etc/varuno/varuno.conf no pacote: $modo"
dpkg-deb --ctrl-tarfile "$fila" | tar -xO ./conffiles | grep -qx /etc/varuno/varuno.conf ||
  falha "/etc/varuno/varuno.conf não é conffile"

appstreamcli validate --no-net "$raiz/usr/share/metainfo/br.com.orvale.varuno.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log" >&2; falha "appstreamcli validate"; }
desktop-file-validate "$raiz/usr/share/applications/varuno.desktop" || falha "desktop-file-validate"

# Each command answers from the unpacked tree, in Portuguese.
for comando in varuno varuno-db varuno-modem varuno-fila; do
  saida=$(env -i PATH=/usr/bin:/bin "$raiz/usr/bin/$comando" --help) || falha "$comando --help terminou com $?"
  case "$saida" in
    Uso:*"$comando"*) echo "$comando --help: $(head -1 <<<"$saida")" ;;
    *) falha "$comando --help: $saida" ;;
  esac
done

# lintian: no error on either package (the warnings left are in the README).
lintian --fail-on error --no-tag-display-limit "$programa" "$fila" | tee "$tmp/lintian.log" ||
  falha "lintian"
