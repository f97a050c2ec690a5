#pragma once

/** Registers the product with the common module (registerSolvaranProduct) with the processor as
    it ships: the processor with its window, the text faces with their fallback for the characters
    they lack (SolvaranFallbackTypeface), and the capture's list of views ("--listCaptureViews")
    after the product's command-line modes. The application calls it before it is constructed;
    the framework's plug-in hook (createPluginFilter) calls it when nothing is registered yet. */
void registerWindowedSolvaranProduct();
