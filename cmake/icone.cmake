# The tool's icon, rendered from its one drawing (pacote/ximbra.svg) with
# rsvg-convert while building: PNGs at the usual sizes, for the window's icon
# (a resource of the ui library), the Debian package's icon theme and, on
# Windows, the executables' .ico (pacote/windows/icone.py packs them).
#
#   XIMBRA_ICONE_LADOS  the sizes, in pixels
#   XIMBRA_ICONE_PNG    one PNG per size, in that order
#   XIMBRA_ICONE_ICO    the .ico (Windows only)
#   target icone        builds them
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(XIMBRA_ICONE_LADOS 16 22 24 32 48 64 128 256)
set(_svg ${PROJECT_SOURCE_DIR}/pacote/ximbra.svg)
set(XIMBRA_ICONE_PNG)
foreach(_lado IN LISTS XIMBRA_ICONE_LADOS)
  set(_png ${PROJECT_BINARY_DIR}/icone/${_lado}x${_lado}/ximbra.png)
  add_custom_command(
    OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icone/${_lado}x${_lado}
    COMMAND ${RSVG_CONVERT} --width=${_lado} --height=${_lado} --output=${_png} ${_svg}
    DEPENDS ${_svg}
    COMMENT "Icon at ${_lado}x${_lado}")
  list(APPEND XIMBRA_ICONE_PNG ${_png})
endforeach()
set(_produtos ${XIMBRA_ICONE_PNG})

if(WIN32)
  # Debian's python3 (the one python3-pefile belongs to, for the tests too).
  find_program(XIMBRA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(XIMBRA_ICONE_ICO ${PROJECT_BINARY_DIR}/icone/ximbra.ico)
  # 22 px is no Windows size: the .ico takes the others.
  set(_do_ico ${XIMBRA_ICONE_PNG})
  list(FILTER _do_ico EXCLUDE REGEX "/22x22/")
  add_custom_command(
    OUTPUT ${XIMBRA_ICONE_ICO}
    COMMAND ${XIMBRA_PYTHON3} ${PROJECT_SOURCE_DIR}/pacote/windows/icone.py ${XIMBRA_ICONE_ICO}
            ${_do_ico}
    DEPENDS ${_do_ico} ${PROJECT_SOURCE_DIR}/pacote/windows/icone.py
    COMMENT "Icon for Windows (ximbra.ico)")
  list(APPEND _produtos ${XIMBRA_ICONE_ICO})
endif()
add_custom_target(icone ALL DEPENDS ${_produtos})
