# kitty starts on the display scripts/test provides; software rendering makes its first window slow.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 120)
