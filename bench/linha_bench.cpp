// The per-row work of the layout writer, without the database: read the amount
// as Decimal, append the line, add the amount to the total, ask for today's
// date; the buffer is handed over (here: cleared) every 64 KiB as the writer
// does. Items per second are lines per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/linha.h"
#include "util/decimal.h"

namespace {

using ximbra::Decimal;
using ximbra::layout::AcrescentaLinha;
using ximbra::layout::AcrescentaLinhaESoma;
using ximbra::layout::DataDoDia;
using ximbra::layout::RelogioSistema;
using ximbra::layout::Total;

constexpr std::size_t kBloco = 1 << 16;

// Row texts as the server sends them: chapa "1xxxxx", numlanc six digits, the
// sum of DECIMAL(15,4) amounts with four decimals ("1234.5600"), and some
// two-decimal ones. A power of two of them, cycled through.
struct Linhas {
  std::vector<std::string> chapa, numlanc, valor;
};

const Linhas& Dados() {
  static const Linhas linhas = [] {
    Linhas l;
    constexpr std::uint32_t kQuantas = 4096;
    std::uint32_t x = 12345;
    auto proximo = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (std::uint32_t i = 0; i < kQuantas; ++i) {
      l.chapa.push_back(std::to_string(100000 + proximo() % 20000));
      l.numlanc.push_back(std::to_string(100000 + proximo() % 900000));
      const std::uint32_t centavos = 500 + proximo() % 500000;  // 5.00 to 5004.99
      std::string v = std::to_string(centavos / 100) + ".";
      v += static_cast<char>('0' + centavos / 10 % 10);
      v += static_cast<char>('0' + centavos % 10);
      if (i % 4 != 0) v += "00";  // SUM over DECIMAL(15,4)
      l.valor.push_back(std::move(v));
    }
    return l;
  }();
  return linhas;
}

// What GerarLayOut does per row: the amount read once, the line, the total.
void BM_Linha(benchmark::State& state) {
  const Linhas& l = Dados();
  const std::size_t mascara = l.chapa.size() - 1;
  RelogioSistema relogio;
  DataDoDia data(relogio);
  Total total;
  std::string bloco;
  bloco.reserve(kBloco + 256);
  std::size_t i = 0;
  for (auto _ : state) {
    AcrescentaLinhaESoma(bloco, l.chapa[i], data.Hoje(), l.numlanc[i], l.valor[i], total);
    if (bloco.size() >= kBloco) {
      benchmark::DoNotOptimize(bloco.data());
      benchmark::ClobberMemory();
      bloco.clear();
    }
    i = (i + 1) & mascara;
  }
  benchmark::DoNotOptimize(total.DezMilesimos());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Linha);

// The parts alone, to see which one costs.
void BM_DecimalLe(benchmark::State& state) {
  const Linhas& l = Dados();
  const std::size_t mascara = l.valor.size() - 1;
  std::size_t i = 0;
  for (auto _ : state) {
    Decimal v = Decimal::Le(l.valor[i]);
    benchmark::DoNotOptimize(v);
    i = (i + 1) & mascara;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecimalLe);

void BM_AcrescentaLinha(benchmark::State& state) {
  const Linhas& l = Dados();
  const std::size_t mascara = l.valor.size() - 1;
  std::vector<Decimal> valores;
  for (const auto& v : l.valor) valores.push_back(Decimal::Le(v));
  const std::string_view data = "23122026";
  std::string bloco;
  bloco.reserve(kBloco + 256);
  std::size_t i = 0;
  for (auto _ : state) {
    AcrescentaLinha(bloco, l.chapa[i], data, l.numlanc[i], valores[i]);
    if (bloco.size() >= kBloco) {
      benchmark::DoNotOptimize(bloco.data());
      benchmark::ClobberMemory();
      bloco.clear();
    }
    i = (i + 1) & mascara;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AcrescentaLinha);

void BM_TotalSoma(benchmark::State& state) {
  const Linhas& l = Dados();
  const std::size_t mascara = l.valor.size() - 1;
  std::vector<Decimal> valores;
  for (const auto& v : l.valor) valores.push_back(Decimal::Le(v));
  Total total;
  std::size_t i = 0;
  for (auto _ : state) {
    total.Soma(valores[i]);
    i = (i + 1) & mascara;
  }
  benchmark::DoNotOptimize(total.DezMilesimos());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TotalSoma);

void BM_DataDoDia(benchmark::State& state) {
  RelogioSistema relogio;
  DataDoDia data(relogio);
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.Hoje().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DataDoDia);

}  // namespace

BENCHMARK_MAIN();
