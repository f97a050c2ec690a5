# Fails the build when an engine file includes a higher area or a window header. Run as a script:
#   cmake -DSOURCE_ROOT=<repo>/source -P cmake/CheckLayers.cmake
#
# Dependencies point one way: model <- analysis <- library <- mix <- agent <- audio <- plugin <- ui <- selftest.
# The fixtures library sits beside analysis (it may use model and analysis) and only the shell
# areas, tests and benchmarks may use it. Engine areas and the fixtures include no window or
# plug-in header of the framework.
if(NOT SOURCE_ROOT)
    message(FATAL_ERROR "CheckLayers.cmake needs -DSOURCE_ROOT=<source folder>")
endif()

set(engine_areas model analysis library mix agent audio fixtures)
set(forbidden_model    analysis library mix agent audio fixtures plugin ui selftest)
set(forbidden_analysis library mix agent audio fixtures plugin ui selftest)
set(forbidden_library  mix agent audio fixtures plugin ui selftest)
set(forbidden_mix      agent audio fixtures plugin ui selftest)
set(forbidden_agent    audio fixtures plugin ui selftest)
set(forbidden_audio    fixtures plugin ui selftest)
set(forbidden_fixtures library mix agent audio plugin ui selftest)
set(gui_headers "juce_gui_basics|juce_gui_extra|juce_opengl|juce_audio_processors|juce_audio_utils|JuceHeader\\.h")

set(problems "")

# Appends to `problems` every line of the area's sources that matches the include pattern.
function(find_includes area pattern)
    if(NOT IS_DIRECTORY "${SOURCE_ROOT}/${area}")
        return()
    endif()
    execute_process(
        COMMAND grep -rnE --include=*.h --include=*.cpp "${pattern}" "${SOURCE_ROOT}/${area}"
        OUTPUT_VARIABLE found
        RESULT_VARIABLE status)
    if(status EQUAL 0)
        set(problems "${problems}${found}" PARENT_SCOPE)
    elseif(NOT status EQUAL 1)
        message(FATAL_ERROR "The layer check could not search ${SOURCE_ROOT}/${area}")
    endif()
endfunction()

# The window sits above the plug-in, and the self-tests above both: the plug-in includes neither,
# the window no self-test.
find_includes(plugin "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](ui|selftest)/")
find_includes(ui "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]selftest/")

foreach(area IN LISTS engine_areas)
    string(REPLACE ";" "|" higher "${forbidden_${area}}")
    find_includes(${area} "^[[:space:]]*#[[:space:]]*include[[:space:]]*([<\"](${higher})/|<(${gui_headers}))")
endforeach()

if(problems)
    message(FATAL_ERROR "These includes break the layers (an area includes a higher area, or an engine "
                        "area a window header):\n${problems}")
endif()
