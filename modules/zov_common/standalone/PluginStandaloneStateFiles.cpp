// Moves processor state between files and a running processor. The read and write functions deal
// in raw bytes and report through juce::Result, while the two preset functions first check the
// path text and the processor, then go through the same read and write. Loading reads the file
// twice: once to compare its root tag with the processor's, and again in applyStandaloneStateFile,
// which hands over the bytes. Every check comes before setStateInformation, so a rejected file
// leaves the processor's state as it was.
juce::File resolveStandaloneStatePath (const juce::String& path)
{
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::Result readStandaloneStateFile (const juce::File& file, juce::MemoryBlock& block)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + file.getFullPathName());

    // loadFileAsData appends to the block, so bytes left from an earlier use would otherwise stay
    // in front of the file's own and also hide an empty file from the check below.
    block.reset();

    // A pipe or device would block or never end; it is not a state file.
    if (! isRegularFile (file) || ! file.loadFileAsData (block))
        return juce::Result::fail ("Failed to read state file: " + file.getFullPathName());

    if (block.isEmpty())
        return juce::Result::fail ("State file is empty: " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result writeStandaloneStateFile (const juce::File& file, const juce::MemoryBlock& block)
{
    if (block.isEmpty())
        return juce::Result::fail ("Refusing to write an empty state file: " + file.getFullPathName());

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("State file directory does not exist: " + folder.getFullPathName());

    PluginFileReplacement replacement;

    // commit runs only once open has succeeded; a failure of either gives the same message.
    if (! replacement.open (file, false) || ! replacement.commit (block.getData(), block.getSize()))
        return juce::Result::fail ("Failed to write state file: " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result applyStandaloneStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    const auto read = readStandaloneStateFile (file, block);

    if (read.failed())
        return read;

    // setStateInformation returns nothing, so success from here on means that the file was read
    // and handed over, not that the processor accepted its content.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}

namespace
{
    // Adds the line feed to failures only; a success has no message and passes through unchanged.
    juce::Result withLineFeed (const juce::Result& result)
    {
        return result.failed() ? juce::Result::fail (result.getErrorMessage() + "\n") : result;
    }

    // The parser's error text is dropped: callers see only a null pointer and word their own
    // message.
    std::unique_ptr<juce::XmlElement> unwrapState (const juce::MemoryBlock& block)
    {
        juce::String error;
        return parseOutsideStateBlock (block.getData(), block.getSize(), error);
    }
}

juce::Result loadStandalonePresetFile (juce::AudioProcessor* processor, const juce::String& path)
{
    if (path.isEmpty())
        return juce::Result::fail ("Missing value for --loadPreset.\n");

    if (processor == nullptr)
        return juce::Result::fail ("Failed to access the standalone processor.\n");

    const auto file = resolveStandaloneStatePath (path);
    juce::MemoryBlock block;

    if (const auto read = readStandaloneStateFile (file, block); read.failed())
        return withLineFeed (read);

    const auto fromFile = unwrapState (block);

    if (fromFile == nullptr)
        return juce::Result::fail ("Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n");

    juce::MemoryBlock current;
    processor->getStateInformation (current);

    // The tags are compared only if the processor's own block unwraps; otherwise the file goes on
    // to be applied without this comparison.
    if (const auto fromProcessor = unwrapState (current))
        if (! fromProcessor->getTagName().equalsIgnoreCase (fromFile->getTagName()))
            return juce::Result::fail ("Preset file is not compatible with this standalone app: " + file.getFullPathName() + "\n");

    return applyStandaloneStateFile (*processor, file);
}

juce::Result saveStandalonePresetFile (juce::AudioProcessor* processor, const juce::String& path)
{
    if (path.isEmpty())
        return juce::Result::fail ("Missing value for --savePreset.\n");

    if (processor == nullptr)
        return juce::Result::fail ("Failed to access the standalone processor.\n");

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return withLineFeed (writeStandaloneStateFile (resolveStandaloneStatePath (path), block));
}

