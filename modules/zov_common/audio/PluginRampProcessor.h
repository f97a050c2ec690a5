#pragma once

/**
    The common base of the products' gain stages that glide toward a requested gain. It carries
    nothing but the virtual destructor, so a stage can be owned through this type.
*/
class PluginRampProcessor
{
public:
    virtual ~PluginRampProcessor() = default;
};
