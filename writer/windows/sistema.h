// Inside writer, Windows only: what the file writer (writer/windows/sistema.cpp)
// decides from a file's marks, apart so that the cases Wine cannot make (an
// encrypted or a compressed file) are tested.
#pragma once

#include <optional>

namespace ximbra::escrita {

// The marks (GetFileAttributes) that a file replacing one with `alvo` gets:
// its hidden, system and not-indexed marks, and the archive mark, which says
// that the content is new. Nothing when replacing would lose what the file
// has, its EFS encryption or NTFS compression: it is rewritten in place.
std::optional<unsigned long> MarcasDoSubstituto(unsigned long alvo);

}  // namespace ximbra::escrita
