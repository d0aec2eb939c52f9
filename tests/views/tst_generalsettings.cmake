# The stand-in notification server owns one well-known name on the shared test bus.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK notification_server)
