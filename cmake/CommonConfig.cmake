# One interface target that carries the compiler settings of every target of the project.
add_library(varuno_common INTERFACE)
target_compile_features(varuno_common INTERFACE cxx_std_20)
target_compile_options(varuno_common INTERFACE -Wall -Wextra -Wpedantic)
if(VARUNO_WERROR)
  target_compile_options(varuno_common INTERFACE -Werror)
endif()
target_compile_definitions(varuno_common INTERFACE
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)

# varuno_library(NAME SOURCES... LINKS ...): a static library of one folder.
function(varuno_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC varuno_common ${ARG_LINKS})
endfunction()
