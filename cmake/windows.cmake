# The Windows build (cmake/mingw-w64.cmake, preset "windows"): Connector/C has
# no CMake package, so it is found by its files; the tests run under Wine
# through scripts/wine-teste.
find_path(MARIADB_INCLUDE_DIR mysql.h PATH_SUFFIXES mariadb REQUIRED)
find_library(MARIADB_LIBRARY NAMES libmariadb mariadb PATH_SUFFIXES mariadb REQUIRED)
add_library(mariadb_cliente INTERFACE)
target_include_directories(mariadb_cliente INTERFACE ${MARIADB_INCLUDE_DIR})
target_link_libraries(mariadb_cliente INTERFACE ${MARIADB_LIBRARY})

# The folders Wine must find the DLLs in: Qt's, Connector/C's and the MinGW
# runtime's, for the test programs run from the build folder.
get_filename_component(_mariadb_dll_dir ${MARIADB_LIBRARY} DIRECTORY)
get_filename_component(_qt_bin_dir "${Qt6_DIR}/../../../bin" ABSOLUTE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE _winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_gcc_dll_dir ${_libstdcxx} DIRECTORY)
get_filename_component(_winpthread_dir ${_winpthread} DIRECTORY)
get_filename_component(_qt_plugins_dir "${_qt_bin_dir}/../plugins" ABSOLUTE)
set(XIMBRA_DLL_DIRS ${_qt_bin_dir} ${_mariadb_dll_dir} ${_gcc_dll_dir} ${_winpthread_dir})
list(JOIN XIMBRA_DLL_DIRS : _dlls)

set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/scripts/wine-teste --dlls=${_dlls} --plugins=${_qt_plugins_dir})

# The test lists are read when ctest runs, under Wine, not while building:
# the build needs no Wine prefix.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The executables' resources (pacote/windows/): the icon, the version
# information from the project's version and the manifest.
enable_language(RC)
foreach(_parte MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${_parte} STREQUAL "")
    set(XIMBRA_VERSAO_${_parte} 0)
  else()
    set(XIMBRA_VERSAO_${_parte} ${PROJECT_VERSION_${_parte}})
  endif()
endforeach()
# Four numbers, as the installer's version information takes them.
set(XIMBRA_VERSAO_WIN
    "${XIMBRA_VERSAO_MAJOR}.${XIMBRA_VERSAO_MINOR}.${XIMBRA_VERSAO_PATCH}.${XIMBRA_VERSAO_TWEAK}"
    CACHE INTERNAL "")
set(XIMBRA_MANIFESTO ${PROJECT_BINARY_DIR}/ximbra.manifest)
configure_file(${PROJECT_SOURCE_DIR}/pacote/windows/ximbra.manifest.in ${XIMBRA_MANIFESTO} @ONLY)

# Gives executable `target` its resources; `descricao` is its FileDescription.
function(ximbra_recursos_windows target descricao)
  set(XIMBRA_DESCRICAO "${descricao}")
  set(XIMBRA_ARQUIVO "${target}.exe")
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/pacote/windows/ximbra.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  set_source_files_properties(${_rc} PROPERTIES
    OBJECT_DEPENDS "${XIMBRA_ICONE_ICO};${XIMBRA_MANIFESTO}")
  add_dependencies(${target} icone)
endfunction()
