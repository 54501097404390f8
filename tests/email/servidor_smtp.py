"""An SMTP server for the tests, on aiosmtpd (Debian's python3-aiosmtpd).

    servidor_smtp.py PASTA MODO CERT KEY USUARIO SENHA [PORTA]

MODO: "starttls" (STARTTLS offered and required before AUTH and mail), "implicito" (TLS from
the first byte) or "semtls" (no TLS at all, AUTH offered in clear: a client must refuse it).
Listens on 127.0.0.1 (on PORTA when given, else on a free port), prints its port, and writes into PASTA:
  - mensagem-NNNN.json for each message accepted: envelope, whether it came over TLS and after a
    successful AUTH, the decoded headers and parts (zip parts unpacked);
  - autenticacoes.jsonl: one line per AUTH attempt, with whether it came over TLS.
A recipient whose address holds "recusado" is refused with 550.
"""
import asyncio
import base64
import email
import email.policy
import io
import json
import logging
import os
import ssl
import sys
import warnings
import zipfile

from aiosmtpd.smtp import SMTP, AuthResult


def por_tls(servidor):
    return servidor.transport is not None and servidor.transport.get_extra_info("ssl_object") is not None


class Registro:
    def __init__(self, pasta, usuario, senha):
        self.pasta = pasta
        self.usuario = usuario.encode()
        self.senha = senha.encode()
        self.numero = 0

    def autenticar(self, servidor, sessao, envelope, mecanismo, dados):
        ok = dados.login == self.usuario and dados.password == self.senha
        with open(os.path.join(self.pasta, "autenticacoes.jsonl"), "a") as f:
            f.write(json.dumps({"tls": por_tls(servidor), "ok": ok, "mecanismo": mecanismo}) + "\n")
        return AuthResult(success=ok)

    async def handle_RCPT(self, servidor, sessao, envelope, endereco, opcoes):
        if "recusado" in endereco:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(endereco)
        return "250 OK"

    async def handle_DATA(self, servidor, sessao, envelope):
        bruto = envelope.original_content or envelope.content
        mensagem = email.message_from_bytes(bruto, policy=email.policy.default)
        partes = []
        for parte in mensagem.walk():
            if parte.is_multipart():
                continue
            dados = parte.get_payload(decode=True) or b""
            item = {
                "tipo": parte.get_content_type(),
                "charset": parte.get_content_charset(),
                "nome": parte.get_filename(),
                "transferencia": str(parte.get("Content-Transfer-Encoding", "")),
                "dados": base64.b64encode(dados).decode(),
            }
            if item["tipo"] == "application/zip":
                with zipfile.ZipFile(io.BytesIO(dados)) as z:
                    item["arquivos"] = [
                        {"nome": i.filename, "dados": base64.b64encode(z.read(i)).decode()} for i in z.infolist()
                    ]
            partes.append(item)
        cabecalhos = {nome: str(valor) for nome, valor in mensagem.items()}
        registro = {
            "de": envelope.mail_from,
            "para": envelope.rcpt_tos,
            "tls": por_tls(servidor),
            "autenticado": bool(sessao.authenticated),
            "saudacao": sessao.host_name,
            "tipo": mensagem.get_content_type(),
            "cabecalhos": cabecalhos,
            "partes": partes,
            "bruto": base64.b64encode(bruto).decode(),
        }
        self.numero += 1
        caminho = os.path.join(self.pasta, "mensagem-%04d.json" % self.numero)
        with open(caminho + ".tmp", "w") as f:
            json.dump(registro, f)
        os.replace(caminho + ".tmp", caminho)
        return "250 Message accepted"


async def servir(pasta, modo, cert, chave, usuario, senha, porta):
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(cert, chave)
    registro = Registro(pasta, usuario, senha)
    laco = asyncio.get_running_loop()

    def fabrica():
        opcoes = dict(hostname="smtp.teste", authenticator=registro.autenticar, auth_required=True, loop=laco)
        if modo == "starttls":
            return SMTP(registro, tls_context=contexto, require_starttls=True, auth_require_tls=True, **opcoes)
        # Implicit TLS: the whole connection is encrypted. Without TLS: AUTH is offered in clear.
        return SMTP(registro, auth_require_tls=False, **opcoes)

    servidor = await laco.create_server(
        fabrica, "127.0.0.1", porta, ssl=contexto if modo == "implicito" else None
    )
    print(servidor.sockets[0].getsockname()[1], flush=True)
    await servidor.serve_forever()


def main():
    # The server's own chatter (deprecations, a client that hangs up on a certificate it does
    # not trust) is not the test's business.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")
    pasta, modo, cert, chave, usuario, senha = sys.argv[1:7]
    porta = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    asyncio.run(servir(pasta, modo, cert, chave, usuario, senha, porta))


if __name__ == "__main__":
    main()
