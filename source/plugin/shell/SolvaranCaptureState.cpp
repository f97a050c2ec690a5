#include "plugin/shell/SolvaranCaptureState.h"
#include "library/database/SolvaranDataFolder.h"
#include "plugin/shell/SolvaranCaptureFixtures.h"
#include "model/text/SolvaranApplicationData.h"

#include <zov_common/utilities/PluginCapture.h>
#include <zov_common/utilities/PluginCommandLineOptions.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <optional>

namespace
{
    /** The path with every link, "." and ".." resolved, in any component, not only the last: a
        state folder reached through a linked parent must still be recognised as lying inside the
        user's data folder. A path whose end does not exist yet (the user's data folder before the
        first run) keeps its missing components below the deepest folder that does exist. */
    juce::File withLinksResolved (const juce::File& file)
    {
        juce::StringArray missing;

        for (auto existing = file;; existing = existing.getParentDirectory())
        {
            char resolved[PATH_MAX];

            if (realpath (existing.getFullPathName().toRawUTF8(), resolved) != nullptr)
            {
                auto result = juce::File (juce::CharPointer_UTF8 (resolved));

                for (int i = missing.size(); --i >= 0;)
                    result = result.getChildFile (missing[i]);

                return result;
            }

            if (existing.getParentDirectory() == existing)
                return file;

            missing.add (existing.getFileName());
        }
    }
}

bool overlapsUserDataFolder (const juce::File& state, const juce::File& userDataFolder)
{
    const auto real = withLinksResolved (state);
    const auto user = withLinksResolved (userDataFolder);
    return real == user || real.isAChildOf (user) || user.isAChildOf (real);
}

juce::String captureStateProblemOf (const juce::File& state, const juce::File& userDataFolder)
{
    if (state == juce::File() || ! state.isDirectory())
        return "Capture state directory does not exist: " + state.getFullPathName();

    if (overlapsUserDataFolder (state, userDataFolder))
        return "Capture state directory must not be the user's data folder: " + state.getFullPathName();

    if (state.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) > 0
        || ! state.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty())
        return "Capture state directory must be empty: " + state.getFullPathName();

    return {};
}

juce::String captureStateProblem()
{
    static const juce::String problem = []
    {
        if (auto folderProblem = captureStateProblemOf (getApplicationDataFolder(),
                                                        getUserConfigurationFolder().getChildFile (solvaranDataFolderName));
            folderProblem.isNotEmpty())
            return folderProblem;

        juce::String error;

        if (prepareCaptureState (error))
            return juce::String();

        return error.isNotEmpty() ? error : juce::String ("the demonstration state could not be written");
    }();

    return problem;
}

namespace
{
    CaptureViewNameCheck viewNameCheck = nullptr;

    /** The options of the "--capture" family; a misspelt one ("--captureview", "--captureStat")
        would otherwise be ignored, and the run capture something it was not asked for. The other
        capture options are judged as the run reads them. */
    PluginCommandLineOptions captureFamilyOptions()
    {
        using Value = PluginCommandLineOption::Value;

        return {
            commandLineFlag ("--capture"),
            { "--captureName", Value::any, "a capture name", "<name>", {}, nullptr },
            { "--captureState", Value::any, "an empty folder", "<folder>", {}, nullptr },
            { "--captureView", Value::any, "a view", "<view>[,<start>[,<end>]]", {}, nullptr },
        };
    }

    // The texts the run itself fails with when it reaches these options.
    constexpr const char* unknownViewText = "Unknown or unavailable Solvaran DJ capture view: ";
    constexpr const char* captureFailedText = "Solvaran DJ capture failed: ";

    /** The sample rate and length of an input that can be opened as audio, as the run opens it
        (relative to the working folder); none when it cannot. */
    struct InputShape
    {
        double sampleRate = 0.0;
        double seconds = 0.0;
    };

    std::optional<InputShape> inputShape (const juce::String& path)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

        if (path.isEmpty() || ! file.existsAsFile())
            return std::nullopt;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return std::nullopt;

        return InputShape { reader->sampleRate, reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0 };
    }

    /** Whether a new file could be made in the folder, or in the nearest folder of its path that
        exists when `folderCreated`, and `file` (when there) replaced by it. */
    bool canReplaceIn (juce::File folder, const juce::File& file, bool folderCreated)
    {
        while (folderCreated && ! folder.exists() && folder != folder.getParentDirectory())
            folder = folder.getParentDirectory();

        return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0
               && (! file.exists() || ::access (file.getFullPathName().toRawUTF8(), W_OK) == 0);
    }

    /** Whether the output file could be created (an existing one replaced) without touching it. */
    bool outputWritable (const juce::String& path)
    {
        if (path.isEmpty())
            return false;

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        return ! file.isDirectory() && canReplaceIn (file.getParentDirectory(), file, false);
    }

    /** Whether the screenshot could be written (its folder is created, a file there replaced). */
    bool screenshotWritable()
    {
        const auto file = captureScreenshotFile();
        return ! PluginFileReplacement::isRefusedTarget (file) && canReplaceIn (file.getParentDirectory(), file, true);
    }
}

void registerCaptureViewNameCheck (CaptureViewNameCheck check)
{
    viewNameCheck = check;
}

juce::String captureOptionsProblem()
{
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
    auto problems = captureArgumentRefusals (arguments);

    if (const auto family = checkCommandLineOptions (arguments, "--capture", captureFamilyOptions()); family.failed())
        problems.insert (0, family.getErrorMessage());

    // Only the special commands are read here: no parameter is counted.
    PluginCaptureParameters specials;
    specials.addParameters (nullptr, [] (int, int) { return juce::String(); }, [] (int) { return 0; }, arguments, nullptr);

    const auto isView = [] (const PluginCaptureAutomation::Range& range)
    {
        return range.kind == PluginCaptureAutomation::specialKind && range.index == PluginCaptureAutomation::captureView;
    };

    if (viewNameCheck != nullptr)
        for (const auto& range : specials.ranges)
            if (isView (range) && ! viewNameCheck (range.text))
                problems.add (unknownViewText + range.text);

    PluginCaptureSettings settings;
    parseCaptureArguments (settings, juce::ArgumentList ("", arguments));

    // A run that renders no frame fails whatever else it does: without video, only a screenshot
    // asks for one.
    if (! settings.video && ! settings.screenshot)
        problems.add (captureFailedText + juce::String (captureNoFrameText));

    const auto input = inputShape (settings.inputPath);
    // The sidechain is optional, but one that is named is read with the input.
    const auto sidechain = settings.sidechainPath.isEmpty() ? input : inputShape (settings.sidechainPath);

    if (! input.has_value())
        problems.add (captureFailedText + ("Could not read the capture input " + settings.inputPath.quoted()));
    else if (! sidechain.has_value())
        problems.add (captureFailedText + ("Could not read the capture sidechain input " + settings.sidechainPath.quoted()));
    else if (sidechain->sampleRate != input->sampleRate)
        problems.add (captureFailedText + juce::String (PluginCaptureAudioFile::sampleRateMismatchText));
    else if (! outputWritable (settings.outputPath))
        problems.add (captureFailedText + ("Could not write the capture output " + settings.outputPath.quoted()));

    // The screenshot is written last, once the run has rendered: a place it cannot go is found now.
    if (settings.screenshot && ! screenshotWritable())
        problems.add (captureFailedText + ("Could not write the capture screenshot " + captureScreenshotFile().getFullPathName().quoted()));

    // A view due at or after the end of the input (repeated as a "loop" command asks) never opens.
    if (input.has_value())
    {
        auto loops = 1;

        for (const auto& range : specials.ranges)
            if (range.kind == PluginCaptureAutomation::specialKind && range.index == PluginCaptureAutomation::loop)
                loops = juce::jmax (loops, (int) range.endValue);

        for (const auto& range : specials.ranges)
            if (isView (range) && (double) range.startTime >= input->seconds * loops)
                problems.add (juce::String (captureViewAfterTheEndText) + range.text);
    }

    return problems.joinIntoString ("\n");
}

juce::String captureStateFolderProblem (const juce::File& state, const juce::File& userDataFolder)
{
    if (state == juce::File())
        return "no folder was given (--captureState=<an empty folder>)";

    if (! state.exists())
        return state.getFullPathName() + " does not exist";

    if (! state.isDirectory())
        return state.getFullPathName() + " is not a folder";

    if (overlapsUserDataFolder (state, userDataFolder))
        return state.getFullPathName() + " is the user's data folder, or lies inside or above it";

    return {};
}
