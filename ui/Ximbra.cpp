// Ximbra: the payroll layout file from the receivables of one company and
// period, as a small window.
#include "platform/plataforma.h"
#include "ui/UGeraLayOut.h"
#include "ui/aplicacao.h"

int main(int argc, char** argv) {
  ximbra::plataforma::ProtegeDescritoresPadrao();
  ximbra::plataforma::ProtegeCargaDeBibliotecas();
  ximbra::ui::Aplicacao aplicacao(argc, argv);
  ximbra::ui::TFZunde FZunde;
  FZunde.show();
  return aplicacao.exec();
}
