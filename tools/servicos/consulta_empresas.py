"""A stand-in for the company lookup service, over HTTPS, for the tests and the demonstration.

    python3 consulta_empresas.py CERT KEY DATA [LOG] [--porta N] [--endereco ADDR]

Serves GET /buscacnpj.aspx?cnpj=CNPJ with CERT/KEY (PEM) on ADDR (127.0.0.1) and port N (0:
any free port) and prints the port on the first line of its output. LOG, when given, gets
each request's path as it arrived, one per line.

DATA is a JSON object keyed by CNPJ (as the client typed it, decoded from the query). A
value is either the answer's lines (a list of strings, sent in UTF-8, each ended by LF) or an
object with:
    "linhas"       the answer's lines
    "fimDeLinha"   what ends each line ("\n" when absent; "\r\n" for CR LF)
    "codificacao"  the encoding of the body ("utf-8" when absent; "cp1252" for Windows-1252)
    "status"       the HTTP status (200 when absent); the body is sent with it
    "redirecionar" an address to redirect to (status 302) instead of answering
    "atraso"       seconds to wait before answering
A CNPJ the file does not hold gets thirteen lines, the first "CNPJ inválido".
"""
import argparse
import http.server
import json
import ssl
import sys
import threading
import time
import urllib.parse

LINHAS = 13


class Consulta(http.server.BaseHTTPRequestHandler):
    dados = {}
    registro = None
    trava = threading.Lock()

    def log_message(self, *args):
        pass

    def registrar(self):
        if self.registro:
            with self.trava, open(self.registro, "a", encoding="utf-8") as f:
                f.write(self.path + "\n")

    def responder(self, status, corpo=b"", cabecalhos=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(corpo)))
        for nome, valor in cabecalhos:
            self.send_header(nome, valor)
        self.end_headers()
        self.wfile.write(corpo)

    def do_GET(self):
        self.registrar()
        partes = urllib.parse.urlsplit(self.path)
        if partes.path != "/buscacnpj.aspx":
            self.responder(404)
            return
        consulta = urllib.parse.parse_qs(partes.query, keep_blank_values=True)
        cnpj = consulta.get("cnpj", [""])[0]
        resposta = self.dados.get(cnpj)
        if resposta is None:
            resposta = ["CNPJ inválido"] + [""] * (LINHAS - 1)
        if isinstance(resposta, list):
            resposta = {"linhas": resposta}
        time.sleep(float(resposta.get("atraso", 0)))
        if "redirecionar" in resposta:
            self.responder(302, cabecalhos=[("Location", resposta["redirecionar"])])
            return
        fim = resposta.get("fimDeLinha", "\n")
        texto = "".join(linha + fim for linha in resposta.get("linhas", []))
        corpo = texto.encode(resposta.get("codificacao", "utf-8"))
        self.responder(int(resposta.get("status", 200)), corpo)


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("certificado")
    argumentos.add_argument("chave")
    argumentos.add_argument("dados")
    argumentos.add_argument("registro", nargs="?")
    argumentos.add_argument("--porta", type=int, default=0)
    argumentos.add_argument("--endereco", default="127.0.0.1")
    a = argumentos.parse_args()
    with open(a.dados, encoding="utf-8") as f:
        Consulta.dados = json.load(f)
    Consulta.registro = a.registro
    servidor = http.server.ThreadingHTTPServer((a.endereco, a.porta), Consulta)
    servidor.daemon_threads = True
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(a.certificado, a.chave)
    servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
    print(servidor.server_address[1], flush=True)
    try:
        servidor.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
