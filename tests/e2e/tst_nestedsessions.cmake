# Runs the real Claude Code CLI in tmux, and the tov executable on an X display of its own, read over the
# accessibility bus of the shared test session bus (one launcher can own its name at a time).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/messagesapistandin.h ${CMAKE_CURRENT_LIST_DIR}/claudecli.h
                                      ${CMAKE_SOURCE_DIR}/tests/app/tovenvironment.h)
target_compile_definitions(${TEST_TARGET} PRIVATE
  TOV_CLAUDE_CLI="${CMAKE_BINARY_DIR}/claude-code/node_modules/.bin/claude")
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
add_dependencies(${TEST_TARGET} tov tov_hook_script)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "accessibility_bus;notification_server" LABELS e2e)
# A cold first start of the CLI on a loaded machine can take minutes.
set_property(TEST ${TEST_NAME} APPEND PROPERTY ENVIRONMENT QTEST_FUNCTION_TIMEOUT=900000)
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 900)
