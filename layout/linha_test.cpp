/*
 * Checks the report's layout code, from one amount field up to whole lines, totals, separators,
 * file names and the query text, mainly against literal results. Amounts enter as text and pass
 * through Decimal::Le, so a case covers the reading as well as the rounding. The functions under
 * test append to a string or add to a Total, so the checks start from an empty string and a zero
 * sum. The date checks move a clock by hand through the reference DataDoDia holds, with the time
 * zone set before the first date is asked for.
 */
#include "layout/linha.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "layout/gerador.h"
#include "layout/regional.h"
#include "testing/suporte.h"
#include "util/erros.h"

namespace ximbra::layout {
namespace {

// Starts from an empty string because AcrescentaValor appends: what comes back is the field alone.
std::string Valor(const char* texto) {
  std::string saida;
  AcrescentaValor(saida, Decimal::Le(texto));
  return saida;
}

// 1.005 and 0.285 tell decimal from binary rounding: the nearest doubles lie just below them, so
// times 100 they would round to 100 and 28 instead of 101 and 29. -0.004 is -0.4 hundredths, which
// rounds to zero and loses its sign. Ten digits is a least width, not a limit: larger amounts
// lengthen the field. A comma counts as the decimal mark, and text that is no number gives zero.
TEST(AcrescentaValorTest, RoundsTheDecimalValueHalvesAwayFromZero) {
  const std::pair<const char*, const char*> casos[] = {
      {"12.34", "0000001234"},
      {"0", "0000000000"},
      {"123456789.01", "12345678901"},
      {"-12.5", "-0000001250"},
      {"12.345", "0000001235"},
      {"1.005", "0000000101"},
      {"0.285", "0000000029"},
      {"0.125", "0000000013"},
      {"-0.125", "-0000000013"},
      {"0.1249", "0000000012"},
      {"99999999.995", "10000000000"},
      {"-0.004", "0000000000"},
      {"1e2", "0000010000"},
      {"12,34", "0000001234"},
      {"", "0000000000"},
      {"abc", "0000000000"},
      {"123456789012345678901234567890.5", "12345678901234567890123456789050"},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(Valor(texto), esperado) << texto;
}

// The "bytes kept" case writes "\xe9" and "12" as two literals because a hex escape takes in every
// hex digit after it. Its chapa loses the "9", and the three bytes left get six zeros to reach
// nine, so the width counts bytes.
TEST(AcrescentaLinhaTest, BuildsTheFieldsInOrder) {
  // Fields: employee number, date, entry number, "01", amount, "00".
  struct Caso {
    const char* nome;
    const char* chapa;
    const char* numlanc;
    const char* valor;
    std::string linha;
  } casos[] = {
      {"plain", "12345", "123456", "12.34",
       "000002345"
       "23122026"
       "123456"
       "01"
       "0000001234"
       "00\r\n"},
      {"letter dropped", "A0001", "123456", "0",
       "000000001"
       "23122026"
       "123456"
       "01"
       "0000000000"
       "00\r\n"},
      {"one character", "7", "123456", "1",
       "000000000"
       "23122026"
       "123456"
       "01"
       "0000000100"
       "00\r\n"},
      {"empty chapa", "", "123456", "1",
       "000000000"
       "23122026"
       "123456"
       "01"
       "0000000100"
       "00\r\n"},
      {"long chapa written whole", "X12345678901", "123456", "1",
       "12345678901"
       "23122026"
       "123456"
       "01"
       "0000000100"
       "00\r\n"},
      {"short entry number", "12345", "123", "1",
       "000002345"
       "23122026"
       "123"
       "01"
       "0000000100"
       "00\r\n"},
      {"long entry number cut", "12345", "12345678", "1",
       "000002345"
       "23122026"
       "123456"
       "01"
       "0000000100"
       "00\r\n"},
      {"negative amount", "12345", "123456", "-12.5",
       "000002345"
       "23122026"
       "123456"
       "01"
       "-0000001250"
       "00\r\n"},
      {"bytes kept", "9\xe7\xe3o",
       "\xe9"
       "12",
       "0",
       "000000\xe7\xe3o"
       "23122026"
       "\xe9"
       "12"
       "01"
       "0000000000"
       "00\r\n"},
  };
  for (const auto& c : casos) {
    std::string linha;
    AcrescentaLinha(linha, c.chapa, "23122026", c.numlanc, Decimal::Le(c.valor));
    EXPECT_EQ(linha, c.linha) << c.nome;
  }
}

// The row's work at once gives the line and the total that reading the
// amount first gives, and both are the written ones: where the one pass hands
// a row to the two-step path (a long chapa, an amount it does not read, or
// one of eleven digits or more), comparing the two paths alone proves nothing.
TEST(AcrescentaLinhaTest, TheRowAtOnceEqualsTheLineThenTheTotal) {
  // Inside this test the struct hides the function Valor above.
  struct Valor {
    const char* texto;
    const char* campo;   // the amount field
    // Rounded apart from the field, by another rule: 0.125 is 12.5 hundredths, 13 in the field,
    // but exactly 1250 here. -0.00015 leaves the field at zero and still takes 2 from the total.
    std::int64_t total;  // ten-thousandths
  } valores[] = {
      {"12.34", "0000001234", 123400},
      {"0", "0000000000", 0},
      {"-12.5", "-0000001250", -125000},
      {"1.005", "0000000101", 10050},
      {"0.125", "0000000013", 1250},
      {"-0.125", "-0000000013", -1250},
      {"-0.00015", "0000000000", -2},
      {"0.00005", "0000000000", 0},
      {"0.000051", "0000000000", 1},
      {"0.00015", "0000000000", 2},
      {"12,345", "0000001235", 123450},
      {"5.", "0000000500", 50000},
      {".5", "0000000050", 5000},
      {"-0", "0000000000", 0},
      {"-0.004", "0000000000", -40},
      {"99999999.995", "10000000000", 999999999950},
      {"99999999.994", "9999999999", 999999999940},
      {"123456789012345.5", "12345678901234550", 1234567890123455000},
      {"12345678901234.5", "1234567890123450", 123456789012345000},
      {"1e2", "0000010000", 1000000},
      {" 5", "0000000500", 50000},
      {"+3", "0000000300", 30000},
      {"", "0000000000", 0},
      {"abc", "0000000000", 0},
      {"1.2.3", "0000000000", 0},
      {"-99999999.99", "-9999999999", -999999999900},
      {"0.12349", "0000000012", 1235},
      {"0.12350", "0000000012", 1235},
      {"0.12351", "0000000012", 1235},
  };
  // The first character is dropped before the width is applied: ten characters fill the nine
  // exactly, and eleven leave ten digits, which go out uncut and make the line one longer.
  const std::pair<const char*, const char*> chapas[] = {
      {"12345", "000002345"},
      {"", "000000000"},
      {"1234567890", "234567890"},
      {"12345678901", "2345678901"},
  };
  for (const auto& [chapa, numero] : chapas) {
    for (const Valor& valor : valores) {
      const std::string esperada =
          std::string(numero) + "23122026" + "123456" + "01" + valor.campo + "00\r\n";
      std::string junta, separada;
      // New totals for each pair, so that valor.total is the effect of one row and no rounding
      // carries over from the row before.
      Total totalJunto, totalSeparado;
      // The entry number has seven characters, so both paths must also cut it to "123456".
      AcrescentaLinhaESoma(junta, chapa, "23122026", "1234567", valor.texto, totalJunto);
      AcrescentaLinha(separada, chapa, "23122026", "1234567", Decimal::Le(valor.texto));
      totalSeparado.Soma(Decimal::Le(valor.texto));
      EXPECT_EQ(junta, esperada) << chapa << " " << valor.texto;
      EXPECT_EQ(separada, esperada) << chapa << " " << valor.texto;
      EXPECT_EQ(totalJunto.DezMilesimos(), valor.total) << valor.texto;
      EXPECT_EQ(totalSeparado.DezMilesimos(), valor.total) << valor.texto;
    }
  }
}

// 9 + 8 + 6 + 2 + 10 + 2 = 37. The amount is the largest that still fits ten digits, 9999999999
// hundredths; one hundredth more would lengthen the line.
TEST(AcrescentaLinhaTest, UsualLinesAre37CharactersAndCrLf) {
  std::string linha;
  AcrescentaLinha(linha, "1234567890", "01012026", "654321", Decimal::Le("99999999.99"));
  EXPECT_EQ(linha.size(), 37u + 2u);
  EXPECT_TRUE(linha.ends_with("\r\n"));
}

// Adds in the order given, which can matter: the sum is rounded after each value. 0.0001 then
// 0.00005 gives 2, while the other way round the half is first rounded to 0 and the sum ends at 1.
std::int64_t Soma(std::initializer_list<const char*> valores) {
  Total total;
  for (const char* v : valores) total.Soma(Decimal::Le(v));
  return total.DezMilesimos();
}

TEST(TotalTest, KeepsExactTenThousandthsHalvesToEven) {
  EXPECT_EQ(Soma({"0.125", "0.125"}), 2500);
  EXPECT_EQ(Soma({"1.005", "0.285"}), 12900);
  EXPECT_EQ(Soma({"0.00005"}), 0);            // 0.5 to the even 0
  EXPECT_EQ(Soma({"0.00015"}), 2);            // 1.5 to the even 2
  EXPECT_EQ(Soma({"0.0001", "0.00005"}), 2);  // 1 + 0.5 = 1.5 to 2
  EXPECT_EQ(Soma({"0.000051"}), 1);           // above half
  EXPECT_EQ(Soma({"-0.00015"}), -2);
  EXPECT_EQ(Soma({"10", "-2.5"}), 75000);
  EXPECT_EQ(Soma({"abc", ""}), 0);
}

TEST(TotalTest, FailsPastSixtyFourBits) {
  Total total;
  // 9223372036854770000 ten-thousandths, only 5807 below the 64-bit maximum, so the 10000 that "1"
  // adds no longer fits.
  total.Soma(Decimal::Le("922337203685477"));
  EXPECT_THROW(total.Soma(Decimal::Le("1")), Erro);
  // Here the value alone is past 64 bits, with nothing in the sum yet.
  EXPECT_THROW(Soma({"99999999999999999999"}), Erro);
}

TEST(TotalTest, DisplaysTwoDecimalsWithTheLocaleSeparators) {
  const Separadores usual;
  const Separadores brasil{"/", ".", ","};
  EXPECT_EQ(FormataTotal(2500, brasil), "0,25");
  EXPECT_EQ(FormataTotal(0, usual), "0.00");
  EXPECT_EQ(FormataTotal(12345678912, brasil), "1.234.567,89");
  EXPECT_EQ(FormataTotal(12345678950, brasil), "1.234.567,90");  // half away from zero
  EXPECT_EQ(FormataTotal(-50, usual), "-0.01");
  // -0.0049 rounds to zero and is shown without a sign, while -50 just above is exactly half a
  // hundredth and goes away from zero.
  EXPECT_EQ(FormataTotal(-49, usual), "0.00");
  EXPECT_EQ(FormataTotal(1000000000, usual), "100,000.00");
  // The magnitude of INT64_MIN has no std::int64_t form, so a plain negation before formatting
  // would overflow.
  EXPECT_EQ(FormataTotal(INT64_MIN, usual), "-922,337,203,685,477.58");
  // A separator may take several bytes in UTF-8. 1.2345 has no thousands, so none is written.
  EXPECT_EQ(FormataTotal(12345, Separadores{"/", "\u202f", ","}), "1,23");
}

// For "C" and "POSIX" the name decides, whatever pattern and separators come with it. A pattern
// without a date separator, as in "xx" and "only marks", brings back all three usual ones, not
// just the "/".
TEST(SeparadoresTest, ComeFromTheLocaleOrTheUsualOnes) {
  struct Caso {
    const char* nome;
    const char* formato;
    const char* milhar;
    const char* decimal;
    Separadores esperado;
  } casos[] = {
      {"C", "d MMM yyyy", ",", ".", {"/", ",", "."}},
      {"POSIX", "dd/MM/yyyy", ".", ",", {"/", ",", "."}},
      {"pt_BR", "dd/MM/yyyy", ".", ",", {"/", ".", ","}},
      {"de_DE", "dd.MM.yy", ".", ",", {".", ".", ","}},
      {"sv_SE", "yyyy-MM-dd", "\u00a0", ",", {"-", "\u00a0", ","}},
      {"xx", "d MMM yyyy", ".", ",", {"/", ",", "."}},
      {"ar_SA", "d\u200f/M\u200f/yyyy", "\u066c", "\u066b", {"/", "\u066c", "\u066b"}},
      {"only marks", "d\u200fM\u200eyyyy", ".", ",", {"/", ",", "."}},
  };
  for (const auto& c : casos) {
    const Separadores s = SeparadoresDoLocale(c.nome, c.formato, c.milhar, c.decimal);
    EXPECT_EQ(s.data, c.esperado.data) << c.nome;
    EXPECT_EQ(s.milhar, c.esperado.milhar) << c.nome;
    EXPECT_EQ(s.decimal, c.esperado.decimal) << c.nome;
  }
}

// Qt's own locale data, which needs no locale installed on the system. Its
// Arabic date patterns carry a right-to-left mark before each "/".
TEST(SeparadoresTest, ComeFromQtsLocaleData) {
  const std::pair<const char*, const char*> casos[] = {
      {"ar_SA", "/"},
      {"de_DE", "."},
      {"pt_BR", "/"},
  };
  for (const auto& [nome, data] : casos) {
    EXPECT_EQ(SeparadoresDe(QLocale(QString::fromLatin1(nome))).data, data) << nome;
  }
}

class RelogioFixo final : public Relogio {
 public:
  std::time_t Agora() override { return agora; }
  // Set directly by the test between calls to move the time.
  std::time_t agora = 0;
};

TEST(DataDoDiaTest, FollowsTheLocalDateAcrossMidnight) {
  // Brasília time: UTC-3, without daylight saving since 2019.
  teste::DefineFusoHorario("BRT3");
  RelogioFixo relogio;
  // The cached day starts out empty, [1, 0), so the first Hoje() has to convert whatever the clock
  // says.
  DataDoDia data(relogio);
  relogio.agora = 1766545199;  // 2025-12-23 23:59:59 -03
  EXPECT_EQ(data.Hoje(), "23122025");
  relogio.agora += 1;
  EXPECT_EQ(data.Hoje(), "24122025");
  // This falls before the start of the cached day, so checking only its end would keep the 24th.
  relogio.agora -= 2;  // a clock set back
  EXPECT_EQ(data.Hoje(), "23122025");
  // Midnight UTC of 1 January 1970 is 21:00 of the day before at UTC-3, a local day that begins at
  // a negative time.
  relogio.agora = 0;
  EXPECT_EQ(data.Hoje(), "31121969");
}

TEST(RelogioSistemaTest, IsTheCalendarTimeOfTheCLibrary) {
  RelogioSistema relogio;
  // The C library is read before and after, so the tested clock has to fall between the two
  // however long the calls take.
  const std::time_t antes = std::time(nullptr);
  const std::time_t agora = relogio.Agora();
  const std::time_t depois = std::time(nullptr);
  // time() may truncate where the clock rounds: one second either way.
  EXPECT_GE(agora, antes - 1);
  EXPECT_LE(agora, depois + 1);
}

// Quotes go wherever they stand, and ".txt" is added unless the name already ends in it. The case
// counts, so "saida.TXT" gets a second ending, and so does the dot, so "txt" becomes "txt.txt".
TEST(NomeFinalTest, RemovesQuotesAndAddsTxt) {
  const std::pair<const char*, const char*> casos[] = {
      {"C:\\dados\\saida", "C:\\dados\\saida.txt"},
      {"C:\\dados\\saida.TXT", "C:\\dados\\saida.TXT.txt"},
      {"\"/tmp/meu arquivo.txt\"", "/tmp/meu arquivo.txt"},
      {"a", "a.txt"},
      {"saida.txt", "saida.txt"},
      {"txt", "txt.txt"},
      {"a\"b\"c", "abc.txt"},
  };
  for (const auto& [caixa, nome] : casos) EXPECT_EQ(NomeFinal(caixa), nome) << caixa;
  EXPECT_FALSE(VerificaTXT("txt"));
  EXPECT_FALSE(VerificaTXT("a.Txt"));
  EXPECT_TRUE(VerificaTXT(".txt"));
}

TEST(LinhasConsultaTest, AreTheEightLinesOfTheReport) {
  const std::vector<std::string> esperadas = {
      " Select clientes.chapa, receber.datahora, receber.numlanc, Sum(receber.valortotal) as "
      "valortotalx ",
      " from receber ",
      " left join clientes on (clientes.clientes_id = receber.clientes_id) ",
      " where receber.amort < 100 ",
      " and receber.datahora between \"2005/07/15 00:00:00\" and \"1899/12/30 23:59:59\" ",
      " and receber.apagado <> \"S\" and receber.quantidade > 0",
      " and clientes.empresa_id = 12",
      " group by receber.datahora, receber.numlanc, clientes.chapa",
  };
  // An empty Data{} is written as 1899/12/30. The spaces at the ends of the lines are part of what
  // is compared.
  EXPECT_EQ(LinhasConsulta("12", Data{2005, 7, 15}, Data{}, "/"), esperadas);
  // The year is zero-filled to four digits, and the last argument separates the date's parts but
  // not the time's.
  const auto outras = LinhasConsulta("", Data{999, 1, 2}, Data{2026, 12, 31}, "-");
  EXPECT_EQ(outras[4],
            " and receber.datahora between \"0999-01-02 00:00:00\" and \"2026-12-31 23:59:59\" ");
  EXPECT_EQ(outras[6], " and clientes.empresa_id = ");
}

}  // namespace
}  // namespace ximbra::layout
