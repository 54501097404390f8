#!/usr/bin/python3
"""Shows the e-mails the demonstration's mail server received.

    ler_emails.py PASTA

PASTA holds the mensagem-NNNN.json files the server writes (tests/email/servidor_smtp.py):
for each one, in order, the sender, the envelope's recipients, the subject, the text and the
files of the attached archive.
"""
import base64
import glob
import json
import os
import sys


def main():
    pasta = sys.argv[1] if len(sys.argv) > 1 else "."
    arquivos = sorted(glob.glob(os.path.join(pasta, "mensagem-*.json")))
    if not arquivos:
        print("Nenhum e-mail recebido em %s." % pasta)
        return
    for caminho in arquivos:
        with open(caminho) as f:
            m = json.load(f)
        cab = m.get("cabecalhos", {})
        print("=" * 72)
        print(os.path.basename(caminho))
        print("De:      %s" % cab.get("From", m.get("de", "")))
        print("Para:    %s" % ", ".join(m.get("para", [])))
        print("Assunto: %s" % cab.get("Subject", ""))
        print("Data:    %s" % cab.get("Date", ""))
        print("TLS: %s, autenticado: %s" % ("sim" if m.get("tls") else "não", "sim" if m.get("autenticado") else "não"))
        for parte in m.get("partes", []):
            dados = base64.b64decode(parte.get("dados", ""))
            if parte.get("tipo", "").startswith("text/"):
                print("-" * 72)
                print(dados.decode(parte.get("charset") or "utf-8", errors="replace"))
            else:
                nomes = [a["nome"] for a in parte.get("arquivos", [])]
                print("Anexo %s (%d bytes)%s" % (parte.get("nome"), len(dados),
                                                ": " + ", ".join(nomes) if nomes else ""))


if __name__ == "__main__":
    main()
