/*
 * Shows the about page: a panel with the product name, a tagline, the version and a logo. The
 * constructor fills the labels and looks the logo up once; resized computes the panel and logo
 * rectangles that paint then uses, so layout has to come before drawing. The labels are child
 * components and are drawn on top of the painted panel.
 */
#include "ui/about/SolvaranAboutComponent.h"

#include "ui/shared/SolvaranPageLayout.h"

#include <BinaryData.h>

using namespace SolvaranPageLayout;

namespace
{
    constexpr int panelInset = 24;
    constexpr int logoSize = 200;
    constexpr float cornerRadius = 6.0f;
}

SolvaranAboutComponent::SolvaranAboutComponent (PluginLookAndFeelManager& managerToUse)
    : manager (managerToUse), logo (logoImage())
{
    productName.setText ("Solvaran DJ", juce::dontSendNotification);
    productName.setFont (PluginLookAndFeelManager::getDisplayFont (32.0f));

    tagline.setText ("Find remarkable transitions by ear,\nthen build the mix around them.", juce::dontSendNotification);
    tagline.setFont (manager.getFancyFont (16.0f));
    tagline.getProperties().set ("muted", true);
    tagline.setMinimumHorizontalScale (0.72f);

    versionLine.setText (versionText(), juce::dontSendNotification);
    versionLine.setAlpha (0.78f);

    for (auto* label : { &productName, &tagline, &versionLine })
        addAndMakeVisible (label);
}

const juce::String& SolvaranAboutComponent::versionText()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const juce::String text = juce::String (JucePlugin_Name) + " v" + JucePlugin_VersionString;
    return text;
}

juce::Image SolvaranAboutComponent::logoImage()
{
    // Resources are fetched by a generated identifier, so the original file name is searched first
    // and its index gives the identifier. Without a match the result is a null image.
    for (int i = 0; i < SolvaranBinaryData::namedResourceListSize; ++i)
    {
        if (juce::String (SolvaranBinaryData::originalFilenames[i]) != "zov-256x256.png")
            continue;

        int size = 0;
        const auto* data = SolvaranBinaryData::getNamedResource (SolvaranBinaryData::namedResourceList[i], size);
        return juce::ImageCache::getFromMemory (data, size);
    }

    return {};
}

void SolvaranAboutComponent::resized()
{
    const auto area = getLocalBounds().reduced (pageInset);
    // The panel takes 38 percent of the width, held between 320 and 430, but never more than there
    // is: 1000 gives 380, 800 gives 320 instead of 304, and 300 gives 300.
    const auto panelWidth = juce::jmin (area.getWidth(), juce::jlimit (320, 430, area.getWidth() * 38 / 100));
    panel = area.withWidth (panelWidth);

    auto interior = panel.reduced (panelInset);
    // Each take shortens interior, so the order of these calls is the order on the page from top
    // to bottom.
    take (interior, 24);
    productName.setBounds (take (interior, 48));
    take (interior, 8);
    tagline.setBounds (take (interior, 54));
    take (interior, 16);
    versionLine.setBounds (take (interior, 28));

    const auto freeTop = versionLine.getBottom();
    // Keeps 28 pixels free at the bottom, and never lies above freeTop, so the space is not
    // negative in a low window.
    const auto freeBottom = juce::jmax (freeTop, interior.getBottom() - 28);
    // Centres the fixed-size logo in the remaining space: with 300 pixels free it starts 50 below
    // the version line.
    logoArea = { interior.getX() + (interior.getWidth() - logoSize) / 2, freeTop + (freeBottom - freeTop - logoSize) / 2, logoSize, logoSize };
}

void SolvaranAboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    paintPanel (g, *this, panel, cornerRadius);
    paintPicture (g, logo, logoArea, 0.6f);
}
