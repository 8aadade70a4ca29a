#!/usr/bin/python3
"""The notices of the Windows deliverables (AVISOS.txt): what the DLLs beside
the programs are, under which licences, with every licence text, and where
their sources are (the Debian source packages the build used).

    avisos.py SAIDA RECEITA FONTES_QT FONTES_MARIADB

RECEITA is the library cache's "receita" (scripts/windows-bibliotecas): the
source packages and the compiler packages, by name and version. FONTES_QT
and FONTES_MARIADB are the folders of the two source packages; the licence
texts come from their original tarballs, the MinGW runtime's from the
compiler packages' copyright files, the GPL and the LGPL from Debian's
common-licenses.
"""
import json
import re
import subprocess
import sys
import tarfile
from pathlib import Path

# The components of Qt's attribution files that are built into the DLLs the
# deliverables carry (Qt6Core, Qt6Gui, Qt6Widgets, the windows platform and
# the style plugin). Left out: forkfd (Unix only), pixman (ARM NEON only),
# libjpeg (only in the qjpeg plugin, which is not shipped), the macOS event
# dispatcher, and everything of the modules that are not built (network,
# D-Bus, OpenGL, Vulkan, testlib) or of other platforms.
QT_COMPONENTES = [
    "zlib", "libpng", "freetype", "freetype-zlib", "freetype-bdf", "freetype-pcf",
    "harfbuzz-ng", "pcre2", "pcre2-sljit", "doubleconversion", "md4c", "tinycbor",
    "easing", "blake2", "md4", "md5", "rfc6234", "sha1", "sha3_endian", "sha3_keccak",
    "siphash", "unicode-character-database", "unicode-cldr", "grayraster",
    "smooth-scaling-algorithm", "xserverhelper", "aglfn", "icc-sRGB-color-profile",
    "webgradients",
]
COMUNS = Path("/usr/share/common-licenses")
COPYRIGHT_GCC = Path("/usr/share/doc/gcc-mingw-w64-base/copyright")
COPYRIGHT_MINGW = Path("/usr/share/doc/mingw-w64-x86-64-dev/copyright")
REGUA = "=" * 78


def fonte_de(pacote):
    """The Debian source package of an installed binary package, and its version."""
    saida = subprocess.run(["dpkg-query", "-W", "-f=${source:Package} ${source:Version}", pacote],
                           check=True, capture_output=True, text=True).stdout
    return saida.strip()


def arquivos_do_tar(tarball, padrao):
    """{path: text} of the members whose path matches padrao."""
    textos = {}
    with tarfile.open(tarball) as tar:
        for membro in tar:
            if membro.isfile() and re.search(padrao, membro.name):
                textos[membro.name] = tar.extractfile(membro).read().decode("utf-8", "replace")
    return textos


def secao(titulo, corpo):
    return f"{REGUA}\n{titulo}\n{REGUA}\n\n{corpo.strip()}\n\n"


def componentes_qt(tarball):
    textos = arquivos_do_tar(tarball, r"/(src|util)/.*(qt_attribution\.json|LICEN[CS]E|COPYING|"
                                      r"_LICENSE|LICENSE\.|COPYING|CC0_LICENSE)[^/]*$")
    por_id = {}
    for caminho, texto in textos.items():
        if not caminho.endswith("qt_attribution.json"):
            continue
        dados = json.loads(texto, strict=False)
        for entrada in dados if isinstance(dados, list) else [dados]:
            por_id[entrada.get("Id")] = (caminho.rsplit("/", 1)[0], entrada)
    faltam = [c for c in QT_COMPONENTES if c not in por_id]
    if faltam:
        sys.exit(f"avisos.py: Qt's attribution files lack {faltam}")
    corpo = ""
    for ident in QT_COMPONENTES:
        pasta, e = por_id[ident]
        licenca = ""
        arquivos = e.get("LicenseFile") or ""
        for nome in (arquivos if isinstance(arquivos, list) else [arquivos]):
            if not nome:
                continue
            caminho = str(Path(pasta, nome))
            caminho = re.sub(r"[^/]+/\.\./", "", caminho)
            while "/../" in caminho:
                caminho = re.sub(r"[^/]+/\.\./", "", caminho)
            if caminho not in textos:
                sys.exit(f"avisos.py: {caminho} (the licence of {ident}) is not in {tarball}")
            licenca += textos[caminho].strip() + "\n\n"
        if not licenca:
            licenca = e.get("License", "") + "\n"
        cabeca = f"{e.get('Name')}"
        if e.get("Version"):
            cabeca += f" {e.get('Version')}"
        corpo += (f"--- {cabeca} ({e.get('QtUsage', '').strip()})\n"
                  f"Licença: {e.get('License')} ({e.get('LicenseId')})\n"
                  f"{e.get('Copyright', '').strip()}\n\n{licenca}")
    return corpo


def excecao_gcc():
    texto = COPYRIGHT_GCC.read_text()
    inicio = texto.index("GCC RUNTIME LIBRARY EXCEPTION")
    fim = texto.index("requirements of the license of GCC.", inicio) + len(
        "requirements of the license of GCC.")
    return texto[inicio:fim]


def winpthreads():
    """The paragraphs of mingw-w64's copyright file about winpthreads (not its
    tests), and the stand-alone licence paragraphs they name."""
    paragrafos = COPYRIGHT_MINGW.read_text().split("\n\n")
    escolhidos, licencas = [], set()
    for p in paragrafos:
        arquivos = re.search(r"^Files:(.*(?:\n[ \t].*)*)", p, re.M)
        if arquivos and "winpthreads" in arquivos.group(1) and "tests_pthread" not in arquivos.group(1):
            escolhidos.append(p.strip())
            licencas.add(re.search(r"^License: *(\S+)", p, re.M).group(1))
    for p in paragrafos:
        cabeca = re.match(r"License: *(\S+)\s*$", p.strip().split("\n")[0])
        if cabeca and cabeca.group(1) in licencas and not p.startswith("Files:"):
            escolhidos.append(p.strip())
    return "\n\n".join(escolhidos)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    saida, receita, fontes_qt, fontes_mariadb = sys.argv[1:]
    versoes = {}
    for linha in Path(receita).read_text().splitlines():
        partes = linha.split()
        if len(partes) >= 2:
            versoes[partes[0]] = partes[1]
    qt_tar = next(Path(fontes_qt).glob("qt6-base_*.orig.tar.xz"))
    mariadb_tar = next(Path(fontes_mariadb).glob("mariadb_*.orig.tar.gz"))
    conector = arquivos_do_tar(mariadb_tar, r"/libmariadb/(COPYING\.LIB|external/zlib/LICENSE)$")
    lgpl21 = next(t for c, t in conector.items() if c.endswith("COPYING.LIB"))
    zlib_conector = next(t for c, t in conector.items() if c.endswith("zlib/LICENSE"))
    gcc = fonte_de("g++-mingw-w64-x86-64-posix")
    mingw = fonte_de("mingw-w64-x86-64-dev")

    texto = (
        "Avisos dos componentes de terceiros do Ximbra para Windows\r\n\r\n"
        "As DLLs ao lado dos programas são de outros projetos, cada um com a sua licença,\n"
        "reproduzida abaixo. O Ximbra mesmo está em LICENSE.\n\n"
        "  Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll,\n"
        "  styles\\qwindowsvistastyle.dll   Qt 6 (qtbase): LGPL-3.0, com os componentes\n"
        "                                 de terceiros que ela traz (seção 5)\n"
        "  libmariadb.dll                 MariaDB Connector/C: LGPL-2.1, com a sua cópia\n"
        "                                 do zlib\n"
        "  libstdc++-6.dll, libgcc_s_seh-1.dll\n"
        "                                 bibliotecas de execução do GCC: GPL-3.0 com a\n"
        "                                 GCC Runtime Library Exception 3.1\n"
        "  libwinpthread-1.dll            winpthreads do MinGW-w64: MIT (expat) e BSD\n\n"
        "Fontes: todas foram compiladas dos pacotes-fonte do Debian 12 abaixo, que o\n"
        "arquivo do Debian (https://deb.debian.org/debian, e debian-security) serve com\n"
        "apt-get source PACOTE=VERSÃO, ou em https://sources.debian.org/src/PACOTE/VERSÃO/:\n\n"
        + "".join(f"  {pacote:<34}{para}\n" for pacote, para in [
            (f"qt6-base {versoes['qt6-base']}", "Qt (com as correções de segurança do Debian)"),
            (f"mariadb {versoes['mariadb']}", "Connector/C (a pasta libmariadb)"),
            (gcc, "libstdc++-6.dll e libgcc_s_seh-1.dll"),
            (mingw, "libwinpthread-1.dll")]) + "\n"
    )
    texto += secao("1. GNU Lesser General Public License, version 3 (Qt)",
                   (COMUNS / "LGPL-3").read_text())
    texto += secao("2. GNU General Public License, version 3 (a LGPL-3.0 a completa; libstdc++, libgcc)",
                   (COMUNS / "GPL-3").read_text())
    texto += secao("3. GCC Runtime Library Exception, version 3.1 (libstdc++, libgcc)", excecao_gcc())
    texto += secao("4. GNU Lesser General Public License, version 2.1 (MariaDB Connector/C)", lgpl21)
    texto += secao("5. Componentes de terceiros dentro das DLLs do Qt, como os seus arquivos de "
                   "atribuição os listam", componentes_qt(qt_tar))
    texto += secao("6. zlib, dentro de libmariadb.dll", zlib_conector)
    texto += secao("7. winpthreads (libwinpthread-1.dll), do arquivo de copyright do Debian", winpthreads())
    # UTF-8 with its mark and CRLF, as Notepad reads it.
    texto = texto.replace("\r\n", "\n").replace("\n", "\r\n")
    Path(saida).write_bytes(b"\xef\xbb\xbf" + texto.encode("utf-8"))


if __name__ == "__main__":
    main()
