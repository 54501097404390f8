#!/usr/bin/env python3
"""The layers of the program, checked on its includes.

Each library folder may include only its own headers and those of the layers below it:

    core                     nothing of the program
    modem, data              core
    ui (widgets shared)      core, data, modem
    envio (sending, record)  core, data, modem
    features                 core, data, modem, ui, envio (never app/, never another feature)
    app (the shell)          everything

A feature reaches another only through a hook the shell sets (GanchosMembros,
GanchosMensagens).

Each table has an owner: only the folders named for it in DONOS write its rows (INSERT,
REPLACE, UPDATE, DELETE, TRUNCATE in the code's SQL text), and only data/, the schema's owner
(its migrations and varuno-db), creates, alters or drops a table. A table another folder
writes must be in DONOS: a new table is declared there with its owner. A statement whose
table name is built in code (`identificador(...)`) is not seen.

Usage: camadas.py [SOURCE_DIR]; prints every forbidden include and every write to a table of
another layer, and exits 1 when there is one.
"""
import os
import re
import sys

BASE = ["core"]
PERMITIDAS = {
    "core": [],
    "modem": BASE,
    "data": BASE,
    "ui": BASE + ["data", "modem"],
    "envio": BASE + ["data", "modem"],
}
FUNCIONALIDADES = ["messaging", "members", "email", "map", "users", "fila"]
for f in FUNCIONALIDADES:
    PERMITIDAS[f] = BASE + ["data", "modem", "ui", "envio"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The folders that write each table's rows (data/ may write them all). The record of what was
# sent belongs to envio/; the queue is filled by envio/ and emptied by its sender, fila/, which
# owns its bookkeeping; each register window's feature owns its table; the shell, the access
# log.
DONOS = {
    "cadhistoricomensagem": ["envio"],
    "cadhistoricomensagemitens": ["envio"],
    "cadhistoricomensagemenvio": ["envio"],
    "cadhistoricomensagemlote": ["envio"],
    "cadhistoricomensagemparte": ["envio"],
    "cadhistoricomensagemagenda": ["envio"],
    "MensagensToken": ["envio", "fila"],
    "MensagensTokenReservas": ["fila"],
    "MensagensTokenEnviadas": ["fila"],
    "MensagensTokenFalhas": ["fila"],
    "RelatoriosMensagensToken": ["fila"],
    "PartesMensagensTokenEnviadas": ["fila"],
    "MensagensTokenNumeros": ["fila"],
    "MensagensTokenRemetentes": ["fila"],
    # The replies and the list of numbers that asked to leave, kept by envio/ for every route.
    "cadmensagemrecebida": ["envio"],
    "cadmensagemrecebidaparte": ["envio"],
    "caddescadastro": ["envio"],
    # Counted by whatever sends through a modem: the program's lots and the queue sender.
    "ContagemModem": ["envio"],
    # The extra numbers: the individual sending's and the member register's.
    "Telefone": ["envio", "members"],
    "cadmensagemsms": ["messaging"],
    "cadassinatura": ["messaging"],
    "cadcliente": ["members"],
    "cadusuario": ["users"],
    "cadperfil": ["users"],
    "login": ["app"],
    # Read by the program, written only by the schema and the demonstration data.
    "cadfunc": [],
    "cadturmas": [],
    "cadmatricula": [],
    "u_nfe_municipios": [],
    "cadparametos": [],
    "cadempresa": [],
    "VersaoEsquema": [],
}
DONO_DO_ESQUEMA = "data"

# Writes that cross an owner and are still to move into the owner's code, as (file, table).
# Each is said on every run; one that no longer happens fails the check until it leaves this
# list.
PENDENTES = set()

# Upper case only, as the code writes its SQL: prose in comments says "update" in lower case.
# "ON DUPLICATE KEY UPDATE col" updates the row the INSERT named.
ESCRITA = re.compile(r'(?<!KEY )\b(?:INSERT(?:\s+IGNORE)?\s+INTO|REPLACE\s+INTO|UPDATE|DELETE(?:\s+\w+)?\s+FROM'
                     r'|TRUNCATE(?:\s+TABLE)?)\s+`?(\w+)`?')
ESQUEMA = re.compile(r'\b(?:CREATE\s+(?:TEMPORARY\s+)?TABLE(?:\s+IF\s+NOT\s+EXISTS)?|ALTER\s+TABLE'
                     r'|DROP\s+TABLE(?:\s+IF\s+EXISTS)?|RENAME\s+TABLE'
                     r'|CREATE\s+(?:UNIQUE\s+)?INDEX(?:\s+IF\s+NOT\s+EXISTS)?\s+\w+\s+ON)\s+`?(\w+)`?')
# The SQL text of the code: its string literals, adjacent ones (a statement split over lines)
# read as one; what the code puts between two literals ends the text.
LITERAL = r'"(?:[^"\\\n]|\\.)*"'
TEXTO = re.compile(LITERAL + r'(?:\s*' + LITERAL + r')*')


def escritas(texto):
    """(kind, table) of every statement in the string literals of `texto` that changes a table."""
    achadas = []
    for grupo in TEXTO.findall(re.sub(r"^\s*//[^\n]*", "", texto, flags=re.M)):
        sql = "".join(m[1:-1] for m in re.findall(LITERAL, grupo))
        achadas += [("grava", t) for t in ESCRITA.findall(sql)]
        achadas += [("esquema", t) for t in ESQUEMA.findall(sql)]
    return achadas


def main():
    raiz = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    pastas = list(PERMITIDAS) + ["app"]
    # Where each header lives (a header name is unique among the libraries).
    dono = {}
    for pasta in pastas:
        for atual, _, arquivos in os.walk(os.path.join(raiz, pasta)):
            for a in arquivos:
                if a.endswith(".h"):
                    dono[a] = pasta
    erros = []
    donos = {t.lower(): p for t, p in DONOS.items()}
    vistas = set()
    for pasta in pastas:
        for atual, _, arquivos in os.walk(os.path.join(raiz, pasta)):
            for a in arquivos:
                if not a.endswith((".h", ".cpp")) or pasta == DONO_DO_ESQUEMA:
                    continue
                caminho = os.path.join(atual, a)
                with open(caminho, encoding="utf-8", errors="replace") as f:
                    texto = f.read()
                for tipo, tabela in escritas(texto):
                    relativo = os.path.relpath(caminho, raiz).replace(os.sep, "/")
                    if tipo == "grava" and (relativo, tabela) in PENDENTES:
                        vistas.add((relativo, tabela))
                        continue
                    if tipo == "esquema":
                        erros.append("%s: altera a tabela %s, que só %s/ (o esquema) cria ou altera"
                                     % (relativo, tabela, DONO_DO_ESQUEMA))
                    elif tabela.lower() not in donos:
                        erros.append("%s: grava a tabela %s, que não tem dono em DONOS (tools/camadas.py)"
                                     % (relativo, tabela))
                    elif pasta not in donos[tabela.lower()]:
                        erros.append("%s: grava a tabela %s, de %s"
                                     % (relativo, tabela, ", ".join(p + "/" for p in donos[tabela.lower()])
                                        or DONO_DO_ESQUEMA + "/ (só o esquema)"))
    for arquivo, tabela in sorted(PENDENTES):
        if (arquivo, tabela) in vistas:
            print("%s: grava a tabela %s, de %s (a mudar para lá)"
                  % (arquivo, tabela, ", ".join(p + "/" for p in DONOS[tabela])))
        else:
            erros.append("%s já não grava a tabela %s: tire-a de PENDENTES (tools/camadas.py)" % (arquivo, tabela))
    for pasta in PERMITIDAS:
        for atual, _, arquivos in os.walk(os.path.join(raiz, pasta)):
            for a in arquivos:
                if not a.endswith((".h", ".cpp")):
                    continue
                caminho = os.path.join(atual, a)
                with open(caminho, encoding="utf-8", errors="replace") as f:
                    texto = f.read()
                for nome in INCLUDE.findall(texto):
                    destino = dono.get(os.path.basename(nome))
                    if destino is None or destino == pasta:
                        continue
                    if destino not in PERMITIDAS[pasta]:
                        erros.append("%s: inclui %s (%s/), fora do que %s/ pode usar"
                                     % (os.path.relpath(caminho, raiz), nome, destino, pasta))
    for e in erros:
        print(e)
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
