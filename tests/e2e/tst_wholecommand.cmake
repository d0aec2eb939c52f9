# Runs the built tov on an X display of its own, read and pressed over the accessibility bus of the shared
# test session bus (one launcher can own its name at a time), showing its notifications to a stand-in
# server that owns one well-known name on the bus; the shipped hook script brings it the requests.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/app/tovenvironment.h
  ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h ${CMAKE_SOURCE_DIR}/tests/hooks/shippedhookscript.h)
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
add_dependencies(${TEST_TARGET} tov tov_hook_script)
set_tests_properties(${TEST_NAME} PROPERTIES LABELS e2e RESOURCE_LOCK "accessibility_bus;notification_server")
set_property(TEST ${TEST_NAME} APPEND PROPERTY ENVIRONMENT QTEST_FUNCTION_TIMEOUT=900000)
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 1200)
