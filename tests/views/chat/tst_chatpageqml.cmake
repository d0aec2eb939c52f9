# The terminal bridge's stand-ins (osascript recorder, running applications).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/control/tst_terminalbridge_support.h)
