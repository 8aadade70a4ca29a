#!/usr/bin/python3
"""The Windows executables as Explorer and the loader read them, with Debian's
python3-pefile: the subsystem (a window program opens no console), the version
information, the manifest and the icon.

    recursos_test.py VERSION ICO EXE SUBSYSTEM DESCRIPTION [EXE SUBSYSTEM DESCRIPTION]...
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_E_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
falhas = []


def confere(condicao, texto):
    if not condicao:
        falhas.append(texto)


def recursos(pe, tipo):
    """{id or name: bytes} of the resources of one type."""
    saida = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return saida
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != tipo:
            continue
        for r in t.directory.entries:
            chave = str(r.name) if r.name is not None else r.id
            for lingua in r.directory.entries:
                d = lingua.data.struct
                saida[chave] = pe.get_data(d.OffsetToData, d.Size)
    return saida


def versao_fixa(texto):
    partes = [int(p) for p in texto.split(".")] + [0, 0, 0]
    return (partes[0] << 16 | partes[1], partes[2] << 16 | partes[3])


def confere_versao(nome, pe, versao, descricao):
    textos = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for tabela in info.StringTable:
                textos.update({k.decode(): v.decode() for k, v in tabela.entries.items()})
    esperados = {"ProductName": "Ximbra", "FileDescription": descricao,
                 "FileVersion": versao, "ProductVersion": versao}
    for chave, valor in esperados.items():
        confere(textos.get(chave) == valor, f"{nome}: {chave} is {textos.get(chave)!r}, not {valor!r}")
    fixa = getattr(pe, "VS_FIXEDFILEINFO", [None])[0]
    confere(fixa is not None and (fixa.FileVersionMS, fixa.FileVersionLS) == versao_fixa(versao),
            f"{nome}: the numeric file version is not {versao}")


def confere_manifesto(nome, pe):
    manifestos = recursos(pe, RT_MANIFEST)
    confere(list(manifestos) == [1], f"{nome}: manifests {list(manifestos)}, not the one of id 1")
    if 1 not in manifestos:
        return
    raiz = ET.fromstring(manifestos[1])
    por_nome = {}
    for elemento in raiz.iter():
        por_nome.setdefault(elemento.tag.split("}")[-1], []).append(elemento)
    nivel = [e.get("level") for e in por_nome.get("requestedExecutionLevel", [])]
    confere(nivel == ["asInvoker"], f"{nome}: requestedExecutionLevel {nivel}")
    sistemas = [e.get("Id") for e in por_nome.get("supportedOS", [])]
    confere(WINDOWS_10_E_11 in sistemas, f"{nome}: supportedOS {sistemas} lacks Windows 10 and 11")
    longos = [e.text for e in por_nome.get("longPathAware", [])]
    confere(longos == ["true"], f"{nome}: longPathAware {longos}")
    dpi = [e.text for e in por_nome.get("dpiAwareness", [])]
    confere(dpi == ["PerMonitorV2"], f"{nome}: dpiAwareness {dpi}")
    confere("activeCodePage" not in por_nome,
            f"{nome}: an activeCodePage would take the texts out of the ANSI code page")


def confere_icone(nome, pe, ico):
    grupos = recursos(pe, RT_GROUP_ICON)
    confere(list(grupos)[:1] == ["IDI_ICON1"], f"{nome}: icon groups {list(grupos)}")
    if "IDI_ICON1" not in grupos:
        return
    grupo = grupos["IDI_ICON1"]
    _, _, n = struct.unpack_from("<HHH", grupo)
    imagens = recursos(pe, RT_ICON)
    lados = []
    for i in range(n):
        largura, _, _, _, _, _, _, ident = struct.unpack_from("<BBBBHHIH", grupo, 6 + 14 * i)
        lados.append(largura or 256)
        confere(imagens.get(ident, b"")[:8] == b"\x89PNG\r\n\x1a\n",
                f"{nome}: icon image {ident} is not the PNG of the .ico")
    confere(sorted(lados) == [16, 24, 32, 48, 64, 128, 256], f"{nome}: icon sizes {sorted(lados)}")
    # The images are the .ico's, byte for byte.
    with open(ico, "rb") as f:
        dados = f.read()
    _, _, m = struct.unpack_from("<HHH", dados)
    do_ico = set()
    for i in range(m):
        tamanho, inicio = struct.unpack_from("<II", dados, 6 + 16 * i + 8)
        do_ico.add(dados[inicio:inicio + tamanho])
    confere(do_ico == set(imagens.values()), f"{nome}: the icon images are not those of {ico}")


def main():
    if len(sys.argv) < 6 or (len(sys.argv) - 3) % 3:
        sys.exit(__doc__)
    versao, ico = sys.argv[1], sys.argv[2]
    for i in range(3, len(sys.argv), 3):
        caminho, subsistema, descricao = sys.argv[i:i + 3]
        nome = caminho.rsplit("/", 1)[-1]
        pe = pefile.PE(caminho)
        confere(pe.OPTIONAL_HEADER.Subsystem == int(subsistema),
                f"{nome}: subsystem {pe.OPTIONAL_HEADER.Subsystem}, not {subsistema}"
                " (2: a window program, 3: a console one)")
        confere_versao(nome, pe, versao, descricao)
        confere_manifesto(nome, pe)
        confere_icone(nome, pe, ico)
    for f in falhas:
        print("FAIL:", f)
    if falhas:
        sys.exit(1)
    print("subsystem, version information, manifest and icon as they should be")


if __name__ == "__main__":
    main()
