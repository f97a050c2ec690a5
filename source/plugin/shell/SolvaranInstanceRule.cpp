#include "plugin/shell/SolvaranInstanceRule.h"

bool commandLineAllowsSecondInstance (const juce::ArgumentList& args)
{
    for (auto* option : { "--capture", "--captureName", "--unit-tests",
                          "--solvaran-detect", "--solvaran-scan", "--solvaran-library",
                          "--help", "--dump-param-traits", "--savePreset" })
        if (args.containsOption (option))
            return true;

    return false;
}
