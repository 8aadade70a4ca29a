#!/usr/bin/env bash
# scripts/links on a small fixture: links that hold (anchors from headings with code,
# accents, an apostrophe and a repeated heading; a link whose text spans two lines; an image)
# pass, links inside code and external ones are not followed, and a missing file, a missing
# anchor and a missing image are each reported with their line.
set -uo pipefail

links=$1
pasta=$(mktemp -d)
trap 'rm -rf "$pasta"' EXIT
mkdir "$pasta/docs"
touch "$pasta/docs/janela.png"
cat >"$pasta/docs/guia.md" <<'FIM'
# The guide's part

## Second

## Second

Back to [the top](../LEIA.md#título-com-código-e-ação).
FIM
cat >"$pasta/LEIA.md" <<'FIM'
# Título com `código` e ação

See [the guide](docs/guia.md#the-guides-part), [a part
that spans lines](docs/guia.md#second), [twice](docs/guia.md#second-1),
[here](#título-com-código-e-ação), ![the window](docs/janela.png), [a folder](docs).

    [in a code block](nowhere.md)

`[in a code span](nowhere.md)` and [external](https://example.invalid/nowhere.md)

```
[in a fence](nowhere.md)
```

[a missing file](docs/nada.md) and [a missing
anchor](docs/guia.md#third), ![a missing image](docs/janela-mac.png)
FIM

saida=$("$links" "$pasta/LEIA.md" "$pasta/docs/guia.md" 2>&1)
codigo=$?
esperado="LEIA.md:15: docs/nada.md: no such file or folder
LEIA.md:15: docs/guia.md#third: no heading of docs/guia.md gives the anchor 'third'
LEIA.md:16: docs/janela-mac.png: no such file or folder
3 broken of 10 relative links in 2 files"
# Files outside the repository are named whole.
saida=${saida//"$pasta/"/}
if [ "$codigo" -ne 1 ] || [ "$saida" != "$esperado" ]; then
  printf 'FAILED: exit %s, output:\n%s\nexpected exit 1, output:\n%s\n' "$codigo" "$saida" "$esperado"
  exit 1
fi
echo "the fixture's three broken links found, the rest passed"
