# The AT-SPI bus launcher on the shared test session bus: one launcher can own its name at a time.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "accessibility_bus")
