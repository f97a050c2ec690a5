#include "analysis/detect/SolvaranInputList.h"

juce::Result checkInputList (const juce::ArgumentList& args, const juce::String& listOption)
{
    if (! args.containsOption (listOption))
        return juce::Result::ok();

    // Resolved as collectOptionValues resolves it: "~" by the framework, anything else in the
    // working folder.
    const auto value = args.getValueForOption (listOption);
    const auto file = value.startsWithChar ('~') ? juce::File (value) : juce::File::getCurrentWorkingDirectory().getChildFile (value);

    // A pipe or a folder under the list's name is there: named for what it is, not as a file
    // that is missing.
    if (inspectPath (file) == PathKind::notRegular)
        return juce::Result::fail ("The input list " + file.getFullPathName() + " could not be read: " + notRegularFileText (file));

    juce::var parsed;
    auto read = readOutsideJsonFile (file, parsed);

    if (read.wasOk() && ! parsed.isArray() && ! parsed.isObject())
        read = juce::Result::fail ("it is neither a JSON array of paths nor a JSON object");

    if (read.failed())
        return juce::Result::fail ("The input list " + file.getFullPathName() + " could not be read: " + read.getErrorMessage());

    return juce::Result::ok();
}
