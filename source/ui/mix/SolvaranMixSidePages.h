#pragma once

#include <zov_common/zov_common.h>

/** The header every side page of the Mix page shares, taken from the top of `area`: 42 high, the
    back button at the left (116 wide, inset 4 at the top and bottom), then after a gap of 10 the
    title line (24 high) over the subtitle line. Pixels never more than remain. */
inline void layoutSidePageHeader (juce::Rectangle<int>& area, juce::Component& back, juce::Component& title, juce::Component& subtitle)
{
    auto header = area.removeFromTop (juce::jmin (42, area.getHeight()));
    back.setBounds (header.removeFromLeft (juce::jmin (116, header.getWidth())).reduced (0, juce::jmin (4, header.getHeight() / 2)));
    header.removeFromLeft (juce::jmin (10, header.getWidth()));
    title.setBounds (header.removeFromTop (juce::jmin (24, header.getHeight())));
    subtitle.setBounds (header);
}
