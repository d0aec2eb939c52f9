# Runs the real Claude Code CLI; the stand-in notification server owns one well-known name on the bus.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h
                                      ${CMAKE_CURRENT_LIST_DIR}/messagesapistandin.h)
target_compile_definitions(${TEST_TARGET} PRIVATE
  TOV_CLAUDE_CLI="${CMAKE_BINARY_DIR}/claude-code/node_modules/.bin/claude")
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK notification_server LABELS e2e)
add_dependencies(${TEST_TARGET} tov_hook_script)
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 1200)
