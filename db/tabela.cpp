/*
 * Keeps the codes in a list whose last element is the current record, with flags for open and
 * editing. Changes to the current value reach the observer through Avisa(); closing clears the
 * list without a notice.
 */
#include "db/tabela.h"

#include "util/erros.h"

namespace ximbra::db {

void TabelaCodigos::Abre() {
  if (aberta_) return;
  aberta_ = true;
  Avisa();
}

void TabelaCodigos::Fecha() {
  aberta_ = false;
  edicao_ = false;
  registros_.clear();
}

void TabelaCodigos::VerificaAberta() const {
  if (!aberta_) throw Erro(kDataSetFechado);
}

void TabelaCodigos::Adiciona() {
  VerificaAberta();
  Grava();
  registros_.emplace_back();
  edicao_ = true;
  Avisa();
}

void TabelaCodigos::DefineCodEmpres(std::optional<std::int32_t> valor) {
  VerificaAberta();
  if (registros_.empty()) registros_.emplace_back();
  edicao_ = true;
  // Setting an equal value still starts editing but gives no notice, so an observer that writes
  // the value back does not call itself endlessly.
  if (registros_.back() == valor) return;
  registros_.back() = valor;
  Avisa();
}

void TabelaCodigos::Grava() {
  VerificaAberta();
  edicao_ = false;
}

std::optional<std::int32_t> TabelaCodigos::CodEmpres() const {
  VerificaAberta();
  return registros_.empty() ? std::nullopt : registros_.back();
}

std::size_t TabelaCodigos::Registros() const { return registros_.size(); }

void TabelaCodigos::Avisa() const {
  if (observador_) observador_(registros_.empty() ? std::nullopt : registros_.back());
}

}  // namespace ximbra::db
