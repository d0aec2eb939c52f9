# It saves to the Keychain while the Keychain helper's test locks the keyring for a moment.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK tov_keyring)
