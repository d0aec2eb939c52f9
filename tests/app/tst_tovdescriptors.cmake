add_dependencies(${TEST_TARGET} tov)
target_link_libraries(${TEST_TARGET} PRIVATE SQLite::SQLite3)
