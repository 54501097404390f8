#!/usr/bin/python3
"""A local FTP server for the picture upload tests.

    servidor_ftps.py PASTA CERTIFICADO CHAVE MODO USUARIO SENHA

MODO "tls": explicit FTPS with TLS required on the control and the data connections;
MODO "plain": plain FTP without TLS. PASTA is the root of the user. The server listens on a
free port of 127.0.0.1, prints it on the first line, then one line "CMD <command line>" for
every command it receives, so that a test sees what reached it.
"""
import sys

from OpenSSL import SSL

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class DadosTLS(TLS_DTPHandler):
    """A data connection whose client starts the TLS handshake as soon as it connects,
    before the transfer command (as curl does), is read for that handshake instead of being
    taken for a closed connection."""

    def readable(self):
        if self._ssl_requested and not self._ssl_established:
            return True
        return super().readable()


def main():
    pasta, certificado, chave, modo, usuario, senha = sys.argv[1:7]
    base = TLS_FTPHandler if modo == "tls" else FTPHandler

    class Registro(base):
        def pre_process_command(self, line, cmd, arg):
            print("CMD " + line, flush=True)
            return super().pre_process_command(line, cmd, arg)

    autorizador = DummyAuthorizer()
    autorizador.add_user(usuario, senha, pasta, perm="elradfmwMT")
    Registro.authorizer = autorizador
    Registro.passive_ports = None
    if modo == "tls":
        # The client takes the control connection's TLS session up again on the data
        # connection (as servers that demand it expect); OpenSSL only resumes it when the
        # context has a session id.
        contexto = SSL.Context(SSL.SSLv23_METHOD)
        contexto.use_certificate_chain_file(certificado)
        contexto.use_privatekey_file(chave)
        contexto.set_session_id(b"varuno-testes")
        Registro.ssl_context = contexto
        Registro.dtp_handler = DadosTLS
        Registro.tls_control_required = True
        Registro.tls_data_required = True
    servidor = FTPServer(("127.0.0.1", 0), Registro)
    print(servidor.address[1], flush=True)
    servidor.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
