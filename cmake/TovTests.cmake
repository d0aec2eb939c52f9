# Every tests/<module>/tst_<name>.cpp is one Qt Test executable and one ctest test named <name>.
# A tests/<module>/tst_<name>.cmake beside it, when present, adds what that test needs
# (more sources, properties such as RESOURCE_LOCK or TIMEOUT); it sees TEST_TARGET and TEST_NAME.
file(GLOB_RECURSE TOV_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tst_*.cpp)
foreach(test_source IN LISTS TOV_TEST_SOURCES)
  get_filename_component(TEST_TARGET ${test_source} NAME_WE)
  string(REGEX REPLACE "^tst_" "" TEST_NAME ${TEST_TARGET})
  add_executable(${TEST_TARGET} ${test_source})
  target_link_libraries(${TEST_TARGET} PRIVATE tovcore Qt6::Test Qt6::QuickTest)
  target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${TEST_TARGET} PRIVATE
    TOV_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    TOV_SHARED_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    TOV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set_target_properties(${TEST_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${TEST_NAME} COMMAND ${TEST_TARGET})
  set_tests_properties(${TEST_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 300)
  get_filename_component(test_dir ${test_source} DIRECTORY)
  if(EXISTS ${test_dir}/${TEST_TARGET}.cmake)
    include(${test_dir}/${TEST_TARGET}.cmake)
  endif()
endforeach()
