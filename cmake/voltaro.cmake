# Helpers that keep each area's CMakeLists.txt to a line or two.

# voltaro_add_library(<name> DIR <dir> [DEPS <targets>...])
# A static library of every .cpp/.h under <dir> (recursively).
function(voltaro_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# voltaro_add_test(<name> DIR <dir> [DEPS <targets>...] [SHARDS <n>])
# One GoogleTest executable of every .cpp under tests/<dir>, registered with CTest. SHARDS splits a
# long executable into n CTest entries (GoogleTest's own sharding), so that `ctest -j` spreads it
# over the cores and each part keeps the time-out well clear of a busy machine.
function(voltaro_add_test name)
  cmake_parse_arguments(ARG "" "DIR;SHARDS" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE voltaro_test_main ${ARG_DEPS})
  set(env "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${env}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}_shard${i} COMMAND ${name})
    set_tests_properties(${name}_shard${i} PROPERTIES TIMEOUT 600
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
