# gtest_discover_tests for a cross-build: each test program is one test that
# runs whole, under CMAKE_CROSSCOMPILING_EMULATOR (wine for the Windows build).
#
# CMake's own GoogleTest module lists a program's test cases by running it
# and then starts the program once per case. Under wine that costs a wine
# start per case, and a listing run at build time; here the program starts
# once and GoogleTest reports every case in its output. The top-level
# CMakeLists.txt puts this folder first on CMAKE_MODULE_PATH when it
# cross-compiles, so tests/ keeps a single form for both builds.
#
# The arguments are those of CMake's gtest_discover_tests. TIMEOUT is the
# whole program's: TROVIX_CROSS_TEST_TIMEOUT seconds. The slowest program,
# core_tests, takes 20 to 45 seconds under wine, and some 80 pinned to one
# busy core: a program still running after five minutes hangs, and ctest
# ends it and shows its output, whose last "[ RUN ]" line names the case.

set(TROVIX_CROSS_TEST_TIMEOUT 300 CACHE STRING "Seconds one whole test program may run in a cross-build")

function(gtest_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
        "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE"
        "EXTRA_ARGS;PROPERTIES;TEST_FILTER")
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(args ${arg_EXTRA_ARGS})
    if(arg_TEST_FILTER)
        list(APPEND args "--gtest_filter=${arg_TEST_FILTER}")
    endif()
    set(name "${arg_TEST_PREFIX}${target}${arg_TEST_SUFFIX}")
    add_test(NAME ${name} COMMAND ${target} ${args} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
    if(arg_PROPERTIES)
        set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${TROVIX_CROSS_TEST_TIMEOUT})
    if(arg_TEST_LIST)
        set(${arg_TEST_LIST} ${name} PARENT_SCOPE)
    endif()
endfunction()
