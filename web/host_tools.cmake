# The web build runs the native build's font compiler, so both builds embed
# the same font. QELTH_HOST_BUILD_DIR is the native build folder.
if(NOT QELTH_HOST_BUILD_DIR)
    message(FATAL_ERROR "the web build needs QELTH_HOST_BUILD_DIR, the native build folder")
endif()
add_executable(fontc IMPORTED)
set_target_properties(fontc PROPERTIES IMPORTED_LOCATION ${QELTH_HOST_BUILD_DIR}/tools/fontc/fontc)
