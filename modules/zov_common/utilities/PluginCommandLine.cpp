#include <cstdio>

namespace
{
    juce::File resolveAgainstWorkingFolder (const juce::String& path)
    {
        if (path.startsWithChar ('~'))
            return juce::File (path); // the framework expands the home folder

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::String withLongDashes (const juce::String& option)
    {
        return option.startsWith ("-") ? option : "--" + option;
    }
}

void writeConsole (const juce::String& text, bool toStandardError)
{
    auto* stream = toStandardError ? stderr : stdout;
    const auto utf8 = text.toStdString();
    std::fwrite (utf8.data(), 1, utf8.size(), stream);
    std::fflush (stream);
}

bool writeTextFile (const juce::ArgumentList& args, const juce::String& optionName,
                    const juce::String& label, const juce::String& text)
{
    if (! args.containsOption (optionName))
    {
        writeConsole (text, false);
        return true;
    }

    const auto target = resolveAgainstWorkingFolder (args.getValueForOption (optionName));
    target.getParentDirectory().createDirectory();

    // Written through a temporary file in the same folder, so a failed write never leaves a
    // half-written report in place of an earlier one.
    const auto crlf = text.replace ("\n", "\r\n");
    juce::TemporaryFile temp (target);
    bool ok = false;

    if (auto out = temp.getFile().createOutputStream())
    {
        ok = out->writeText (crlf, false, false, nullptr);
        out->flush();
        ok = ok && out->getStatus().wasOk();
    }

    ok = ok && temp.overwriteTargetFileWithTemporary();

    if (! ok)
    {
        writeConsole ("Failed to write " + label + ": " + target.getFullPathName() + "\n", true);
        return false;
    }

    return true;
}

juce::StringArray collectOptionValues (const juce::ArgumentList& args, const juce::String& valueOption,
                                       const juce::String& listOption)
{
    juce::StringArray values;
    const auto option = withLongDashes (valueOption);

    for (const auto& arg : args.arguments)
    {
        if (arg.isLongOption (option))
        {
            const auto value = arg.getLongOptionValue();

            if (value.isNotEmpty())
                values.addIfNotAlreadyThere (value);
        }
    }

    if (listOption.isNotEmpty() && args.containsOption (listOption))
    {
        const auto path = args.getValueForOption (listOption);
        const auto file = (path.startsWithChar ('/') || path.startsWithChar ('~'))
                              ? juce::File (path)
                              : juce::File::getCurrentWorkingDirectory().getChildFile (path);

        juce::var parsed;

        if (file.existsAsFile() && juce::JSON::parse (file.loadFileAsString(), parsed).wasOk())
        {
            if (auto* array = parsed.getArray())
            {
                for (const auto& element : *array)
                    if (element.isString())
                        values.addIfNotAlreadyThere (element.toString());
            }
            else if (auto* object = parsed.getDynamicObject())
            {
                for (const auto& property : object->getProperties())
                    values.addIfNotAlreadyThere (property.name.toString());
            }
        }
    }

    return values;
}

float parseTimeText (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ":", "");

    if (tokens.size() == 3)
        return tokens[0].getFloatValue() * 3600.0f + tokens[1].getFloatValue() * 60.0f + tokens[2].getFloatValue();

    return text.getFloatValue();
}
