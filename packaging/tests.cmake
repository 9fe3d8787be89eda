# Tests of what is installed (included from tests/CMakeLists.txt).

# The installed program from an empty folder, the desktop entry and the
# metainfo, and make uninstall.
add_test(NAME installed_program
    COMMAND ${CMAKE_SOURCE_DIR}/packaging/test-installed.sh ${CMAKE_BINARY_DIR})
set_tests_properties(installed_program PROPERTIES TIMEOUT 300)

# The manual page renders without a single warning from groff or man.
add_test(NAME manual_page_renders
    COMMAND sh -c "out=$(groff -ww -z -man \"$1\" 2>&1; MANWIDTH=80 man --warnings -l \"$1\" 2>&1 >/dev/null); [ -z \"$out\" ] || { echo \"$out\"; exit 1; }"
            sh ${QELTH_MANUAL_PAGE})
