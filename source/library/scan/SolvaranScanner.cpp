#include "library/scan/SolvaranScanner.h"
#include "analysis/detect/FileContentHash.h"

SolvaranScanner::FileResult SolvaranScanner::detectFile (const juce::File& file, const SolvaranDetector::Options& options)
{
    FileResult fileResult;
    fileResult.path = file.getFullPathName();
    fileResult.result = SolvaranDetector::detect (file, options);

    // A canceled scan should stop quickly, not read the whole file once more for its hash.
    if (fileResult.result.status != DetectionStatus::canceled)
        fileResult.contentHash = fileContentHash (file);

    if (fileResult.result.status != DetectionStatus::ok)
        fileResult.error = fileResult.result.failureReason.isNotEmpty() ? fileResult.result.failureReason
                                                                        : detectionStatusName (fileResult.result.status);

    return fileResult;
}
