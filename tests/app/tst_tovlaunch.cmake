# The built tov on an X display of its own, read over the accessibility bus of the shared test session bus
# (one launcher can own its name at a time).
add_dependencies(${TEST_TARGET} tov tov_hook_script)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK accessibility_bus TIMEOUT 300)
