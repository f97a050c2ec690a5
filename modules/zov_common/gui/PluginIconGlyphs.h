#pragma once

/**
    Icon names in angle brackets ("<close>", "<search>") to the one-character text of their glyph in
    the symbolic font (Material Icons code points). A button showing such a text carries the style
    property "symbolic", so the look-and-feel draws and measures it in that font.

    Names match exactly (letter case and brackets included); any other text, a plain caption for
    example, comes back unchanged. Callable from any thread.
*/
juce::String iconGlyph (const juce::String& name);
