# Runs the real Claude Code CLI in a tmux server of its own.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/messagesapistandin.h ${CMAKE_CURRENT_LIST_DIR}/claudecli.h)
target_compile_definitions(${TEST_TARGET} PRIVATE
  TOV_CLAUDE_CLI="${CMAKE_BINARY_DIR}/claude-code/node_modules/.bin/claude")
set_tests_properties(${TEST_NAME} PROPERTIES LABELS e2e)
add_dependencies(${TEST_TARGET} tov_hook_script)
# A cold first start of the CLI on a loaded machine can take minutes.
set_property(TEST ${TEST_NAME} APPEND PROPERTY ENVIRONMENT QTEST_FUNCTION_TIMEOUT=900000)
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 900)
# Runs Tov itself, kills it, and reads its database.
add_dependencies(${TEST_TARGET} tov)
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/app/tovenvironment.h)
# One test shows Tov's notifications to a stand-in server that owns one well-known name on the bus.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK notification_server)
