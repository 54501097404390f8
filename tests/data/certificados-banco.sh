#!/usr/bin/env bash
# Certificates for a test database server in DIR: an authority, a server certificate for
# 127.0.0.1 (see tools/servicos/gerar-certificados.sh) and a client certificate signed by the same
# authority.
set -euo pipefail
"$(dirname "$0")/../../tools/servicos/gerar-certificados.sh" "$1"
cd "$1"
openssl req -newkey rsa:2048 -nodes -keyout cliente.key -out cliente.csr -subj "/CN=varuno-cliente" 2>/dev/null
openssl x509 -req -in cliente.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cliente.pem -days 2 2>/dev/null
