# What the web build takes from outside it: the native build's font compiler
# (so both builds embed the same font) and libopenmpt built for WebAssembly
# by scripts/build-libopenmpt-wasm.sh.
#   QELTH_HOST_BUILD_DIR   the native build folder
#   QELTH_OPENMPT_PREFIX   where that libopenmpt is installed
foreach(variable QELTH_HOST_BUILD_DIR QELTH_OPENMPT_PREFIX)
    if(NOT ${variable})
        message(FATAL_ERROR "the web build needs ${variable} (see scripts/build-web.sh)")
    endif()
endforeach()
add_executable(fontc IMPORTED)
set_target_properties(fontc PROPERTIES IMPORTED_LOCATION ${QELTH_HOST_BUILD_DIR}/tools/fontc/fontc)
add_library(PkgConfig::OPENMPT STATIC IMPORTED)
set_target_properties(PkgConfig::OPENMPT PROPERTIES
    IMPORTED_LOCATION ${QELTH_OPENMPT_PREFIX}/lib/libopenmpt.a
    INTERFACE_INCLUDE_DIRECTORIES ${QELTH_OPENMPT_PREFIX}/include)
