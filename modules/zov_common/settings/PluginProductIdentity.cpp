/*
 * Keeps one product identity for the whole process, set by registration and handed out by value.
 */
#include "PluginProductIdentity.h"
#include "../utilities/PluginRegisteredValue.h"

namespace
{
    PluginRegisteredValue<PluginProductIdentity>& registeredIdentity()
    {
        // Constructed on the first call, so static initialisers in other files can already use it.
        static PluginRegisteredValue<PluginProductIdentity> identity;
        return identity;
    }
}

void registerPluginProductIdentity (const PluginProductIdentity& identity)
{
    registeredIdentity().set (identity);
}

PluginProductIdentity pluginProductIdentity()
{
    return registeredIdentity().get();
}
