// One line of the layout file.
//
// The input gives, in order: the lengths of chapa and numlanc (one byte
// each), their bytes, the 8 bytes of the date, and the text of the amount.
// The line is appended after some existing output, which must stay.
//
// Properties: the fields stand where they should, byte for byte; the amount
// field is digits, a "-" before them for a negative amount that is not zero
// in hundredths, at least 10 digits without needless zeros, and is the amount
// times 100 rounded halves away from zero; the line ends in "00\r\n".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/verifica.h"
#include "layout/linha.h"
#include "util/decimal.h"
#include "util/erros.h"

namespace {

using ximbra::Decimal;
using ximbra::fuzz::Visivel;

// The amount in hundredths, as decimal digits without leading zeros ("0" for
// zero), from the reader's digits: cut after two decimals, then one more when
// the rest is half a hundredth or more.
std::string Centesimos(const Decimal& valor) {
  std::string digitos(valor.Inteiro());
  const std::string_view fracao = valor.Fracao();
  for (std::size_t i = 0; i < 2; ++i) digitos += i < fracao.size() ? fracao[i] : '0';
  if (fracao.size() > 2 && fracao[2] >= '5') {
    std::size_t i = digitos.size();
    for (;;) {
      if (i == 0) {
        digitos.insert(digitos.begin(), '1');
        break;
      }
      --i;
      if (digitos[i] != '9') {
        ++digitos[i];
        break;
      }
      digitos[i] = '0';
    }
  }
  const std::size_t inicio = digitos.find_first_not_of('0');
  return inicio == std::string::npos ? "0" : digitos.substr(inicio);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  auto toma = [&entrada](std::size_t n) {
    const std::string_view parte = entrada.substr(0, std::min(n, entrada.size()));
    entrada.remove_prefix(parte.size());
    return parte;
  };
  const std::string_view tamanhos = toma(2);
  const std::size_t tamChapa = tamanhos.size() > 0 ? static_cast<unsigned char>(tamanhos[0]) : 0;
  const std::size_t tamNumlanc = tamanhos.size() > 1 ? static_cast<unsigned char>(tamanhos[1]) : 0;
  const std::string_view chapa = toma(tamChapa);
  const std::string_view numlanc = toma(tamNumlanc);
  std::string data(toma(8));
  data.resize(8, '0');
  const std::string textoValor(entrada);  // the amount's own copy, which it may refer to
  const Decimal valor = Decimal::Le(textoValor);

  const std::string anterior = "linha anterior\r\n";
  std::string saida = anterior;
  ximbra::layout::AcrescentaLinha(saida, chapa, data, numlanc, valor);

  const std::string contexto =
      "chapa " + Visivel(chapa) + ", numlanc " + Visivel(numlanc) + ", data " + Visivel(data) +
      ", valor " + Visivel(textoValor) + " gave " +
      Visivel(saida.substr(std::min(saida.size(), anterior.size()))) + ": ";
  VERIFICA(saida.starts_with(anterior), contexto + "the earlier output changed");
  const std::string_view linha = std::string_view(saida).substr(anterior.size());
  VERIFICA(linha.ends_with("00\r\n"), contexto + "does not end in \"00\\r\\n\"");

  // Employee number: chapa without its first character, zeros before it up
  // to 9 characters.
  const std::string_view numero = chapa.empty() ? chapa : chapa.substr(1);
  const std::size_t tamFuncionario = std::max<std::size_t>(9, numero.size());
  std::size_t pos = 0;
  const std::size_t fixos = tamFuncionario + 8 + std::min<std::size_t>(6, numlanc.size()) + 2;
  VERIFICA(linha.size() >= fixos + 10 + 4, contexto + "line too short");
  const std::string_view funcionario = linha.substr(pos, tamFuncionario);
  VERIFICA(funcionario.ends_with(numero) &&
               funcionario.substr(0, tamFuncionario - numero.size()).find_first_not_of('0') ==
                   std::string_view::npos,
           contexto + "employee field " + Visivel(funcionario));
  pos += tamFuncionario;
  VERIFICA(linha.substr(pos, 8) == data, contexto + "date not at " + std::to_string(pos));
  pos += 8;
  const std::string_view lancamento = numlanc.substr(0, 6);
  VERIFICA(linha.substr(pos, lancamento.size()) == lancamento, contexto + "entry field");
  pos += lancamento.size();
  VERIFICA(linha.substr(pos, 2) == "01", contexto + "no \"01\" after the entry field");
  pos += 2;

  // The amount field.
  const std::string_view campo = linha.substr(pos, linha.size() - pos - 4);
  VERIFICA(pos + campo.size() + 4 == linha.size(), contexto + "line length");
  const bool menos = campo.starts_with('-');
  const std::string_view digitos = campo.substr(menos ? 1 : 0);
  VERIFICA(
      digitos.size() >= 10 && digitos.find_first_not_of("0123456789") == std::string_view::npos,
      contexto + "amount field " + Visivel(campo));
  VERIFICA(digitos.size() == 10 || digitos.front() != '0',
           contexto + "amount field longer than 10 digits with a leading zero");
  const std::string centesimos = Centesimos(valor);
  const bool negativo = valor.Negativo() && centesimos != "0";
  VERIFICA(menos == negativo, contexto + "sign of the amount field");
  std::string esperado = centesimos;
  if (esperado.size() < 10) esperado.insert(0, 10 - esperado.size(), '0');
  VERIFICA(digitos == esperado, contexto + "amount field " + Visivel(campo) + ", expected " +
                                    Visivel(esperado) + " from " + (valor.Negativo() ? "-" : "") +
                                    std::string(valor.Inteiro()) + "." +
                                    std::string(valor.Fracao()));
  // The writer's one-pass path gives the same line and the same total.
  {
    std::string junta = anterior;
    ximbra::layout::Total totalJunto, totalSeparado;
    bool estourou = false;
    try {
      totalSeparado.Soma(valor);
    } catch (const ximbra::Erro&) {
      estourou = true;
    }
    if (!estourou) {
      ximbra::layout::AcrescentaLinhaESoma(junta, chapa, data, numlanc, textoValor, totalJunto);
      VERIFICA(junta == saida, contexto + "the one-pass path wrote " + Visivel(junta));
      VERIFICA(totalJunto.DezMilesimos() == totalSeparado.DezMilesimos(),
               contexto + "the one-pass path summed another total");
    }
  }
  return 0;
}
