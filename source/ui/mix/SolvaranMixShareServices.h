#pragma once

#include "mix/sharing/SolvaranMixShare.h"
#include "ui/mix/SolvaranMixPageLogic.h"

/**
    What the Mix page gives its share page: the share snapshot of the current Mix with the details
    being edited, the commit of edited sharing details as one undoable revision, the record of a
    publication result, and whether sharing is possible at all (the Share Mix button).

    A publication is not an edit: it is written into every revision of the Mix's history, so undo
    and redo never lose it, and a result for a Mix the page no longer shows goes to the document
    worker, which stores it with that Mix.

    Message thread only. The page owns one beside its logic, which must outlive it.
*/
class SolvaranMixShareServices
{
public:
    using Sharing = SolvaranMixDocument::Sharing;
    using Publication = SolvaranMixDocument::Publication;

    explicit SolvaranMixShareServices (SolvaranMixPageLogic& logic);

    /** The snapshot of a copy of the current Mix carrying these details; the Mix is not changed.
        A slot the listing lacks is told apart by whether the Library holds its track. */
    SolvaranMixShare::BuildResult createShareSnapshot (const Sharing& sharing, const SolvaranMixShare::LibraryHolds& libraryHolds);
    /** Commits "Edit Mix Sharing Details" unless the details equal the Mix's. */
    void editSharingDetails (const Sharing& sharing);
    void publicationChanged (const juce::String& mixId, const Publication& publication);

    /** Loaded, a listing ready, no document request, no generation and at least one track. */
    bool canShare() const;
    juce::String shareButtonTooltip() const;

private:
    SolvaranMixPageLogic& logic;

    JUCE_DECLARE_NON_COPYABLE (SolvaranMixShareServices)
};
