# One wrapper per kind of target, so every module and test gets the same defaults.

set(KESTRUNE_COMMON_DEFINITIONS
  QT_NO_CAST_TO_ASCII
  QT_RESTRICTED_CAST_FROM_ASCII
  QT_NO_JAVA_STYLE_ITERATORS
  QT_USE_QSTRINGBUILDER
)

function(kestrune_apply_defaults target)
  target_compile_definitions(${target} PRIVATE ${KESTRUNE_COMMON_DEFINITIONS})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# kestrune_add_module(name SOURCES ... [DEPENDS ...] [PUBLIC_DEPENDS ...])
# Builds the static library kestrune_<name> from src/<name>; its headers are included as
# "<name>/<file>.h" from the src/ root.
function(kestrune_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PUBLIC_DEPENDS" ${ARGN})
  string(REPLACE "/" "_" target_suffix "${name}")
  set(target kestrune_${target_suffix})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPENDS} PRIVATE ${ARG_DEPENDS})
  kestrune_apply_defaults(${target})
endfunction()

# kestrune_add_test(name SOURCES ... [DEPENDS ...] [GUI] [LABELS ...])
# A GoogleTest binary whose main() makes a QCoreApplication (QApplication with GUI) and gives
# the process a temporary HOME and data root. LABELS are ctest labels of every test in it.
function(kestrune_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE kestrune_testsupport_gui)
  else()
    target_link_libraries(${name} PRIVATE kestrune_testsupport)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KESTRUNE_TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  kestrune_apply_defaults(${name})
  set(labels)
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${labels})
endfunction()

# kestrune_add_benchmark(name SOURCES ... [DEPENDS ...])
function(kestrune_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
  kestrune_apply_defaults(${name})
endfunction()
