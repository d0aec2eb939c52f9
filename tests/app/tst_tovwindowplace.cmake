# Starts the tov executable on an X display of its own.
add_dependencies(${TEST_TARGET} tov)
