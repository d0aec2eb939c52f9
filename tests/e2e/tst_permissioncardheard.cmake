# The built tov on an X display of its own, driven by its keyboard and read and heard over the
# accessibility bus of the shared test session bus (one launcher can own its name at a time); notifications
# it raises go to the shared bus's notification name, which another test's stand-in server may own.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/app/keyboardtov.h
  ${CMAKE_SOURCE_DIR}/tests/app/accessibilityevents.h)
add_dependencies(${TEST_TARGET} tov)
set_tests_properties(${TEST_NAME} PROPERTIES LABELS e2e RESOURCE_LOCK "accessibility_bus;notification_server" TIMEOUT 600)
