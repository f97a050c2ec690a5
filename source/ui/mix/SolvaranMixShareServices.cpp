/*
 * Turns the Mix page's state into a share snapshot and brings the results of sharing back into
 * that state. Edited details become one revision through the page logic. A publication result
 * makes no revision of its own: it is written to the document, the session and the document
 * worker, or to the worker alone when it names another Mix or a document operation is pending.
 */
#include "ui/mix/SolvaranMixShareServices.h"

SolvaranMixShareServices::SolvaranMixShareServices (SolvaranMixPageLogic& logicToUse)
    : logic (logicToUse)
{
}

SolvaranMixShare::BuildResult SolvaranMixShareServices::createShareSnapshot (const Sharing& sharing,
                                                                            const SolvaranMixShare::LibraryHolds& libraryHolds)
{
    auto copy = logic.document();
    copy.sharing = sharing;

    const auto listing = logic.getListing();
    static const std::vector<SolvaranLibrary::Track> noTracks;
    std::map<juce::String, int> index;

    // The listing and its index can each be null. A missing index leaves the map empty and a
    // missing listing is replaced by the empty vector, so the snapshot is still built.
    if (const auto& listed = logic.getListingIndex(); listed != nullptr)
        for (const auto& [key, position] : listed->firstPositions())
            index[key] = (int) position;

    return SolvaranMixShare::buildSnapshot (copy, listing != nullptr ? *listing : noTracks, index, logic.getSavedGems(), libraryHolds);
}

void SolvaranMixShareServices::editSharingDetails (const Sharing& sharing)
{
    if (sharing == logic.document().sharing)
        return;

    logic.document().sharing = sharing;
    logic.commitRevision ("Edit Mix Sharing Details");
}

void SolvaranMixShareServices::publicationChanged (const juce::String& mixId, const Publication& publication)
{
    if (mixId.isEmpty())
        return;

    if (mixId != logic.getActiveMixId() || logic.isDocumentOperationPending())
    {
        logic.getDocumentWorker().postPublicationUpdate (mixId, publication);
        return;
    }

    auto& stored = logic.document().sharing.publication;

    if (! (stored == publication))
        stored = publication;

    if (! logic.isMixDocumentLoaded() || logic.isDocumentOperationPending())
        return;

    // Only a result the session takes up is posted to the worker and shown in the history.
    if (logic.getSession().setPublication (publication))
    {
        logic.getDocumentWorker().postPublicationUpdate (mixId, publication);
        logic.refresh ({ SolvaranMixPageLogic::RefreshPart::history });
    }
}

bool SolvaranMixShareServices::canShare() const
{
    return logic.isMixDocumentLoaded() && logic.isLibraryListingReady() && ! logic.isDocumentOperationPending()
        && ! logic.isGenerating() && ! logic.document().slots.empty();
}

juce::String SolvaranMixShareServices::shareButtonTooltip() const
{
    return logic.document().slots.empty() ? "Add or generate a tracklist before sharing"
                                          : "Review public Mix details and the copy-ready tracklist";
}
