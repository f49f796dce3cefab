# One place for the flags every target of the instrument shares.
# Renders are compared bit for bit across targets: no contraction into fused multiply-adds
# (fmaf is called where one is meant) and never -ffast-math.
function(orvik_defaults)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math)
        if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
            target_compile_options(${target} PRIVATE -mfloat-abi=hard)
        endif()
    endforeach()
endfunction()

# The link of every plug-in library, whatever its format: the engine inside it, the C++ runtime linked in
# statically so that only libc and libm are needed at run time, nothing left undefined, and only the
# format's entry point exported (the version script).
function(orvik_plugin_module target version_script)
    target_link_libraries(${target} PRIVATE orvik_engine)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined
        -Wl,--exclude-libs,ALL -Wl,--version-script=${version_script})
    # Never unmapped once loaded: the static C++ runtime allocates its emergency exception pool when the
    # library is loaded and never frees it, so each unload-and-reload by a host would leak it (about 72 KB
    # on 64-bit targets, 20 KB on 32-bit ARM). A reload after a close reuses the image that stayed.
    target_link_options(${target} PRIVATE -Wl,-z,nodelete)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${version_script})
endfunction()
