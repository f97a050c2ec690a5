#pragma once

#include <zov_common/zov_common.h>

/** The companion application: the shared standalone shell with Solvaran DJ's options. */
class SolvaranStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    SolvaranStandaloneFilterApp() = default;

    bool moreThanOneInstanceAllowed() override;
};
