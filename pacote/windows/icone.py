#!/usr/bin/python3
"""Packs square PNG images into one Windows icon file (.ico).

    icone.py SAIDA.ico IMAGEM.png...

Each image goes in as it is, PNG-compressed, which Windows reads at every size
since Vista; the sizes come from the images' own headers.
"""
import struct
import sys


def lado(png: bytes, nome: str) -> int:
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        sys.exit(f"icone.py: {nome} is not a PNG image")
    largura, altura = struct.unpack(">II", png[16:24])
    if largura != altura or not 1 <= largura <= 256:
        sys.exit(f"icone.py: {nome} is {largura}x{altura}; an icon image is square, at most 256")
    return largura


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit("usage: icone.py SAIDA.ico IMAGEM.png...")
    imagens = []
    for nome in sys.argv[2:]:
        with open(nome, "rb") as f:
            png = f.read()
        imagens.append((lado(png, nome), png))
    imagens.sort(key=lambda i: i[0])
    # ICONDIR, then one ICONDIRENTRY per image, then the images.
    cabecalho = struct.pack("<HHH", 0, 1, len(imagens))
    entradas = b""
    dados = b""
    deslocamento = 6 + 16 * len(imagens)
    for tamanho, png in imagens:
        medida = tamanho % 256  # 0 stands for 256
        entradas += struct.pack("<BBBBHHII", medida, medida, 0, 0, 1, 32, len(png),
                                deslocamento + len(dados))
        dados += png
    with open(sys.argv[1], "wb") as f:
        f.write(cabecalho + entradas + dados)


if __name__ == "__main__":
    main()
