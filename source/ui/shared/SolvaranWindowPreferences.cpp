/*
 * Changes a preference in memory first and saves it afterwards, so a failed save still leaves the
 * choice in force for the run. The setters end in saveChosen, which turns a bare failure into a
 * result with a readable reason. UnsavedSettings gathers such results by setting name until a save
 * succeeds. The remaining functions turn the stored values into what a window uses.
 */
#include "ui/shared/SolvaranWindowPreferences.h"

#include "ui/shared/SolvaranTooltipWindow.h"

#include <zov_common/settings/PluginSettingsWrite.h>

namespace
{
    /** Why the file kept nothing of a save that failed: the settings file object says only that
        it failed, so the system's answer to a write of the same size beside the file is taken
        ("No space left on device", "Permission denied"). */
    juce::String whyNotWritten (const juce::File& file)
    {
        // A probe beside such a target could succeed and would then tell nothing about it.
        if (PluginFileReplacement::isRefusedTarget (file))
            return "it is not a regular file";

        // The probe lies in the same folder and so meets the same disk and permissions. It is
        // deleted at the end of the scope, after the stream declared below it has closed.
        const juce::TemporaryFile probe (file, juce::TemporaryFile::useHiddenFile);
        // A missing file has size 0 and is probed with 4096 bytes, one of 10000 bytes with 10000.
        const auto bytes = (size_t) juce::jmax ((juce::int64) 4096, file.getSize());
        juce::FileOutputStream out (probe.getFile());

        if (! out.failedToOpen())
        {
            juce::HeapBlock<char> zeros (bytes, true);
            out.write (zeros.get(), bytes);
            // The stream buffers what it is given, so a full disk may show only at the flush.
            out.flush();
        }

        return out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("the file could not be written");
    }

    /** A save of the chosen keys as a result. A run that keeps its settings in memory by design
        (capture, self-test: no file open) has nothing to report. */
    juce::Result saveChosen (SolvaranGlobals& settings, const juce::StringArray& keys)
    {
        // The save is tried in either case; having no settings file open only turns its failure
        // into ok.
        if (settings.save (keys) || settings.getUserSettings() == nullptr)
            return juce::Result::ok();

        // A reason the settings give themselves comes first; the disk is probed only when there is
        // none.
        if (const auto why = lastSaveFailureReason (settings); why.isNotEmpty())
            return juce::Result::fail (why);

        return juce::Result::fail (whyNotWritten (PluginGlobals::getSettingsFile()));
    }
}

namespace SolvaranWindowPreferences
{
    bool isDark (SolvaranAppearance appearance, bool systemIsDark, bool darkModeParameter)
    {
        // The appearance is a copy, so adopting the parameter here leaves the caller's settings as
        // they were.
        appearance.adoptLegacyPreference (darkModeParameter);
        return appearance.mode == SolvaranAppearance::Mode::dark || (appearance.mode == SolvaranAppearance::Mode::system && systemIsDark);
    }

    juce::Result setAppearanceMode (SolvaranGlobals& settings, SolvaranAppearance::Mode mode)
    {
        settings.appearance.mode = mode;
        settings.appearance.hasStoredMode = true;
        return saveChosen (settings, { SolvaranGlobals::appearanceModeKey });
    }

    juce::Result setTooltipSettings (SolvaranGlobals& settings, int delayMilliseconds, bool restart)
    {
        settings.restartTooltipDelay = restart;
        settings.tooltipDelayMilliseconds = juce::jlimit (SolvaranGlobals::minimumTooltipDelayMilliseconds,
                                                          SolvaranGlobals::maximumTooltipDelayMilliseconds, delayMilliseconds);
        return saveChosen (settings, { SolvaranGlobals::tooltipDelayKey, SolvaranGlobals::restartTooltipDelayKey });
    }

    std::unique_ptr<juce::TooltipWindow> makeTooltipWindow (juce::Component* window, const SolvaranGlobals& settings)
    {
        // Either window takes the delay by value, so a later change in the settings does not reach
        // it by itself.
        if (settings.restartTooltipDelay)
            return std::make_unique<SolvaranTooltipWindow> (window, settings.tooltipDelayMilliseconds);

        return std::make_unique<juce::TooltipWindow> (window, settings.tooltipDelayMilliseconds);
    }

    bool isOfferedScalePercent (int percent)
    {
        // Steps count from the minimum: with 70 as the minimum, 110 leaves 40 and is offered, 115
        // leaves 45 and is not.
        return percent >= PluginUiScale::minimumPercent && percent <= PluginUiScale::maximumPercent
               && (percent - PluginUiScale::minimumPercent) % 10 == 0;
    }

    ScaleChoice setInterfaceScale (SolvaranGlobals& settings, int percent)
    {
        const auto text = juce::String (percent) + "%";

        // The default choice reads as unchanged and ok, so a refused size reports no failure.
        if (! isOfferedScalePercent (percent))
            return {};

        // A scale chosen again is stored all the same: another window may have stored another.
        ScaleChoice choice;
        // Has to be read before setScaleText replaces the current text.
        choice.changed = text != PluginUiScale::currentScaleText();
        PluginUiScale::setScaleText (text);
        choice.saved = saveChosen (settings, { PluginUiScale::propertyKey });
        return choice;
    }

    juce::Result finishFirstRunSetup (SolvaranGlobals& settings)
    {
        // The mode itself is not touched: the one in force when the setup ends is kept as chosen.
        settings.appearance.hasStoredMode = true;
        settings.appearance.setupVersion = 1;
        return saveChosen (settings, {});
    }

    juce::String notSavedText (const juce::String& what, const juce::Result& saved)
    {
        return what + " not saved: " + saved.getErrorMessage();
    }

    // A first "Permission denied" for a setting gives true, the same again false, another reason
    // true. A success for one setting clears the notes of all and gives true only if there were
    // some.
    bool UnsavedSettings::note (const juce::String& what, const juce::Result& saved)
    {
        if (saved.wasOk())
        {
            const auto changed = ! failures.empty();
            failures.clear();
            return changed;
        }

        const auto found = std::find_if (failures.begin(), failures.end(), [&what] (const auto& f) { return f.first == what; });

        if (found == failures.end())
        {
            failures.emplace_back (what, saved.getErrorMessage());
            return true;
        }

        const auto changed = found->second != saved.getErrorMessage();
        // Overwritten in place, so the setting keeps its position in text().
        found->second = saved.getErrorMessage();
        return changed;
    }

    bool UnsavedSettings::isNotSavedText (const juce::String& text) const
    {
        // Each line is built again and compared whole, so a text with a reason since replaced no
        // longer matches.
        return std::any_of (failures.begin(), failures.end(),
                            [&text] (const auto& f) { return text == notSavedText (f.first, juce::Result::fail (f.second)); });
    }

    juce::String UnsavedSettings::text() const
    {
        juce::StringArray texts;

        for (const auto& [what, why] : failures)
            texts.add (notSavedText (what, juce::Result::fail (why)));

        return texts.joinIntoString ("; ");
    }
}
