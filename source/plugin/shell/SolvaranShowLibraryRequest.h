#pragma once

#include <zov_common/zov_common.h>

/**
    A second launch of the application asks the running one to show its window. The framework
    detects the running instance but on Linux does not pass the launch on, so the new process says
    it over the library agent link instead: it connects to the agent on this machine, says hello,
    and once the agent has answered (so it has accepted this process as its own user's) sends the
    show-library message (the one a plug-in sends for its "show Library" command) and closes.

    Returns false with the reason in `error` when no agent of this user answered on the port or
    the message could not be sent. Blocks for at most about `timeoutMs`. Any thread.
*/
bool sendShowLibraryRequest (int port, int timeoutMs, juce::String& error);

/** The port of the application's library agent, or why there is none. */
struct SolvaranAgentPortChoice
{
    int port = 0;          // 0 when the variable's value was refused
    juce::String error;    // empty when the port can be used
};

/** The port of the application's library agent: the link's fixed port, unless the environment
    variable ZOV_SOLVARAN_DJ_AGENT_PORT is set. The variable lets the application's own tests (and
    a user's trial) run beside a user's running application without talking to it, so a value that
    is set but is not a port number (anything but a whole decimal number from 1 to 65535: empty,
    spaces, signs, letters, out of range) is refused with a message naming it, and no port is
    chosen: falling back to the fixed port would reach the very library the variable keeps out. */
SolvaranAgentPortChoice solvaranLibraryAgentPort();

/** The rule above for one value of the variable; null when it is not set. */
SolvaranAgentPortChoice agentPortFromVariable (const char* value);
