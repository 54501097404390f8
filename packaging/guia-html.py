#!/usr/bin/python3
"""Turns the operator's guide (Markdown pages and their pictures) into HTML pages.

    guia-html.py GUIDE_DIR OUT_DIR

Every GUIDE_DIR/*.md becomes OUT_DIR/*.html (README.md becomes index.html), links between
pages point at the HTML pages, and GUIDE_DIR/capturas/*.png are copied beside them.
"""
import html
import pathlib
import re
import shutil
import sys

import markdown

MODELO = """<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<title>{titulo} - Guia do Varuno</title>
<style>
body {{ font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }}
img {{ max-width: 100%; border: 1px solid #ccc; }}
table {{ border-collapse: collapse; }}
td, th {{ border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; }}
</style>
</head>
<body>
{corpo}
</body>
</html>
"""


def nome_html(pagina: str) -> str:
    return "index.html" if pagina == "README.md" else pagina[:-3] + ".html"


def main() -> int:
    guia, saida = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    (saida / "capturas").mkdir(parents=True, exist_ok=True)
    for pagina in sorted(guia.glob("*.md")):
        texto = pagina.read_text(encoding="utf-8")
        texto = re.sub(r"\]\(([a-z0-9-]+\.md)\)", lambda m: "](" + nome_html(m.group(1)) + ")", texto)
        titulo = next((l[2:].strip() for l in texto.splitlines() if l.startswith("# ")), pagina.stem)
        corpo = markdown.markdown(texto, extensions=["tables"])
        (saida / nome_html(pagina.name)).write_text(
            MODELO.format(titulo=html.escape(titulo), corpo=corpo), encoding="utf-8")
    for imagem in sorted((guia / "capturas").glob("*.png")):
        shutil.copyfile(imagem, saida / "capturas" / imagem.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
