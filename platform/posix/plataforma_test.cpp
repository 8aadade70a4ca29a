// The POSIX platform file (platform/posix/plataforma.cpp): errno codes and their texts.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/plataforma.h"
#include "util/erros.h"

namespace ximbra::plataforma {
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
}  // namespace ximbra::plataforma
