# Checks the manual page against the usage that `ximbra-cli --help` prints:
# each option of the usage has an entry of its own in the page (a tagged
# paragraph, .TP, whose tag begins with the option), and the page names no
# option that the usage lacks.
#
#   cmake -DCLI=PROGRAM -DMANUAL=cli/ximbra-cli.1.in -P cli/confere_manual.cmake
execute_process(COMMAND "${CLI}" --help OUTPUT_VARIABLE uso RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CLI} --help ended with ${rc}")
endif()
set(opcao "--[a-z][a-z-]*")
string(REGEX MATCHALL "${opcao}" do_uso "${uso}")
list(REMOVE_DUPLICATES do_uso)

file(READ "${MANUAL}" pagina)
# The page writes each hyphen of an option as roff's minus sign, \-.
string(REPLACE "\\-" "-" pagina "${pagina}")
string(REGEX MATCHALL "\n\\.TP\n\\.B[IR]? +${opcao}" entradas "${pagina}")
set(com_entrada "")
foreach(entrada IN LISTS entradas)
  string(REGEX MATCH "${opcao}" nome "${entrada}")
  list(APPEND com_entrada "${nome}")
endforeach()
string(REGEX MATCHALL "${opcao}" citadas "${pagina}")
list(REMOVE_DUPLICATES citadas)

set(sem_entrada ${do_uso})
list(REMOVE_ITEM sem_entrada ${com_entrada})
set(fora_do_uso ${citadas})
list(REMOVE_ITEM fora_do_uso ${do_uso})
if(sem_entrada OR fora_do_uso OR NOT do_uso)
  list(JOIN sem_entrada " " sem_entrada)
  list(JOIN fora_do_uso " " fora_do_uso)
  message(FATAL_ERROR
    "${MANUAL} and --help disagree:\n"
    "  in --help without an entry in the page: ${sem_entrada}\n"
    "  named in the page, not in --help: ${fora_do_uso}\n"
    "--help printed:\n${uso}")
endif()
list(JOIN do_uso " " do_uso)
message(STATUS "The page has an entry for each option of --help: ${do_uso}")
