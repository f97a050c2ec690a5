#pragma once

#include <zov_common/zov_common.h>

/** The capture run's isolated state folder ("--captureState"). The application judges it before it
    starts any library service, so these checks live with the shell; the capture itself lives with
    the window it renders. */
/** Why the capture state folder cannot be used, empty when it can: it must exist, be a folder,
    be empty and not be (or lie inside, or hold) the user's own data folder, and the demonstration
    state must then be written into it (the first failure's text). Decided on the first call and
    kept, so the answer describes the folder before the run wrote into it. */
juce::String captureStateProblem();

/** True when the folder is the user's data folder, lies inside it or holds it, with links
    resolved in every component of both paths. */
bool overlapsUserDataFolder (const juce::File& state, const juce::File& userDataFolder);

/** The same judgement of a given folder against the user's data folder. */
juce::String captureStateProblemOf (const juce::File& state, const juce::File& userDataFolder);
