# Starts the tov executable over files it cannot use. Its notifications go to a stand-in server on the shared
# test bus, and the sessions window is read over that bus's accessibility bus, whose name only one launcher
# can own at a time.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/attention/fakenotificationserver.h)
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "accessibility_bus;notification_server" TIMEOUT 600)
add_dependencies(${TEST_TARGET} tov)
