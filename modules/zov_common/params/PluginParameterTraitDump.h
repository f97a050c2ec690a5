#pragma once

/**
    The parameter trait dump: one JSON document describing every slot of the parameter catalogue as
    a processor sees it (registered or not, latency flags, stored value, and for registered slots
    the names and the traits the host sees). The standalone application writes it for
    "--dump-param-traits" and exits.

    Threads: the caller's thread; the processor must not be changing meanwhile.
*/

/** The document, with its members in their fixed order. */
juce::var makeParameterTraitsDocument (const PluginAudioProcessor& processor, const PluginParams& record);

/** The file a path names: empty gives "<product id>-param-traits.json" in the current working
    folder, a path beginning with "/" or "~" is used as it is, any other is below the working folder. */
juce::File resolveParameterTraitsFile (const juce::String& path);

/** Writes the document as one line (CR LF at the end) to the file the path names, creating missing
    folders, and reports the outcome on the framework's log. False when the folder cannot be created
    or the file cannot be written; an earlier file then stays as it was. */
bool dumpParameterTraits (const PluginAudioProcessor& processor, const PluginParams& record, const juce::String& path);

/** As above, with the processor's own record. */
bool dumpParameterTraits (const PluginAudioProcessor& processor, const juce::String& path);
