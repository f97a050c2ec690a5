#include "ui/library/LibraryLoadingOverlay.h"

namespace
{
    constexpr int margin = 32;
    constexpr int maximumCardWidth = 480;
    constexpr int cardPadding = 24;
    constexpr int cardTop = 18;
    constexpr int fullCardHeight = 132;
    constexpr int titleHeight = 28, gapHeight = 10, barHeight = 20;
    constexpr float cornerSize = 8.0f;
    constexpr float titleFontHeight = 18.0f;
    constexpr float messageFontHeight = 13.0f;
    constexpr int maximumMessageLines = 12;

    constexpr const char* loadingTitle = "Loading Library";
    constexpr const char* loadingMessage = "Checking tracks and preparing your workspace.";
    constexpr const char* missingTitle = "Library Not Available";
}

LibraryLoadingOverlay::Layout LibraryLoadingOverlay::layoutFor (int width, int height, int messageHeight)
{
    const auto cardWidth = width >= margin + 1 ? juce::jmin (width - margin, maximumCardWidth) : 0;
    const auto contentWidth = juce::jmax (0, cardWidth - 2 * cardPadding);
    const auto room = height - margin;
    messageHeight = juce::jmax (oneLineMessageHeight, messageHeight);
    const auto cardHeightWanted = fullCardHeight + messageHeight - oneLineMessageHeight;
    int cardHeight = 0, rows[4] = { 0, 0, 0, 0 };

    if (room >= cardHeightWanted)
    {
        cardHeight = cardHeightWanted;
        rows[0] = titleHeight, rows[1] = messageHeight, rows[2] = gapHeight, rows[3] = barHeight;
    }
    else if (room > 0)
    {
        // Too little room: the rows give way from the bottom, the bar first.
        cardHeight = room;
        auto rest = juce::jmax (0, height - 68);
        const int wanted[4] = { titleHeight, messageHeight, gapHeight, barHeight };

        for (int i = 0; i < 4; ++i)
        {
            rows[i] = juce::jmin (rest, wanted[i]);
            rest -= rows[i];
        }
    }

    Layout layout;
    layout.card = juce::Rectangle<int> (cardWidth, cardHeight).withCentre ({ width / 2, height / 2 });
    auto y = layout.card.getY() + cardTop;
    const auto x = layout.card.getX() + cardPadding;
    layout.title = { x, y, contentWidth, rows[0] };
    y += rows[0];
    layout.message = { x, y, contentWidth, rows[1] };
    y += rows[1] + rows[2];
    layout.bar = { x, y, contentWidth, rows[3] };
    return layout;
}

LibraryLoadingOverlay::LibraryLoadingOverlay (PluginLookAndFeelManager& manager) : lookAndFeelManager (manager)
{
    // Opaque, and it takes the clicks itself, so the list beneath cannot be used while it shows.
    setOpaque (true);
    setInterceptsMouseClicks (true, true);

    title.setText (loadingTitle, juce::dontSendNotification);
    title.setFont (manager.getFancyFont (titleFontHeight).boldened());
    title.setJustificationType (juce::Justification::centred);
    message.setText (loadingMessage, juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    message.getProperties().set ("muted", true);
    // A reason longer than the card is wide wraps at its words onto the lines below. Its font is
    // set here (the one the look-and-feel gives a one-line row) so that the card measures the
    // lines in the font they are drawn in.
    message.setFont (manager.getFancyFont (messageFontHeight));
    message.getProperties().set ("wordWrap", true);
    message.setMinimumHorizontalScale (1.0f);

    for (auto* c : std::initializer_list<juce::Component*> { &title, &message, &bar })
    {
        c->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (c);
    }
}

void LibraryLoadingOverlay::setReason (const juce::String& reason, bool failed)
{
    const auto missing = reason.isNotEmpty() && failed;
    title.setText (missing ? missingTitle : loadingTitle, juce::dontSendNotification);
    message.setText (reason.isNotEmpty() ? reason : juce::String (loadingMessage), juce::dontSendNotification);
    bar.setVisible (! missing);
    resized();   // the card takes the height of the new text
    repaint();
}

void LibraryLoadingOverlay::paint (juce::Graphics& g)
{
    const auto background = lookAndFeelManager.getThemeColour (ThemeColour::panel);
    g.fillAll (background.brighter (0.02f));

    const auto card = currentLayout().card.toFloat();
    g.setColour (background.brighter (0.055f));
    g.fillRoundedRectangle (card, cornerSize);
    g.setColour (lookAndFeelManager.getThemeColour (ThemeColour::text).withAlpha (0.16f));
    g.drawRoundedRectangle (card, cornerSize, 1.0f);
}

LibraryLoadingOverlay::Layout LibraryLoadingOverlay::currentLayout() const
{
    const auto contentWidth = layoutFor (getWidth(), getHeight()).message.getWidth();
    if (contentWidth <= 0)
        return layoutFor (getWidth(), getHeight());

    // The lines are counted as the look-and-feel breaks them when it draws a wrapping label (it
    // fits the text with the framework's glyph arrangement, which may break where a text layout
    // would not), so the row holds every line it draws.
    const auto font = message.getFont();
    const auto border = message.getBorderSize();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, message.getText(), 0.0f, 0.0f, (float) juce::jmax (1, contentWidth - border.getLeftAndRight()),
                          (float) maximumMessageLines * font.getHeight(), message.getJustificationType(),
                          maximumMessageLines, message.getMinimumHorizontalScale());
    const auto lines = juce::jmax (1, juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getHeight() / font.getHeight()));
    const auto needed = (int) std::ceil ((float) lines * font.getHeight()) + border.getTopAndBottom();
    return layoutFor (getWidth(), getHeight(), needed);
}

void LibraryLoadingOverlay::resized()
{
    const auto layout = currentLayout();
    title.setBounds (layout.title);
    message.setBounds (layout.message);
    bar.setBounds (layout.bar);
}
