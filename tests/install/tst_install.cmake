target_compile_definitions(${TEST_TARGET} PRIVATE
  TOV_CMAKE_COMMAND="${CMAKE_COMMAND}" TOV_BUILD_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(${TEST_TARGET} PRIVATE Qt6::Svg)
# The install puts the built executable and its hook files under the prefix.
add_dependencies(${TEST_TARGET} tov)
