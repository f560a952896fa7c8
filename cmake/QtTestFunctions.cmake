# trovix_add_qt_test_functions(<target> [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value>...] [LABELS <label>...])
#
# Makes each test function of the Qt Test program <target> a ctest of its
# own, <target>.<function>, which runs `<program> <function>` (every data row
# of a data-driven function): ctest -j then spreads one program's functions
# over the cores, and a failure names its function. The functions are what
# the program itself lists with -functions, asked after each build of it, so
# a new test function needs nothing here. ENVIRONMENT is set for the listing
# and for every test.
#
# In a cross-build the program is one ctest, <target>, that runs whole under
# CMAKE_CROSSCOMPILING_EMULATOR (wine for Windows), as cross/GoogleTest.cmake
# does for GoogleTest: one wine start per program, and no listing run on the
# build machine.
set(TROVIX_QT_TEST_LISTER ${CMAKE_CURRENT_LIST_DIR}/QtTestFunctionsList.cmake)

function(trovix_add_qt_test_functions target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT" "ENVIRONMENT;LABELS")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}"
                                                  LABELS "${ARG_LABELS}")
        return()
    endif()
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_functions.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
    # Lists of the call: ";" inside one -D value travels as "|".
    string(REPLACE ";" "|" environment "${ARG_ENVIRONMENT}")
    string(REPLACE ";" "|" labels "${ARG_LABELS}")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D "PROGRAM=$<TARGET_FILE:${target}>"
            -D "NAME=${target}"
            -D "OUTPUT=${list_file}"
            -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TIMEOUT=${ARG_TIMEOUT}"
            -D "ENVIRONMENT=${environment}"
            -D "LABELS=${labels}"
            -P ${TROVIX_QT_TEST_LISTER}
        BYPRODUCTS ${list_file}
        COMMENT "Listing the test functions of ${target}"
        VERBATIM)
    # ctest reads the list when it runs; before the first build there is none.
    file(WRITE ${include_file}
        "if(EXISTS \"${list_file}\")\n"
        "    include(\"${list_file}\")\n"
        "else()\n"
        "    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
