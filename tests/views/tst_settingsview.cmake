# The stand-in notification server owns one well-known name on the shared test bus; the Telegram service
# saves to the Keychain.
set_tests_properties(${TEST_NAME} PROPERTIES RESOURCE_LOCK "notification_server;tov_keyring")
