# orvik_table_sources(variable root): the sources of the instrument's tables without its engine (parameters,
# groups, programs and the framework's containers for them), for what describes or shows the instrument
# from its tables alone: the LV2 bundle generator, which also builds as a project of its own on the build
# machine, and the editor.
function(orvik_table_sources variable root)
    set(${variable}
        ${root}/framework/ParameterInfo.cpp
        ${root}/framework/Plugin.cpp
        ${root}/framework/Programs.cpp
        ${root}/framework/NumberText.cpp
        ${root}/instrument/ParameterGroups.cpp
        ${root}/instrument/ParameterTable.cpp
        ${root}/instrument/ProgramTable.cpp
        PARENT_SCOPE)
endfunction()
