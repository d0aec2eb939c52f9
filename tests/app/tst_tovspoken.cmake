# The built tov on an X display of its own, read over the accessibility bus of the shared test session bus
# (one launcher can own its name at a time); notifications it raises go to the shared bus's notification
# name, which another test's stand-in server may own.
add_dependencies(${TEST_TARGET} tov)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "accessibility_bus;notification_server" TIMEOUT 600)
