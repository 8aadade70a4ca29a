/*
 * Builds the fixed-layout text lines of the generated file, keeps the running total of their
 * amounts and formats that total for display. Each row's amount text is tried first by a one-pass
 * reader that works in whole ten-thousandths; what it refuses goes through Decimal, which handles
 * longer or unusual amounts. Both ways add to the total before appending the line, so an overflow
 * throws with no line added for that row. Lines round each amount to hundredths with halves away
 * from zero, while the total keeps ten-thousandths and rounds halves to even. The date text is
 * cached and converted again only when the clock leaves the cached day.
 */
#include "layout/linha.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "platform/plataforma.h"
#include "util/erros.h"

namespace ximbra::layout {
namespace {

void DoisDigitos(char* destino, int valor) {
  destino[0] = static_cast<char>('0' + valor / 10 % 10);
  destino[1] = static_cast<char>('0' + valor % 10);
}

using Resto = Total::Resto;

// Tells how the fraction 0.digitos compares with one half. The first digit settles it unless it is
// 5; then a second digit means more than half, since with no trailing zeros some later digit is
// not zero.
Resto RestoDe(std::string_view digitos) {
  // digitos has no trailing zeros (Decimal strips them).
  if (digitos.empty()) return Resto::kNada;
  if (digitos[0] < '5') return Resto::kMenosDeMeio;
  if (digitos[0] > '5' || digitos.size() > 1) return Resto::kMaisDeMeio;
  return Resto::kMeio;
}

[[noreturn]] void Estouro() { throw Erro("Floating point overflow"); }

}  // namespace

std::time_t RelogioSistema::Agora() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// The returned view points into texto_, so a later call that crosses midnight changes what it
// shows.
std::string_view DataDoDia::Hoje() {
  const std::time_t agora = relogio_.Agora();
  if (agora < inicio_ || agora >= fim_) {
    const std::tm tm = plataforma::HoraLocal(agora);
    DoisDigitos(texto_, tm.tm_mday);
    DoisDigitos(texto_ + 2, tm.tm_mon + 1);
    const int ano = (tm.tm_year + 1900) % 10000;
    DoisDigitos(texto_ + 4, ano / 100);
    DoisDigitos(texto_ + 6, ano % 100);
    // The day's bounds come from mktime rather than from adding 86400 seconds, because a day with
    // a clock change is shorter or longer. A tm_isdst of -1 makes mktime work out which offset
    // holds at each midnight.
    std::tm dia = tm;
    dia.tm_hour = dia.tm_min = dia.tm_sec = 0;
    dia.tm_isdst = -1;
    inicio_ = std::mktime(&dia);
    dia = tm;
    // mktime normalizes a day past the month's end, so the 32nd of December becomes the 1st of
    // January.
    dia.tm_mday += 1;
    dia.tm_hour = dia.tm_min = dia.tm_sec = 0;
    dia.tm_isdst = -1;
    fim_ = std::mktime(&dia);
    if (inicio_ == -1 || fim_ == -1 || agora < inicio_ || agora >= fim_) {
      // With inicio_ above fim_ no time passes as inside the range, so the text is never reused on
      // bounds that failed.
      inicio_ = 1;  // cannot tell the day's bounds: convert again next time
      fim_ = 0;
    }
  }
  return {texto_, sizeof texto_};
}

namespace {

constexpr char kPares[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The amount in hundredths, rounded halves away from zero, when it has at
// most 18 digits; false otherwise.
bool Centesimos(const Decimal& valor, std::uint64_t& centesimos) {
  const std::string_view inteiro = valor.Inteiro();
  const std::string_view fracao = valor.Fracao();
  // 16 integer digits and two decimals stay below 10^18, which leaves room for the rounding step
  // in 64 bits.
  if (inteiro.size() > 16) return false;
  std::uint64_t c = 0;
  for (char d : inteiro) c = c * 10 + static_cast<unsigned>(d - '0');
  const unsigned f0 = fracao.size() > 0 ? static_cast<unsigned>(fracao[0] - '0') : 0;
  const unsigned f1 = fracao.size() > 1 ? static_cast<unsigned>(fracao[1] - '0') : 0;
  c = c * 100 + f0 * 10 + f1;
  // The third decimal alone decides: 0.125 gives 12 and then 13, and digits after it cannot change
  // the outcome.
  if (fracao.size() > 2 && fracao[2] >= '5') ++c;
  centesimos = c;
  return true;
}

// Writes v below 10^10 as exactly 10 digits.
void DezDigitos(char* p, std::uint64_t v) {
  // Fills from the right, two digits at a time: 1234 puts 34 at 8, 12 at 6 and 00 in the other
  // pairs.
  for (int i = 8; i >= 0; i -= 2) {
    std::memcpy(p + i, kPares + 2 * (v % 100), 2);
    v /= 100;
  }
}

}  // namespace

namespace {

// The usual line in one piece: chapa (without its first character) of at
// most 9, the 8-character date, numlanc of at most 6, an amount below 10^10
// hundredths.
void LinhaCurta(std::string& saida, std::string_view chapa, std::string_view data,
                std::string_view numlanc, bool negativo, std::uint64_t centesimos) {
  // Exactly the longest line: 9 + 8 + 6 + 2 + 1 for the sign + 10 + 4. Callers must keep to the
  // limits above, as nothing here checks them.
  char linha[40];
  char* p = linha;
  std::memcpy(p, "000000000", 9);
  // Right-aligned over the zeros: "2345" becomes "000002345".
  for (std::size_t i = 0; i < chapa.size(); ++i) p[9 - chapa.size() + i] = chapa[i];
  p += 9;
  std::memcpy(p, data.data(), 8);
  p += 8;
  // Not padded: a numlanc shorter than 6 makes the whole line shorter.
  for (std::size_t i = 0; i < numlanc.size(); ++i) p[i] = numlanc[i];
  p += numlanc.size();
  std::memcpy(p, "01", 2);
  p += 2;
  if (negativo) *p++ = '-';
  DezDigitos(p, centesimos);
  p += 10;
  std::memcpy(p, "00\r\n", 4);
  p += 4;
  saida.append(linha, static_cast<std::size_t>(p - linha));
}

// The usual amount text, "[-]digits[(.|,)digits]" with at most 14 integer
// digits, read in one pass: its magnitude in whole ten-thousandths and how
// the digits past them compare with half of one. False for anything else.
bool LeValorCurto(std::string_view texto, bool& negativo, std::int64_t& q, Resto& resto) {
  const char* p = texto.data();
  const char* const fim = p + texto.size();
  negativo = p != fim && *p == '-';
  if (negativo) ++p;
  std::int64_t inteiro = 0;
  const char* const iniInt = p;
  // The cast to unsigned turns characters below '0' into large numbers, so one comparison rejects
  // everything that is not a digit.
  for (; p != fim && static_cast<unsigned>(*p - '0') < 10; ++p) {
    if (p - iniInt == 14) return false;  // longer amounts take the general way
    inteiro = inteiro * 10 + (*p - '0');
  }
  const auto digitosInt = p - iniInt;
  std::int64_t fracao = 0;
  std::size_t digitosFrac = 0;
  resto = Resto::kNada;
  if (p != fim && (*p == '.' || *p == ',')) {
    ++p;
    for (; p != fim && static_cast<unsigned>(*p - '0') < 10; ++p, ++digitosFrac) {
      const int d = *p - '0';
      if (digitosFrac < 4) {
        fracao = fracao * 10 + d;
      } else if (digitosFrac == 4) {
        resto = d == 0   ? Resto::kNada
                : d < 5  ? Resto::kMenosDeMeio
                : d == 5 ? Resto::kMeio
                         : Resto::kMaisDeMeio;
      } else if (d != 0) {
        // A nonzero digit past the fifth decimal tips an exact case: 0.123401 goes from nothing to
        // less than half, 0.123451 from half to more than half.
        if (resto == Resto::kNada) resto = Resto::kMenosDeMeio;
        if (resto == Resto::kMeio) resto = Resto::kMaisDeMeio;
      }
    }
  }
  // Leftover characters or no digit at all refuse the text; "5." and ".5" are both accepted.
  if (p != fim || (digitosInt == 0 && digitosFrac == 0)) return false;
  // Scales short fractions to four decimals: 1.5 has fracao 5, which becomes 5000, and q is 15000.
  for (std::size_t i = digitosFrac; i < 4; ++i) fracao *= 10;
  q = inteiro * 10000 + fracao;
  if (q == 0 && resto == Resto::kNada) negativo = false;  // "-0" is zero
  return true;
}

}  // namespace

void AcrescentaValor(std::string& saida, const Decimal& valor) {
  std::uint64_t c = 0;
  if (Centesimos(valor, c)) {
    // The sign follows the rounded amount, so -0.004 is written as zero without a minus. The minus
    // comes on top of the ten digits.
    if (c != 0 && valor.Negativo()) saida += '-';
    if (c < 10000000000u) {
      char p[10];
      DezDigitos(p, c);
      saida.append(p, sizeof p);
    } else {
      saida += std::to_string(c);
    }
    return;
  }
  const std::string_view inteiro = valor.Inteiro();
  const std::string_view fracao = valor.Fracao();
  // One leading slot for the carry, the integer digits, two decimals.
  const std::size_t n = inteiro.size() + 3;
  char pilha[64];
  std::string monte;
  char* d = pilha;
  if (n > sizeof pilha) {
    monte.resize(n);
    d = monte.data();
  }
  d[0] = '0';
  std::memcpy(d + 1, inteiro.data(), inteiro.size());
  d[n - 2] = fracao.size() > 0 ? fracao[0] : '0';
  d[n - 1] = fracao.size() > 1 ? fracao[1] : '0';
  if (fracao.size() > 2 && fracao[2] >= '5') {  // halves away from zero
    std::size_t i = n;
    // The carry runs left through the nines and stops at the latest in the leading slot, which
    // holds '0': 17 nines followed by .995 become a 1 and 19 zeros.
    while (i-- > 0) {
      if (d[i] == '9') {
        d[i] = '0';
      } else {
        ++d[i];
        break;
      }
    }
  }
  std::size_t inicio = 0;
  while (inicio < n && d[inicio] == '0') ++inicio;
  const std::size_t tamanho = n - inicio;
  if (tamanho > 0 && valor.Negativo()) saida += '-';
  if (tamanho < 10) saida.append(10 - tamanho, '0');
  saida.append(d + inicio, tamanho);
}

void AcrescentaLinha(std::string& saida, std::string_view chapa, std::string_view data,
                     std::string_view numlanc, const Decimal& valor) {
  if (!chapa.empty()) chapa.remove_prefix(1);
  numlanc = numlanc.substr(0, 6);
  std::uint64_t c = 0;
  // LinhaCurta copies exactly 8 date bytes and writes exactly 10 amount digits, so any other date
  // length or a larger amount must go the general way. Centesimos has to run before c is compared.
  if (chapa.size() > 9 || data.size() != 8 || !Centesimos(valor, c) || c >= 10000000000u) {
    // The general way, for long texts and amounts.
    if (chapa.size() < 9) saida.append(9 - chapa.size(), '0');
    saida += chapa;
    saida += data;
    saida += numlanc;
    saida += "01";
    AcrescentaValor(saida, valor);
    saida += "00\r\n";
    return;
  }
  LinhaCurta(saida, chapa, data, numlanc, c != 0 && valor.Negativo(), c);
}

void Total::Soma(const Decimal& valor) {
  const std::string_view inteiro = valor.Inteiro();
  const std::string_view fracao = valor.Fracao();
  // The whole ten-thousandths of the value's magnitude.
  std::int64_t q = 0;
  if (inteiro.size() <= 14) {
    // At most 18 digits: below 10^18, no overflow possible.
    for (char c : inteiro) q = q * 10 + (c - '0');
    for (std::size_t i = 0; i < 4; ++i) q = q * 10 + (i < fracao.size() ? fracao[i] - '0' : 0);
  } else {
    // Longer integers may still fit, up to 922337203685477.5807, so each step is checked instead
    // of refusing by length.
    auto acrescenta = [&q](char c) {
      if (__builtin_mul_overflow(q, 10, &q) || __builtin_add_overflow(q, c - '0', &q)) Estouro();
    };
    for (char c : inteiro) acrescenta(c);
    for (std::size_t i = 0; i < 4; ++i) acrescenta(i < fracao.size() ? fracao[i] : '0');
  }
  Soma(valor.Negativo(), q, RestoDe(fracao.size() > 4 ? fracao.substr(4) : std::string_view()));
}

// Rounds after every amount, so the order of the amounts can matter: 0.00005 added to 0 stays 0,
// but added to 0.0001 gives 0.0002. dezMilesimos_ is assigned only after both overflow checks, so
// a throw leaves the total as it was.
void Total::Soma(bool negativo, std::int64_t q, Resto resto) {
  std::int64_t soma = 0;
  if (negativo ? __builtin_sub_overflow(dezMilesimos_, q, &soma)
               : __builtin_add_overflow(dezMilesimos_, q, &soma)) {
    Estouro();
  }
  // soma plus (or minus) the rest, brought to the nearest whole, halves to even.
  const bool sobe = resto == Resto::kMaisDeMeio || (resto == Resto::kMeio && soma % 2 != 0);
  if (sobe && (negativo ? __builtin_sub_overflow(soma, 1, &soma)
                        : __builtin_add_overflow(soma, 1, &soma))) {
    Estouro();
  }
  dezMilesimos_ = soma;
}

void AcrescentaLinhaESoma(std::string& saida, std::string_view chapa, std::string_view data,
                          std::string_view numlanc, std::string_view valor, Total& total) {
  bool negativo = false;
  std::int64_t q = 0;
  Resto resto = Resto::kNada;
  // substr(1) on an empty view would throw, so an empty chapa is passed on as it is.
  std::string_view curta = chapa.empty() ? chapa : chapa.substr(1);
  if (curta.size() <= 9 && data.size() == 8 && LeValorCurto(valor, negativo, q, resto)) {
    // Halves away from zero: the third and fourth decimals decide.
    const auto centesimos = static_cast<std::uint64_t>(q / 100 + (q % 100 >= 50 ? 1 : 0));
    // Checked before the total is touched: a larger amount falls through to the Decimal way, which
    // adds it itself, and would otherwise count twice.
    if (centesimos < 10000000000u) {
      total.Soma(negativo, q, resto);
      LinhaCurta(saida, curta, data, numlanc.substr(0, 6), negativo && centesimos != 0, centesimos);
      return;
    }
  }
  const Decimal d = Decimal::Le(valor);
  total.Soma(d);
  AcrescentaLinha(saida, chapa, data, numlanc, d);
}

std::string FormataTotal(std::int64_t dezMilesimos, const Separadores& separadores) {
  const bool negativo = dezMilesimos < 0;
  // Negated as unsigned because the lowest int64 has no positive counterpart.
  const std::uint64_t modulo = negativo ? 0 - static_cast<std::uint64_t>(dezMilesimos)
                                        : static_cast<std::uint64_t>(dezMilesimos);
  // 137200 ten-thousandths give 1372 hundredths, shown as 13 and 72 around the decimal separator.
  const std::uint64_t centesimos = modulo / 100 + (modulo % 100 >= 50 ? 1 : 0);
  const std::string inteiro = std::to_string(centesimos / 100);
  std::string texto;
  if (negativo && centesimos != 0) texto += '-';
  for (std::size_t i = 0; i < inteiro.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three: 1234567 is
    // split before the 2 and before the 5.
    if (i > 0 && (inteiro.size() - i) % 3 == 0) texto += separadores.milhar;
    texto += inteiro[i];
  }
  texto += separadores.decimal;
  const auto fracao = static_cast<int>(centesimos % 100);
  texto += static_cast<char>('0' + fracao / 10);
  texto += static_cast<char>('0' + fracao % 10);
  return texto;
}

}  // namespace ximbra::layout
