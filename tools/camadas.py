#!/usr/bin/env python3
"""The layers of the program, checked on its includes.

Each library folder may include only its own headers and those of the layers below it:

    core                     nothing of the program
    modem, data              core
    ui (widgets shared)      core, data
    envio (sending, record)  core, data, modem
    features                 core, data, modem, ui, envio (never app/, never another feature)
    app (the shell)          everything

A feature reaches another only through a hook the shell sets (GanchosMembros,
GanchosMensagens). Usage: camadas.py [SOURCE_DIR]; prints every forbidden include and exits 1
when there is one.
"""
import os
import re
import sys

BASE = ["core"]
PERMITIDAS = {
    "core": [],
    "modem": BASE,
    "data": BASE,
    "ui": BASE + ["data"],
    "envio": BASE + ["data", "modem"],
}
FUNCIONALIDADES = ["messaging", "members", "email", "map", "users", "fila"]
for f in FUNCIONALIDADES:
    PERMITIDAS[f] = BASE + ["data", "modem", "ui", "envio"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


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
