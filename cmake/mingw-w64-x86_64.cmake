# Cross-compiles for 64-bit Windows with Debian's mingw-w64, posix thread
# model (std::thread and std::mutex work), and runs the results under wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTROVIX_WINDOWS_PREFIX=<dependencies> -DTROVIX_WINEPREFIX=<wine prefix>
#
# TROVIX_WINDOWS_PREFIX holds the libraries that Debian ships no Windows form
# of (scripts/install-windows-deps builds them there); find_package and
# pkg-config look there and in mingw-w64's own folder, never in the machine's
# Linux libraries. TROVIX_WINDOWS_QT, when given, is a Qt 6 built for Windows
# (install-windows-deps --qt): its libraries are found there, and its tools
# (moc, rcc, uic) are the machine's own Qt 6 of the same version. Programs are linked statically (libstdc++, libgcc,
# winpthread) so that wine runs them without looking for DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TROVIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TROVIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TROVIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TROVIX_MINGW_TRIPLET}-windres)

# The test compilations that CMake runs while configuring read this file
# again in a project of their own: hand them the two folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TROVIX_WINDOWS_PREFIX TROVIX_WINEPREFIX TROVIX_WINDOWS_QT)
foreach(var TROVIX_WINDOWS_PREFIX TROVIX_WINEPREFIX TROVIX_WINDOWS_QT)
    if(NOT ${var} AND DEFINED ENV{${var}})
        set(${var} "$ENV{${var}}")
    endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${TROVIX_MINGW_TRIPLET})
if(TROVIX_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${TROVIX_WINDOWS_PREFIX}")
    # Only the prefix's .pc files: the machine's are for Linux libraries.
    set(ENV{PKG_CONFIG_LIBDIR} "${TROVIX_WINDOWS_PREFIX}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()
if(TROVIX_WINDOWS_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH "${TROVIX_WINDOWS_QT}")
    set(QT_HOST_PATH /usr)
    file(GLOB _trovix_host_qt /usr/lib/*/cmake/Qt6/Qt6Config.cmake)
    if(_trovix_host_qt)
        list(GET _trovix_host_qt 0 _trovix_host_qt)
        get_filename_component(QT_HOST_PATH_CMAKE_DIR "${_trovix_host_qt}" DIRECTORY)
        get_filename_component(QT_HOST_PATH_CMAKE_DIR "${QT_HOST_PATH_CMAKE_DIR}" DIRECTORY)
    endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# How ctest (and try_run) start a Windows program: under wine, in the private
# prefix when one is given, quiet, and without a display so that no dialog can
# open and the run is the same on a desktop as on a machine with no screen.
# cross/wine-run passes the QT_ variables on, which wine by itself leaves out.
# For the window's tests on the offscreen platform: Qt Test's report goes to
# the output that ctest reads (with no console window Qt would send it to the
# debugger instead), and the offscreen platform, which on Windows reads its
# fonts from a folder rather than from the system, gets the DejaVu fonts that
# the Linux tests use.
set(TROVIX_WINE_ENV --unset=DISPLAY --unset=WAYLAND_DISPLAY WINEDEBUG=-all QT_FORCE_STDERR_LOGGING=1
                    QT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu)
if(TROVIX_WINEPREFIX)
    list(APPEND TROVIX_WINE_ENV "WINEPREFIX=${TROVIX_WINEPREFIX}")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${TROVIX_WINE_ENV} sh ${CMAKE_CURRENT_LIST_DIR}/cross/wine-run)
