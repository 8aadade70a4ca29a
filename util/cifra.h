// The scrambler of the database password kept in sistema_tovik.ini.
//
// Stored form: pairs of hexadecimal digits; the first pair is a random seed,
// each further pair one enciphered byte. Deciphering reproduces the reading
// rules of the tools that wrote existing files, quirks included, because those
// files must keep opening.
#pragma once

#include <string>
#include <string_view>

namespace ximbra {

// modo "E" enciphers texto under chave, "D" deciphers it; any other mode gives
// the empty text. chave must not be empty.
// Throws ErroConversao ("'$XY' is not a valid integer value") when deciphering
// meets a piece that is not hexadecimal, or the empty piece "$" of a text with
// fewer than three digits.
std::string CifraTexto(std::string_view modo, std::string_view texto, std::string_view chave);

}  // namespace ximbra
