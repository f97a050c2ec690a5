/*
 * Translates bracketed icon names into one-character strings through a hash table filled once from
 * a constant list. Several names may share a code point: "<next>" and "<optimize>" give the same
 * glyph, as do "<reset>" and "<restart>".
 */
#include "PluginIconGlyphs.h"

#include <unordered_map>

namespace
{
    struct Icon
    {
        const char* name;
        juce::juce_wchar codePoint;
    };

    constexpr Icon icons[] = {
        { "<edit>", 0xe3c9 },           { "<settings>", 0xe8b8 },       { "<reset>", 0xf053 },
        { "<open>", 0xeaf3 },           { "<close>", 0xe5cd },          { "<play>", 0xe037 },
        { "<pause>", 0xe034 },          { "<stop>", 0xe047 },           { "<back>", 0xe5c4 },
        { "<next>", 0xe5c8 },           { "<optimize>", 0xe5c8 },       { "<export>", 0xe2c4 },
        { "<link>", 0xe157 },           { "<link_off>", 0xe16f },       { "<sync>", 0xe627 },
        { "<sync_disabled>", 0xe628 },  { "<check_box>", 0xe834 },      { "<check_box_outline_blank>", 0xe835 },
        { "<timer>", 0xe425 },          { "<last_page>", 0xe5dd },      { "<restart>", 0xf053 },
        { "<flash_on>", 0xe3e7 },       { "<flash_off>", 0xe3e6 },      { "<layers>", 0xe53b },
        { "<layers_clear>", 0xe53c },   { "<tune>", 0xe429 },           { "<graphic_eq>", 0xe1b8 },
        { "<fullscreen>", 0xe5d0 },     { "<fullscreen_exit>", 0xe5d1 }, { "<expand_less>", 0xe5ce },
        { "<expand_more>", 0xe5cf },    { "<lock>", 0xe897 },           { "<lock_open>", 0xe898 },
        { "<visibility>", 0xe8f4 },     { "<search>", 0xe8b6 },
    };
}

juce::String iconGlyph (const juce::String& name)
{
    // Built on the first call, with the language guarding the initialisation against concurrent
    // callers; later calls just read it. The keys are strings, so names compare by content and not
    // by pointer, and emplace would keep the first of two equal names.
    static const auto table = []
    {
        std::unordered_map<std::string, juce::juce_wchar> map;

        for (const auto& icon : icons)
            map.emplace (icon.name, icon.codePoint);

        return map;
    }();

    // An unknown name is returned as it came, so captions can pass through here without a test
    // beforehand.
    const auto found = table.find (name.toStdString());
    return found == table.end() ? name : juce::String::charToString (found->second);
}
