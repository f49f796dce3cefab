# One place for the flags every target of the instrument shares.
# Renders are compared bit for bit across targets: no contraction into fused multiply-adds
# (fmaf is called where one is meant) and never -ffast-math. Every function and object in a section of its
# own, so that the plug-in's link (--gc-sections, see OrvikPlugin.cmake) drops what nothing calls.
function(orvik_defaults)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math
            -ffunction-sections -fdata-sections)
        if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
            target_compile_options(${target} PRIVATE -mfloat-abi=hard)
        endif()
    endforeach()
endfunction()
