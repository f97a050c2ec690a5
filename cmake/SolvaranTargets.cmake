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

# solvaran_add_library(<name> <folder> [dependency ...]): a static library of one source area.
# The framework's own code lives in the plug-in's shared code library (SolvaranDJ), which in turn
# links these libraries; the static-library cycle is resolved by the linker repeating the group.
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
    target_link_libraries(${name} PUBLIC zov_juce_config ${ARGN})
    target_link_libraries(${name} INTERFACE SolvaranDJ)
    set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# solvaran_add_test(<name> <folder>): a GoogleTest executable from every .cpp in tests/<folder>,
# with the shared test support (temporary HOME, generated audio fixtures).
function(solvaran_add_test name dir)
    solvaran_glob_sources(sources tests/${dir})
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE solvaran_test_main solvaran_test_support SolvaranDJ
        ${SOLVARAN_LIBRARIES} GTest::gtest PkgConfig::EBUR128)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "SOLVARAN_TEST_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
