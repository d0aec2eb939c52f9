# The stand-in notification server owns one well-known name on the bus.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK notification_server)
