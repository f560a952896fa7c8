# trovix_windows_program(target): what a trovix program needs on Windows, the
# application manifest (cmake/windows/trovix.manifest). MSVC's linker embeds
# a .manifest source itself; MinGW gets it as a resource. Elsewhere nothing.
set(TROVIX_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows/trovix.manifest)
if(WIN32 AND NOT MSVC)
    enable_language(RC)
endif()

function(trovix_windows_program target)
    if(NOT WIN32)
        return()
    endif()
    if(MSVC)
        target_sources(${target} PRIVATE ${TROVIX_MANIFEST})
    else()
        set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc)
        configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/manifest.rc.in ${rc} @ONLY)
        target_sources(${target} PRIVATE ${rc})
    endif()
endfunction()
