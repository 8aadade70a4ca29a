// The in-memory table of chosen company codes: one integer field
// "codempres", records appended and posted, only the newest one current.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ximbra::db {

class TabelaCodigos final {
 public:
  using Observador = std::function<void(std::optional<std::int32_t>)>;

  // Opening starts empty; closing discards every record.
  void Abre();
  void Fecha();
  bool Aberta() const { return aberta_; }

  // The operations below throw Erro(kDataSetFechado) when closed.
  // Appends a new record with an empty codempres and makes it current,
  // posting the record being edited first.
  void Adiciona();
  // Sets codempres of the current record (a record being appended, or the
  // current one, which is then being edited).
  void DefineCodEmpres(std::optional<std::int32_t> valor);
  // Posts the record being appended or edited.
  void Grava();

  std::optional<std::int32_t> CodEmpres() const;  // of the current record
  std::size_t Registros() const;                  // posted and pending
  bool EmEdicao() const { return edicao_; }

  // Called with the current record's codempres each time it may have changed.
  void DefineObservador(Observador observador) { observador_ = std::move(observador); }

 private:
  void VerificaAberta() const;
  void Avisa() const;

  bool aberta_ = false;
  bool edicao_ = false;
  std::vector<std::optional<std::int32_t>> registros_;
  Observador observador_;
};

}  // namespace ximbra::db
