#include "ui/window/SolvaranWindowMinimumSize.h"

SolvaranWindowMinimumSize::SolvaranWindowMinimumSize (juce::Component& contentToWatch, int width, int height)
    : content (contentToWatch), minimumWidth (width), minimumHeight (height), hints ([this] { tellWindowManager(); })
{
    content.addComponentListener (this);
    watchTopLevelWindow();
}

SolvaranWindowMinimumSize::~SolvaranWindowMinimumSize()
{
    if (auto* top = window.getComponent())
        top->removeComponentListener (this);

    content.removeComponentListener (this);
}

juce::Rectangle<int> SolvaranWindowMinimumSize::getWindowMinimum() const
{
    auto* top = window.getComponent();

    if (top == nullptr || top == &content)
        return {};

    const auto area = top->getLocalArea (&content, content.getLocalBounds());
    const auto minimum = top->getLocalArea (&content, juce::Rectangle<int> (minimumWidth, minimumHeight));

    // What lies right of and below the content. A window smaller than its content (a window
    // manager that ignored the hints) still has its border there, though the content covers it.
    auto right = juce::jmax (0, top->getWidth() - area.getRight());
    auto bottom = juce::jmax (0, top->getHeight() - area.getBottom());

    if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (top))
    {
        const auto border = resizable->getContentComponentBorder();
        right = juce::jmax (right, border.getRight());
        bottom = juce::jmax (bottom, border.getBottom());
    }

    return { area.getX() + minimum.getWidth() + right, area.getY() + minimum.getHeight() + bottom };
}

void SolvaranWindowMinimumSize::componentParentHierarchyChanged (juce::Component&)
{
    watchTopLevelWindow();
}

void SolvaranWindowMinimumSize::componentMovedOrResized (juce::Component& moved, bool, bool)
{
    // The framework has just replaced the hints of a window it moved or resized.
    if (&moved == window.getComponent())
        tellWindowManager();
}

void SolvaranWindowMinimumSize::componentVisibilityChanged (juce::Component& changed)
{
    if (&changed == window.getComponent())
        tellWindowManager();
}

void SolvaranWindowMinimumSize::componentBeingDeleted (juce::Component& deleted)
{
    if (&deleted == window.getComponent())
        window = nullptr;
}

void SolvaranWindowMinimumSize::watchTopLevelWindow()
{
    auto* top = content.getTopLevelComponent();

    if (top != window.getComponent())
    {
        if (auto* previous = window.getComponent(); previous != nullptr && previous != &content)
            previous->removeComponentListener (this);

        window = top;

        if (top != &content)
            top->addComponentListener (this);
    }

    // Also for the same window: it may have a new native window now.
    tellWindowManager();
}

void SolvaranWindowMinimumSize::tellWindowManager()
{
    auto* top = window.getComponent();
    const auto minimum = getWindowMinimum();

    if (top == nullptr || minimum.isEmpty())
        return;

    auto* peer = top->getPeer();

    if (peer == nullptr)
        return;

    // The window's size in the display's pixels: under the interface scale, then the display's.
    const auto scale = (double) top->getDesktopScaleFactor() * peer->getPlatformScaleFactor();
    const auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    // Rounded as the framework rounds the window's own size, so the window at its minimum is
    // exactly as large as the framework makes it when it sizes it to that minimum itself.
    hints.setMinimumSize (peer->getNativeHandle(), bounds, juce::roundToInt (minimum.getWidth() * scale),
                          juce::roundToInt (minimum.getHeight() * scale));
}
