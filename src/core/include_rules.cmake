# The include rules of trovix_core, run as a build step of the library
# (cmake -DCORE_DIR=<src/core> -DSTAMP=<file> -P include_rules.cmake):
#  - no Qt header anywhere in the core;
#  - each part includes only the parts below it: util, then settings, then
#    file_index, then search;
#  - of the settings, file_index and search include tabdefinition.h alone, so
#    that a scan reads the tab it was given and never the settings store.
# The linker keeps the other layers apart: trovix_core has no include path
# into platform, ui or Qt.
cmake_minimum_required(VERSION 3.25)

# The quoted include prefixes each part may use; a new part gets a line here.
set(allowed_util "util/")
set(allowed_settings "util/" "settings/")
set(allowed_file_index "util/" "settings/tabdefinition.h" "file_index/")
set(allowed_search "util/" "settings/tabdefinition.h" "file_index/" "search/")

set(failures "")
file(GLOB_RECURSE sources "${CORE_DIR}/*.h" "${CORE_DIR}/*.cpp" "${CORE_DIR}/*.h.in")
foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${CORE_DIR}" "${source}")
    string(REGEX MATCH "^[^/]+" part "${relative}")
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "<Q[A-Za-z]")
            list(APPEND failures "${relative}: a Qt header in the core: ${line}")
        elseif(line MATCHES "\"([^\"]+)\"")
            set(header "${CMAKE_MATCH_1}")
            set(fits FALSE)
            foreach(prefix IN LISTS allowed_${part})
                string(FIND "${header}" "${prefix}" at)
                if(at EQUAL 0)
                    set(fits TRUE)
                endif()
            endforeach()
            if(NOT fits)
                list(APPEND failures "${relative}: ${part}/ may not include \"${header}\"")
            endif()
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "The core breaks its include rules (docs/ARCHITECTURE.md, Layers):\n  ${text}")
endif()
file(TOUCH "${STAMP}")
