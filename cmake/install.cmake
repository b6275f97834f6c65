# Installing and packaging, included by the top CMakeLists.txt (paths are relative to the
# project's root).

# Makes the toys' icons from their frames (tools/make_icons.sh); not installed.
add_executable(icon_from_frame tools/icon_from_frame.cpp)
set_target_properties(icon_from_frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
target_link_libraries(icon_from_frame PRIVATE pc)
