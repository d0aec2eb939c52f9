# Runs the real Claude Code CLI in a tmux server of its own, and the built tov on an X display of its own,
# read and pressed over the accessibility bus of the shared test session bus (one launcher can own its name
# at a time); one test shows tov's notifications to a stand-in server that owns one well-known name on the
# bus.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/messagesapistandin.h ${CMAKE_CURRENT_LIST_DIR}/claudecli.h
  ${CMAKE_SOURCE_DIR}/tests/app/tovenvironment.h ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h)
target_compile_definitions(${TEST_TARGET} PRIVATE
  TOV_CLAUDE_CLI="${CMAKE_BINARY_DIR}/claude-code/node_modules/.bin/claude")
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
add_dependencies(${TEST_TARGET} tov tov_hook_script)
set_tests_properties(${TEST_NAME} PROPERTIES LABELS e2e RESOURCE_LOCK "accessibility_bus;notification_server")
# A cold first start of the CLI on a loaded machine can take minutes.
set_property(TEST ${TEST_NAME} APPEND PROPERTY ENVIRONMENT QTEST_FUNCTION_TIMEOUT=900000)
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 1500)
