// The POSIX platform file (util/plataforma_posix.cpp): errno codes and their texts.
#include <gtest/gtest.h>

#include <cerrno>

#include "util/erros.h"
#include "util/plataforma.h"

namespace ximbra {
namespace {

TEST(ErroDoSistema, GivesTheRunTimeTexts) {
  EXPECT_STREQ(ErroDoSistema(EACCES).what(), "File access denied");
  EXPECT_STREQ(ErroDoSistema(EROFS).what(), "File access denied");
  EXPECT_STREQ(ErroDoSistema(ENOSPC).what(), "I/O error 28");
  EXPECT_STREQ(ErroDoSistema(ENOENT).what(), "I/O error 2");
  EXPECT_TRUE(plataforma::Inexistente(ENOENT));
  EXPECT_FALSE(plataforma::Inexistente(EACCES));
}

}  // namespace
}  // namespace ximbra
