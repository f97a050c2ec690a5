# Mends of the framework's plug-in wrappers, made at configure time on a copy in the build folder
# and compiled instead of the installed files, which stay as the install step provides them.
#
# Each mend replaces one exact text of the installed file and fails the configuration when that
# text is not there exactly once: a framework whose text changed is looked at again instead of
# being built with a mend that no longer fits.

set(_framework_copy "${CMAKE_BINARY_DIR}/framework-mended")
get_target_property(_vst3_wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(GET _vst3_wrapper_sources 0 _vst3_wrapper_entry)
get_filename_component(_plugin_client_module "${_vst3_wrapper_entry}" DIRECTORY)

# The wrapper's sources include their neighbours by relative paths: the module is copied whole.
file(COPY "${_plugin_client_module}" DESTINATION "${_framework_copy}")

# Replaces `original` by `mended` in the copy of the module's file `relative_path`.
function(solvaran_mend_framework_file relative_path original mended)
    set(source "${_plugin_client_module}/${relative_path}")
    set(target "${_framework_copy}/juce_audio_plugin_client/${relative_path}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(READ "${source}" text)

    string(FIND "${text}" "${original}" first)
    string(FIND "${text}" "${original}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "The framework's ${relative_path} does not hold the text to mend exactly once: "
                            "look at the mend in cmake/SolvaranFrameworkMends.cmake again for this framework version")
    endif()

    string(REPLACE "${original}" "${mended}" text "${text}")
    # Written only when it changes, so a new configuration does not rebuild the wrapper.
    file(WRITE "${target}.new" "${text}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${target}.new" "${target}")
    file(REMOVE "${target}.new")
endfunction()

# VST3 on Linux: every open editor registers the host's run loop with the wrapper's one event
# handler, kept in a multiset, and closing an editor erased the loop with erase (value), which
# drops every registration of that loop instead of its own. Hosts give all plug-in windows the
# same run loop, so closing one editor of the product (or removing its instance) took the host's
# event loop away from every other open editor in that process: they no longer painted nor took
# input. The mended copy removes one registration.
solvaran_mend_framework_file("VST3/juce_VST3_Wrapper.cpp"
    "refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });"
    "refreshAttachedEventLoop ([this, runLoop]
            {
                // One registration per attached editor: remove this editor's only.
                const auto registration = hostRunLoops.find (runLoop);

                if (registration != hostRunLoops.end())
                    hostRunLoops.erase (registration);
            });")

list(TRANSFORM _vst3_wrapper_sources REPLACE "^${_plugin_client_module}" "${_framework_copy}/juce_audio_plugin_client")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_vst3_wrapper_sources})
