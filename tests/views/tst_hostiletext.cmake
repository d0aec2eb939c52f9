# The settings window's Telegram service reads the Keychain.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK tov_keyring)
