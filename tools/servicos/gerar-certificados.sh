#!/usr/bin/env bash
# Makes a certificate authority (ca.pem, ca.key) and a server certificate for 127.0.0.1
# (servidor.pem, servidor.key) in DIR, valid for DAYS days (2): for the tests' servers and the
# local stand-in services of the demonstration. Clients trust ca.pem.
#   gerar-certificados.sh DIR [DAYS]
set -euo pipefail
dias=${2:-2}
cd "$1"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days "$dias" -subj "/CN=Varuno Teste CA" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout servidor.key -out servidor.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >ext.cnf
openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out servidor.pem -days "$dias" \
  -extfile ext.cnf 2>/dev/null
