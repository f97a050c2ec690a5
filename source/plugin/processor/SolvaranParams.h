#pragma once

#include <zov_common/zov_common.h>

/** The product's parameter record: the family's flat record, unchanged. */
class SolvaranParams : public PluginParams
{
public:
    SolvaranParams() = default;
    ~SolvaranParams() override;
};
