# Mounts small file systems of its own (root, as scripts/test runs) and starts the tov executable on them. Its
# notifications go to a stand-in server on the shared test bus.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h)
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "notification_server" TIMEOUT 600)
add_dependencies(${TEST_TARGET} tov)
