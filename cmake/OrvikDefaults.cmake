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
