"""A stand-in for an SMS gateway's send interface (Kannel's sendsms) that fails on purpose,
for the tests of the queue sender's gateway route.

    python3 gateway_falho.py MODO [SEGUNDOS]

Listens on 127.0.0.1 on a free port and prints the port on the first line of its output, then
one line "POST <X-Kannel-To>" for every request it has read whole (body included). MODO:

    engolir   reads each request and closes the connection without an answer
    segundo   answers the first request of each connection ("0: Accepted for delivery",
              keep-alive) and swallows the later ones, as engolir does
    atrasar   reads each request, waits SEGUNDOS, then answers "0: Accepted for delivery"
    ecoar     refuses each request (HTTP 403) with the X-Kannel-Password it got written into
              the answer in the form named by the last part of the path: "simples" (as it
              is), "porcento" (percent-encoded, a blank as %20), "mais" (form-encoded, a blank
              as +), "minusculas" (percent-encoded in lower-case hex), "aspas" (a quoted
              string, backslash before quotes and backslashes), "misto" (only its blanks
              percent-encoded)
"""

import http.server
import re
import sys
import time
import urllib.parse


def formas(senha):
    porcento = urllib.parse.quote(senha, safe="")
    return {
        "simples": senha,
        "porcento": porcento,
        "mais": urllib.parse.quote_plus(senha, safe=""),
        "minusculas": re.sub(r"%[0-9A-F]{2}", lambda m: m.group(0).lower(), porcento),
        "aspas": '"' + senha.replace("\\", "\\\\").replace('"', '\\"') + '"',
        "misto": senha.replace(" ", "%20"),
    }


class Pedido(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    modo = "engolir"
    segundos = 0.0

    def log_message(self, *args):
        pass

    def responder(self, codigo, texto):
        corpo = texto.encode("utf-8")
        self.send_response(codigo)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(corpo)))
        self.end_headers()
        self.wfile.write(corpo)
        self.wfile.flush()

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        print("POST", self.headers.get("X-Kannel-To", ""), flush=True)
        self.pedidos = getattr(self, "pedidos", 0) + 1
        if self.modo == "engolir" or (self.modo == "segundo" and self.pedidos > 1):
            self.close_connection = True
            return
        if self.modo == "atrasar":
            time.sleep(self.segundos)
        if self.modo == "ecoar":
            # Header values arrive as Latin-1; the client sent UTF-8.
            senha = self.headers.get("X-Kannel-Password", "").encode("latin-1").decode("utf-8")
            forma = self.path.rstrip("/").rsplit("/", 1)[-1]
            self.responder(403, "Authorization failed for password " + formas(senha).get(forma, senha))
            return
        self.responder(202, "0: Accepted for delivery")


def main():
    Pedido.modo = sys.argv[1] if len(sys.argv) > 1 else "engolir"
    Pedido.segundos = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pedido)
    servidor.daemon_threads = True
    print(servidor.server_address[1], flush=True)
    servidor.serve_forever()


if __name__ == "__main__":
    main()
