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

# The checking build: every target of the project with AddressSanitizer and
# UndefinedBehaviorSanitizer; undefined behaviour stops the program like a memory fault, so
# a test that meets it fails. With clang the code also carries the coverage hooks that the
# fuzz targets need (tests/fuzz); they cost little when no fuzzer is linked.
set(VARUNO_FUZZ OFF)
if(VARUNO_SANITIZERS)
  set(varuno_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
  target_compile_options(varuno_common INTERFACE ${varuno_sanitizers})
  target_link_options(varuno_common INTERFACE ${varuno_sanitizers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(varuno_common INTERFACE -fsanitize=fuzzer-no-link)
    set(VARUNO_FUZZ ON)
  endif()
endif()

# varuno_library(NAME SOURCES... LINKS ...): a static library of one folder.
function(varuno_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC varuno_common ${ARG_LINKS})
endfunction()
