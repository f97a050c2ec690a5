#pragma once

#include <zov_common/zov_common.h>

#include <functional>

/**
    The editor's sizing under the process-wide interface scale (PluginUiScale). The editor calls
    applyInterfaceScale() when it opens, when its size is restored and when the scale may have
    changed; this object remembers the scale it applied last and decides what the window gets.
    A capture run always draws at scale 1.0, so its pictures do not depend on the user's setting.

    Threads: message thread only.
*/
class SolvaranInterfaceScale
{
public:
    /** Applies a size (in unscaled pixels) and a scale to the editor's top-level window. */
    using ApplyToWindow = std::function<void (int width, int height, double scale)>;

    static constexpr int defaultWidth = 1152;
    static constexpr int defaultHeight = 648;

    explicit SolvaranInterfaceScale (ApplyToWindow applyToWindow, bool captureMode = isCaptureMode());

    /** -1 for either value means that no size is given. With an unchanged scale: a given size is
        applied, no size does nothing. With a new scale: the given size, or 1152 x 648 when none is
        given, is applied with the new scale. */
    void applyInterfaceScale (int width = -1, int height = -1);

    /** The scale the next application applies: the user's setting, or 1.0 in a capture run. */
    double targetScale() const;

    /** The scale applied last; 0 before the first application. */
    double getAppliedScale() const noexcept { return appliedScale; }

private:
    ApplyToWindow applyToWindow;
    bool captureMode;
    double appliedScale = 0.0;
};
