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

# orvik_lane_sources(target source...): a folder's stage sources, whose loops run through dsp::runLanes
# (dsp/LanePath.h). They go into `target`; on armhf each is compiled once more, with -mfpu=neon and
# ORVIK_LANES_NEON defined, into a unit that emits only the NEON builds of its loops (dsp::LaneLoop's
# runOnNeon), whose objects go into `target` too.
function(orvik_lane_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm$")
        get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
        set(name orvik_${folder}_lanes_neon)
        add_library(${name} OBJECT ${ARGN})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
        orvik_defaults(${name})
        target_compile_options(${name} PRIVATE -mfpu=neon)
        target_compile_definitions(${name} PRIVATE ORVIK_LANES_NEON)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${name}>)
        set_property(GLOBAL APPEND PROPERTY ORVIK_NEON_UNITS ${name})
    endif()
endfunction()
