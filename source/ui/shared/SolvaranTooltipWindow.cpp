/*
 * Holds a tip back by answering the framework with an empty string until the pointer has rested
 * long enough. Each getTipFor call compares the control, cell, tip text and pointer position with
 * the stored ones: a difference stores the new values and restarts the clock, a match lets the
 * elapsed time decide. The listener on the watched control keeps the raw pointer to it from
 * outliving it.
 */
#include "ui/shared/SolvaranTooltipWindow.h"

namespace
{
    struct Cell
    {
        int row = -1;
        int column = 0;
    };

    /** The list row (and table column) under the pointer, from the nearest enclosing list box. */
    Cell cellUnder (juce::Component& component, juce::Point<float> screenPosition)
    {
        for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
        {
            if (auto* list = dynamic_cast<juce::ListBox*> (c))
            {
                const auto local = list->getLocalPoint (nullptr, screenPosition).roundToInt();
                Cell cell { list->getRowContainingPosition (local.x, local.y), 0 };

                if (auto* table = dynamic_cast<juce::TableListBox*> (list))
                {
                    // Looked up in the header's own coordinates, so a table scrolled sideways
                    // still gives the column under the pointer.
                    const auto inHeader = table->getHeader().getLocalPoint (nullptr, screenPosition).roundToInt();
                    cell.column = table->getHeader().getColumnIdAtX (inHeader.x);
                }

                return cell;
            }
        }

        return {};
    }
}

SolvaranTooltipWindow::SolvaranTooltipWindow (juce::Component* parent, int delay)
    : juce::TooltipWindow (parent, 0), delayMilliseconds (delay)
{
    setInterceptsMouseClicks (false, false);
}

SolvaranTooltipWindow::~SolvaranTooltipWindow()
{
    stopWatching();
}

juce::String SolvaranTooltipWindow::getTipFor (juce::Component& component)
{
    const auto tip = juce::TooltipWindow::getTipFor (component);

    if (tip.isEmpty())
    {
        stopWatching();
        return {};
    }

    const auto position = pointerPosition();
    const auto time = now();
    const auto cell = cellUnder (component, position);

    // With a delay of 800, a control first seen at 1000 answers from 1800 on; a new row at 1500
    // puts that off to 2300. lastPosition changes only on a restart, so slow drift adds up.
    if (&component != watchedComponent || cell.row != row || cell.column != column || tip != lastTip
        || position.getDistanceFrom (lastPosition) > allowedMovement)
    {
        // Comes before the new values are stored, because it clears them and unhooks the old
        // control.
        stopWatching();
        watchedComponent = &component;
        component.addComponentListener (this);
        row = cell.row;
        column = cell.column;
        lastTip = tip;
        lastPosition = position;
        startTime = time;
    }

    // The unsigned difference stays right when the counter wraps to 0.
    return time - startTime >= (juce::uint32) delayMilliseconds ? tip : juce::String();
}

// Row, column and start time keep old values; the null pointer alone forces the next getTipFor to
// restart.
void SolvaranTooltipWindow::stopWatching()
{
    if (watchedComponent != nullptr)
        watchedComponent->removeComponentListener (this);

    watchedComponent = nullptr;
    lastTip.clear();
    hideTip();
}

void SolvaranTooltipWindow::mouseEnter (const juce::MouseEvent&) { stopWatching(); }
void SolvaranTooltipWindow::mouseExit (const juce::MouseEvent&) { stopWatching(); }
void SolvaranTooltipWindow::mouseDown (const juce::MouseEvent&) { stopWatching(); }
void SolvaranTooltipWindow::mouseUp (const juce::MouseEvent&) { stopWatching(); }
void SolvaranTooltipWindow::mouseDrag (const juce::MouseEvent&) { stopWatching(); }
void SolvaranTooltipWindow::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) { stopWatching(); }

void SolvaranTooltipWindow::componentBeingDeleted (juce::Component&) { stopWatching(); }

juce::Point<float> SolvaranTooltipWindow::pointerPosition() const
{
    return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
}

juce::uint32 SolvaranTooltipWindow::now() const
{
    return juce::Time::getMillisecondCounter();
}
