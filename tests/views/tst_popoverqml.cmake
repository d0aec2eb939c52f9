target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/control/tst_terminalbridge_support.h)
