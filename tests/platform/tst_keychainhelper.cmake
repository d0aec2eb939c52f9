# Its test locks the keyring for a moment; other tests that use the keyring wait.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK tov_keyring)
