# Run by trovix_add_qt_test_functions (QtTestFunctions.cmake) after a build of
# a Qt Test program: asks it for its test functions (-functions) and writes
# OUTPUT, one add_test per function, for ctest to include.
#
# In: PROGRAM, NAME, OUTPUT, WORKING_DIRECTORY, TIMEOUT, and ENVIRONMENT and
# LABELS with "|" between their items.
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
string(REPLACE "|" ";" labels "${LABELS}")
foreach(assignment IN LISTS environment)
    if(assignment MATCHES "^([^=]+)=(.*)$")
        set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
    endif()
endforeach()
# Listing runs no test; a sanitizer build must not fail it over what Qt
# keeps until the process ends.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

execute_process(
    COMMAND "${PROGRAM}" -functions
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions failed (${status}):\n${listed}${errors}")
endif()

set(script "# Written by QtTestFunctionsList.cmake from `${NAME} -functions`.\n")
set(count 0)
string(REPLACE "\n" ";" lines "${listed}")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
        continue()
    endif()
    set(function "${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    string(APPEND script
        "add_test([==[${NAME}.${function}]==] [==[${PROGRAM}]==] [==[${function}]==])\n"
        "set_tests_properties([==[${NAME}.${function}]==] PROPERTIES\n"
        "    WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
        "    TIMEOUT ${TIMEOUT}\n"
        "    ENVIRONMENT [==[${environment}]==]\n"
        "    LABELS [==[${labels}]==])\n")
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listed}")
endif()
file(WRITE "${OUTPUT}" "${script}")
