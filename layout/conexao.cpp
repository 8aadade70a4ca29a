/*
 * Hands the connection values read from the settings to the database connection, one setter for
 * each, without checking any of them here.
 */
#include "layout/conexao.h"

namespace ximbra::layout {

void DefineConexao(const config::ValoresConexao& valores, db::Conexao& conexao) {
  conexao.DefineBanco(valores.banco);
  conexao.DefineHost(valores.host);
  conexao.DefineSenha(valores.senha);
  conexao.DefineUsuario(valores.usuario);
  conexao.DefinePorta(valores.porta);
  conexao.DefineTls(valores.tls);
  conexao.DefineTlsCa(valores.tlsCa);
}

}  // namespace ximbra::layout
