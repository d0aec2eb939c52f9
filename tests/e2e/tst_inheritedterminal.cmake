# Runs the real Claude Code CLI in tmux, in a real kitty and in an xterm on the test display; one kitty test
# at a time keeps a loaded machine responsive.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/messagesapistandin.h ${CMAKE_CURRENT_LIST_DIR}/claudecli.h)
target_compile_definitions(${TEST_TARGET} PRIVATE
  TOV_CLAUDE_CLI="${CMAKE_BINARY_DIR}/claude-code/node_modules/.bin/claude")
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK kitty LABELS e2e)
add_dependencies(${TEST_TARGET} tov_hook_script)
# A cold first start of the CLI on a loaded machine can take minutes.
set_property(TEST ${TEST_NAME} APPEND PROPERTY ENVIRONMENT QTEST_FUNCTION_TIMEOUT=900000)
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 900)
