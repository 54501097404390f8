"""Stand-in map services for the route window, for the tests and for running without the web.

    /usr/bin/python3 tools/servicos/mapa.py [PORT]

Listens on 127.0.0.1 (PORT 0 or none: a free port) and prints the port. It answers:
  /search?q=ADDRESS&format=jsonv2&limit=1      geocoding as Nominatim does: the known addresses
      below, an address holding "desconhecido" finds nothing, any other gets a point near
      Teresina derived from its text (always the same point for the same text);
  /route/v1/driving/LON,LAT;LON,LAT?...         a route as OSRM does: 12345.6 m, a line
      through the two points;
  any path ending in .png                       one plain 256x256 tile;
  /pedidos                                      the requests since the last /pedidos (path and
      User-Agent), JSON.
Every answer allows any origin (CORS).

Settings for the program (varuno.conf or VARUNO_MAPA_* variables):
  Mapa/Azulejos=http://127.0.0.1:PORT/azulejos/{z}/{x}/{y}.png
  Mapa/Geocodificacao=http://127.0.0.1:PORT/search
  Mapa/Rotas=http://127.0.0.1:PORT/route/v1/driving
"""
import hashlib
import http.server
import json
import re
import struct
import sys
import urllib.parse
import zlib

DISTANCIA_METROS = 12345.6

CONHECIDOS = {
    "avenida frei serafim , 2280 , teresina , pi": (-5.0892, -42.8019),
    "rua das flores , 12 , teresina , pi": (-5.0610, -42.7905),
    "praca da bandeira , 1 , teresina , pi": (-5.0876, -42.8137),
}


def normalizar(texto):
    return re.sub(r"\s+", " ", texto.strip().lower())


def ponto_de(texto):
    resumo = hashlib.sha256(texto.encode("utf-8")).digest()
    a, b = struct.unpack(">HH", resumo[:4])
    return (-5.09 + (a / 65535.0 - 0.5) * 0.2, -42.80 + (b / 65535.0 - 0.5) * 0.2)


def azulejo():
    largura = altura = 256
    linha = b"\x00" + bytes((236, 232, 224)) * largura
    dados = zlib.compress(linha * altura)

    def pedaco(tipo, conteudo):
        corpo = tipo + conteudo
        return struct.pack(">I", len(conteudo)) + corpo + struct.pack(">I", zlib.crc32(corpo) & 0xFFFFFFFF)

    cabecalho = struct.pack(">IIBBBBB", largura, altura, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + pedaco(b"IHDR", cabecalho) + pedaco(b"IDAT", dados) + pedaco(b"IEND", b"")


AZULEJO = azulejo()
PEDIDOS = []


class Servicos(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def responder(self, codigo, tipo, corpo):
        self.send_response(codigo)
        self.send_header("Content-Type", tipo)
        self.send_header("Content-Length", str(len(corpo)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(corpo)

    def json(self, codigo, objeto):
        self.responder(codigo, "application/json; charset=utf-8", json.dumps(objeto).encode("utf-8"))

    def do_OPTIONS(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.end_headers()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/pedidos":
            PEDIDOS.append({"caminho": self.path, "agente": self.headers.get("User-Agent", "")})
        if url.path == "/pedidos":
            lidos = PEDIDOS[:]
            del PEDIDOS[:len(lidos)]
            self.json(200, lidos)
        elif url.path == "/search":
            self.geocodificar(urllib.parse.parse_qs(url.query).get("q", [""])[0])
        elif url.path.startswith("/route/v1/"):
            self.rota(url.path.rsplit("/", 1)[-1])
        elif url.path.endswith(".png"):
            self.responder(200, "image/png", AZULEJO)
        else:
            self.json(404, {"erro": "não existe"})

    def geocodificar(self, endereco):
        chave = normalizar(endereco)
        if not chave or "desconhecido" in chave:
            self.json(200, [])
            return
        lat, lon = CONHECIDOS.get(chave) or ponto_de(chave)
        self.json(200, [{"lat": "%.7f" % lat, "lon": "%.7f" % lon, "display_name": endereco}])

    def rota(self, pontos):
        try:
            (lon1, lat1), (lon2, lat2) = [tuple(float(v) for v in p.split(",")) for p in pontos.split(";")]
        except ValueError:
            self.json(400, {"code": "InvalidQuery", "message": "coordenadas inválidas"})
            return
        linha = [[lon1, lat1], [(lon1 + lon2) / 2, lat1], [(lon1 + lon2) / 2, lat2], [lon2, lat2]]
        self.json(200, {
            "code": "Ok",
            "routes": [{"distance": DISTANCIA_METROS, "duration": 900.0,
                        "geometry": {"type": "LineString", "coordinates": linha}}],
            "waypoints": [{"location": [lon1, lat1]}, {"location": [lon2, lat2]}],
        })


def main():
    porta = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", porta), Servicos)
    print(servidor.server_address[1], flush=True)
    try:
        servidor.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
