# The stand-in notification server owns one well-known name on the shared test bus; the popover's terminal
# bridge runs a recording stand-in.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK notification_server)
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/control/tst_terminalbridge_support.h)
