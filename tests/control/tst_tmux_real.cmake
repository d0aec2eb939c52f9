# Starts a real kitty rendering in software; one such test at a time keeps a loaded machine responsive.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK kitty)
