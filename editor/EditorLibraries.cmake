# Whether the editor is built (ORVIK_EDITOR): on this machine's own architecture, where Debian's libx11 and
# cairo are installed. Read before the formats' folders, which look at it. The cross builds leave it out: see
# the README's editor note.
set(ORVIK_EDITOR OFF)
if(CMAKE_CROSSCOMPILING)
    message(STATUS "Editor: built natively only")
    return()
endif()
find_package(X11)
find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(ORVIK_CAIRO IMPORTED_TARGET GLOBAL cairo)
endif()
if(X11_FOUND AND ORVIK_CAIRO_FOUND)
    set(ORVIK_EDITOR ON)
else()
    message(STATUS "Editor: libx11 or cairo not found (Debian: libx11-dev, libcairo2-dev): not built")
endif()
