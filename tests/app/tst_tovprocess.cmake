add_dependencies(${TEST_TARGET} tov)
