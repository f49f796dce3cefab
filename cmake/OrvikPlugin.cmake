# How every plug-in library of the instrument is linked, whatever its format, and every program that
# must run where the plug-ins run.
#
#   orvik_plugin_module(target version-script)    a MODULE library: the plug-in of one format
#   orvik_plugin_module(target)                   an executable (a stand-alone program)
#
# Both get: the engine linked in; the C++ runtime and libgcc linked in statically, so that at run time only libc and libm are
# needed; the runtime compatibility object (framework/RuntimeCompat.c), so that nothing newer than
# GLIBC_2.27 is imported; unused sections dropped (--gc-sections, with the -ffunction-sections and
# -fdata-sections every target is compiled with, see OrvikDefaults.cmake); no undefined symbol left for
# the loader to find; and a link map beside the output (<file>.map), which the linkage test reads to
# name the object that brought in a symbol. A module also gets its version script, which exports the
# format's entry point and nothing else, and stays mapped once loaded (see below).

# The compatibility object: C, compiled once, linked into every plug-in and program as an object (not an
# archive member, so the linker always takes it and the runtime's references bind to its definitions).
add_library(orvik_runtime_compat OBJECT ${CMAKE_CURRENT_LIST_DIR}/../framework/RuntimeCompat.c)
set_target_properties(orvik_runtime_compat PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
# -fexceptions: the once-call's clean-up must run when the function it calls throws (see the source).
target_compile_options(orvik_runtime_compat PRIVATE -Wall -Wextra -ffunction-sections -fdata-sections -fexceptions)

# orvik_self_contained(target [version-script]): how every library and program of ours that a host or a
# user loads is linked, whatever it holds: its C++ runtime and libgcc inside, no undefined symbol left for
# the loader to find, no archive's symbols exported, unused sections dropped. A library also gets its
# version script, which exports its entry points and nothing else, and stays mapped once loaded: the static
# C++ runtime allocates its emergency exception pool when the library is loaded and never frees it, so
# each unload-and-reload by a host would leak it (about 72 KB on 64-bit targets, 20 KB on 32-bit ARM); a
# reload after a close reuses the image that stayed.
function(orvik_self_contained target)
    # ARGV1 only when given: an unset ARGVn reads the calling function's.
    set(exports "")
    if(ARGC GREATER 1)
        set(exports ${ARGV1})
    endif()
    if(exports)
        target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,-z,nodelete)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
    endif()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined
        -Wl,--exclude-libs,ALL -Wl,--gc-sections)
endfunction()

function(orvik_plugin_module target)
    set(exports "")
    if(ARGC GREATER 1)
        set(exports ${ARGV1})
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
        if(NOT exports)
            message(FATAL_ERROR "orvik_plugin_module(${target}): a plug-in library needs its version script")
        endif()
    elseif(NOT type STREQUAL "EXECUTABLE")
        message(FATAL_ERROR "orvik_plugin_module(${target}): not a module library or an executable")
    endif()
    orvik_self_contained(${target} ${exports})
    target_link_libraries(${target} PRIVATE orvik_engine)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:orvik_runtime_compat>)
    target_link_options(${target} PRIVATE -Wl,-Map=$<TARGET_FILE:${target}>.map)
    orvik_defaults(${target})
endfunction()
