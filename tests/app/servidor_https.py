"""A small HTTPS file server for the tests: serves DIR with CERT/KEY on 127.0.0.1 and prints its port."""
import functools
import http.server
import ssl
import sys


class Silencioso(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    pasta, cert, chave = sys.argv[1:4]
    manipulador = functools.partial(Silencioso, directory=pasta)
    servidor = http.server.HTTPServer(("127.0.0.1", 0), manipulador)
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(cert, chave)
    servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
    print(servidor.server_address[1], flush=True)
    servidor.serve_forever()


if __name__ == "__main__":
    main()
