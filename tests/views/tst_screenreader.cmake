# A screen reader's view over AT-SPI: an X display of its own, and the accessibility bus of the shared test
# session bus, whose name only one launcher can own at a time. The reader is python3-pyatspi.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "accessibility_bus")
