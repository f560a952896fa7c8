# The hardening that Debian gives its own packages (dpkg-buildflags with
# hardening=+all), for the optimised builds on ELF systems, which are the ones
# installed and packaged: checked buffer functions (_FORTIFY_SOURCE, which
# needs optimisation), a stack protector and stack clash probes, control-flow
# protection where the processor has it, and a read-only relocation table
# bound at start-up (-z relro -z now). Programs are position independent by
# the compiler's default there.
#
# Left out: Debug builds (no optimisation for _FORTIFY_SOURCE to work with),
# the sanitizer and fuzz builds (AddressSanitizer does its own checking of
# those functions), Windows (a PE linker has no -z options) and compilers other than
# GCC and Clang.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

if(WIN32 OR APPLE OR TROVIX_SANITIZE OR TROVIX_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

set(release_like "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

# A _FORTIFY_SOURCE given in CXXFLAGS (as a distribution's own build does) is
# kept: defining it twice with other values would warn.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions("$<${release_like}:_FORTIFY_SOURCE=2>")
endif()

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat -Wformat-security)
    string(MAKE_C_IDENTIFIER "TROVIX_HAS${flag}" has)
    check_cxx_compiler_flag(${flag} ${has})
    if(${has})
        add_compile_options("$<${release_like}:${flag}>")
    endif()
endforeach()

foreach(flag -Wl,-z,relro -Wl,-z,now)
    string(MAKE_C_IDENTIFIER "TROVIX_HAS${flag}" has)
    check_linker_flag(CXX ${flag} ${has})
    if(${has})
        add_link_options("$<${release_like}:${flag}>")
    endif()
endforeach()
