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

/** Begins the line of a view due at or after the end of the input, which never opens. */
constexpr const char* captureViewAfterTheEndText = "Solvaran DJ capture view set after the end of the input, never opened: ";

/** Why a run with "--novideo" and without "--screenshot" is refused: it would render no frame. */
constexpr const char* captureNoFrameText =
    "--novideo without --screenshot renders no frame, so the capture could not succeed; add --screenshot, or leave out --novideo";

/** The capture options refused as the run reads them (a time that cannot be read, a range that
    ends before it starts, a view the window does not list, a view due after the end of the input,
    "--novideo" without "--screenshot", an input that cannot be read, an output that cannot be
    written), one line each; empty when every option can be taken. Asked
    before the state folder is judged or written, so a refused run leaves the folder as it was and
    the same folder serves the corrected run. */
juce::String captureOptionsProblem();

/** True when the window lists a view of that name (as written after "--captureView=", ".wide" included). */
using CaptureViewNameCheck = bool (*) (const juce::String& name);

/** The window sits above the shell, so it hands its check of view names to captureOptionsProblem
    here when the product is registered. Without one, every view name is taken until it opens. */
void registerCaptureViewNameCheck (CaptureViewNameCheck check);

/** Why the folder cannot be a capture's state folder before anything is written into it (no
    folder given, missing, not a folder, the user's data folder or beside it); empty when it can. */
juce::String captureStateFolderProblem (const juce::File& state, const juce::File& userDataFolder);
