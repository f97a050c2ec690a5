#pragma once

/** Registers the product with the common module (registerSolvaranProduct) with the processor as
    it ships: the processor with its window, and the text faces with their fallback for the
    characters they lack (SolvaranFallbackTypeface). The application calls it before it is constructed;
    the framework's plug-in hook (createPluginFilter) calls it when nothing is registered yet. */
void registerWindowedSolvaranProduct();
