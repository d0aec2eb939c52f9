# The stand-in notification server owns one well-known name on the shared test bus; the test starts the
# tov executable itself.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK notification_server)
add_dependencies(${TEST_TARGET} tov)
