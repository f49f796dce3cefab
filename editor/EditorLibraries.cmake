# Whether the editor is built (ORVIK_EDITOR): where Debian's libx11 and cairo are installed for the target,
# on this machine's own architecture or, for the ARM builds, as the multiarch packages (libx11-dev:armhf,
# libcairo2-dev:arm64, ...; tools/setup-debian.sh installs them). Read before the formats' folders, which
# look at it. Without them nothing of the editor is built and the plug-ins run without it.
set(ORVIK_EDITOR OFF)
find_package(PkgConfig)

function(orvik_find_editor_libraries)
    if(CMAKE_CROSSCOMPILING)
        # The target's multiarch libraries live outside the cross compiler's root: this search alone may
        # look there, through the target's own pkg-config folder.
        if(NOT CMAKE_LIBRARY_ARCHITECTURE)
            return()
        endif()
        set(CMAKE_FIND_ROOT_PATH / ${CMAKE_FIND_ROOT_PATH})
        set(saved "$ENV{PKG_CONFIG_LIBDIR}")
        set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
    endif()
    pkg_check_modules(ORVIK_X11 QUIET IMPORTED_TARGET GLOBAL x11)
    pkg_check_modules(ORVIK_CAIRO QUIET IMPORTED_TARGET GLOBAL cairo)
    if(CMAKE_CROSSCOMPILING)
        set(ENV{PKG_CONFIG_LIBDIR} "${saved}")
    endif()
    if(ORVIK_X11_FOUND AND ORVIK_CAIRO_FOUND)
        set(ORVIK_EDITOR ON PARENT_SCOPE)
    endif()
endfunction()

if(PkgConfig_FOUND)
    orvik_find_editor_libraries()
endif()
if(ORVIK_EDITOR)
    message(STATUS "Editor: built, with libx11 and cairo")
else()
    message(STATUS "Editor: libx11 or cairo not found for this target (Debian: libx11-dev, libcairo2-dev, for the ARM targets with :armhf or :arm64): not built")
endif()
