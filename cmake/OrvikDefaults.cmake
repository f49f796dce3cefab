# One place for the flags every target of the instrument shares.
# Renders are compared bit for bit across targets: no contraction into fused multiply-adds
# (fmaf is called where one is meant) and never -ffast-math. Every function and object in a section of its
# own, so that the plug-in's link (--gc-sections, see OrvikPlugin.cmake) drops what nothing calls.
# Calls into the C library (the sines of every sample among them) go through the global offset table
# without a linkage stub: two instructions fewer a call on arm64 (the count is in docs/performance.md).
function(orvik_defaults)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math
            -ffunction-sections -fdata-sections -fno-plt)
        if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
            target_compile_options(${target} PRIVATE -mfloat-abi=hard)
        endif()
    endforeach()
endfunction()

# orvik_neon_unit(name source into): on armhf, a unit of its own compiled with -mfpu=neon (its loops on
# dsp/NeonLanes.h), whose objects go into the library `into`. No other unit gets NEON: the baseline runs
# on CPUs without it. Elsewhere nothing is built.
function(orvik_neon_unit name source into)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm$")
        add_library(${name} OBJECT ${source})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
        orvik_defaults(${name})
        target_compile_options(${name} PRIVATE -mfpu=neon)
        target_sources(${into} PRIVATE $<TARGET_OBJECTS:${name}>)
        # Every such unit is checked for symbols it shares (neon_units_share_nothing in tests/).
        set_property(GLOBAL APPEND PROPERTY ORVIK_NEON_UNITS ${name})
    endif()
endfunction()
