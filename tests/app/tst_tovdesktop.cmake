# Starts the tov executable on an X display of its own, read over the accessibility bus of the shared test
# session bus (one launcher can own its name at a time), its notifications shown by the stand-in server that
# owns one well-known name on that bus.
add_dependencies(${TEST_TARGET} tov tov_hook_script)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h
                                      ${CMAKE_SOURCE_DIR}/tests/app/tovenvironment.h)
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "accessibility_bus;notification_server")
