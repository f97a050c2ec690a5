include(${CMAKE_CURRENT_LIST_DIR}/SolvaranTestDiscovery.cmake)

# Helpers that keep the per-area build rules in one place. Sources are found by folder, so adding a
# file to an area needs no change to the build files.

# solvaran_glob_sources(<out var> <folder> ...): every .cpp below the given folders.
function(solvaran_glob_sources out_var)
    set(found)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
        list(APPEND found ${dir_sources})
    endforeach()
    list(SORT found)
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# solvaran_add_library(<name> <folder> [dependency ...]): a static library of one engine area. It
# links the framework library and the areas below it, and nothing above: no window code.
function(solvaran_add_library name dir)
    solvaran_glob_sources(sources ${dir})
    if(NOT sources)
        # An area without sources yet still needs an archive to link.
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        if(NOT EXISTS "${stub}")
            file(WRITE "${stub}" "// This area has no sources yet.\n")
        endif()
        set(sources "${stub}")
    endif()
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC solvaran_framework_core ${ARGN})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    add_dependencies(${name} solvaran_layer_check)
endfunction()

# solvaran_add_test(<name> <folder> [SHELL]): a GoogleTest executable from every .cpp below
# tests/<folder>, with the shared test support (temporary HOME, fixtures). Engine tests link only
# the engine libraries and run without the framework's message loop; SHELL tests link the plug-in's
# shared code and run with the message loop, as the processor and application need.
function(solvaran_add_test name dir)
    cmake_parse_arguments(ARG "SHELL" "" "" ${ARGN})
    solvaran_glob_sources(sources tests/${dir})
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    if(ARG_SHELL)
        target_link_libraries(${name} PRIVATE solvaran_test_main_shell SolvaranDJ)
    else()
        target_link_libraries(${name} PRIVATE solvaran_test_main ${SOLVARAN_LIBRARIES})
    endif()
    target_link_libraries(${name} PRIVATE solvaran_test_support GTest::gtest PkgConfig::EBUR128)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    solvaran_discover_tests(${name})
endfunction()

# solvaran_add_framework_archive(<name> MODULES <module> ... [SEES <module> ...] SOURCES <file> ...):
# a static library compiling each listed framework module's own sources (not those of the modules it
# depends on, which another archive holds) and the given extra sources. It takes each module's
# header folders, settings and system libraries; the modules named after SEES (and zov_common) are
# only declared available to the compiled code. Symbols stay hidden outside the product's programs.
function(solvaran_add_framework_archive name)
    cmake_parse_arguments(ARG "" "" "MODULES;SEES;SOURCES" ${ARGN})
    get_property(module_names GLOBAL PROPERTY _juce_module_names)
    add_library(${name} STATIC ${ARG_SOURCES})
    foreach(module IN LISTS ARG_MODULES ARG_SEES ITEMS zov_common)
        if(TARGET juce::${module})
            set(module_target juce::${module})
        else()
            set(module_target ${module})
        endif()
        get_target_property(definitions ${module_target} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(includes ${module_target} INTERFACE_INCLUDE_DIRECTORIES)
        target_compile_definitions(${name} PRIVATE ${definitions})
        target_include_directories(${name} PRIVATE ${includes})
        if(NOT module IN_LIST ARG_MODULES)
            continue()
        endif()
        get_target_property(module_sources ${module_target} INTERFACE_SOURCES)
        target_sources(${name} PRIVATE ${module_sources})
        get_target_property(libraries ${module_target} INTERFACE_LINK_LIBRARIES)
        foreach(library IN LISTS libraries)
            string(REGEX REPLACE "^juce::" "" bare "${library}")
            if(library AND NOT bare IN_LIST module_names)
                target_link_libraries(${name} PRIVATE ${library})
            endif()
        endforeach()
    endforeach()
    set_target_properties(${name} PROPERTIES
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
