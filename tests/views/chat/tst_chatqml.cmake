# The stand-in for the desktop's URL handler.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/recordingurlhandler.h)
