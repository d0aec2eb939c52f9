# Every bench/bench_<name>.cpp is one Google Benchmark executable in build/bench/.
# Benchmarks are figures for the issue notes, never run by the test command.
file(GLOB TOV_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/bench_*.cpp)
foreach(bench_source IN LISTS TOV_BENCH_SOURCES)
  get_filename_component(bench_target ${bench_source} NAME_WE)
  add_executable(${bench_target} EXCLUDE_FROM_ALL ${bench_source})
  target_link_libraries(${bench_target} PRIVATE tovcore benchmark::benchmark Qt6::Test)
  # The tests' stand-ins for a desktop (an X display, an accessibility bus, a hook client) serve here too.
  target_include_directories(${bench_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${bench_target} PRIVATE
    TOV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TOV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set_target_properties(${bench_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  list(APPEND TOV_BENCH_TARGETS ${bench_target})
endforeach()
if(TOV_BENCH_TARGETS)
  add_custom_target(benchmarks DEPENDS ${TOV_BENCH_TARGETS})
endif()
