# One writer at a time into the test microphone's pipe.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK tov_mic)
