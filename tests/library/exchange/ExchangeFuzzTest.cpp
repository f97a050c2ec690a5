/*
 * Two valid documents are damaged either as parsed JSON trees, by replaceRandomValue, or as raw
 * bytes, by Mutator::mutate, and readEverything passes what still parses to the JSON readers.
 * Playlists and single file references are mutated as bytes. The checks do not say which input
 * must be refused; they compare the returned flag, the error text and the output with each other.
 * Each test has its own Mutator with a fixed seed, so an added or removed pick call changes the
 * inputs that follow it. The tests that lower the address-space limit build their seeds first and
 * get the old limit back on return.
 */
#include <gtest/gtest.h>

#include "library/exchange/ExchangeFixtures.h"
#include "library/exchange/SolvaranCollectionFile.h"
#include "library/exchange/SolvaranExchangeJson.h"
#include "library/exchange/SolvaranMetadataFile.h"
#include "library/exchange/SolvaranPlaylistImport.h"
#include "library/exchange/SolvaranTrackAnalysisJson.h"
#include "model/text/SolvaranUtf8.h"
#include "model/text/SolvaranVersionedJson.h"
#include "support/TestSupport.h"

#include <random>
#include <sys/resource.h>

/*
    Mutation fuzzing of every reader of outside bytes: the metadata and collection files, the
    track analysis members inside them, M3U playlists and playlist file references. Each loop
    starts from valid files and runs a fixed number of seeded mutations, so a failure reproduces
    exactly. A reader must neither crash nor hang, must keep its result consistent (a refusal has
    a message and no tracks), and must stay within a bounded amount of memory.
*/

using namespace solvaran::test;

namespace
{
    using Bytes = std::string;

    /** Raises std::bad_alloc instead of growing without bound: the address space may grow by at
        most the given amount while the object lives. */
    class ScopedAddressSpaceLimit
    {
    public:
        explicit ScopedAddressSpaceLimit (rlim_t extraBytes)
        {
            // Kept whole, because the destructor has to put back the soft limit found here.
            getrlimit (RLIMIT_AS, &previous);
            long pages = 0, ignored = 0;
            if (auto* statm = std::fopen ("/proc/self/statm", "r"))
            {
                // The first field of statm is the total size of the address space in pages. If it
                // cannot be read, pages stays 0 and no limit is set, so the test still runs,
                // without the memory bound.
                if (std::fscanf (statm, "%ld %ld", &pages, &ignored) != 2)
                    pages = 0;
                std::fclose (statm);
            }

            if (pages > 0)
            {
                rlimit lowered = previous;
                // The limit counts what the process has already mapped, so the allowance goes on
                // top: 250000 pages of 4096 bytes are 1024000000 bytes, and with 1 GiB more the
                // limit is 2097741824.
                lowered.rlim_cur = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + extraBytes;
                // A soft limit above the hard one would be rejected. The hard limit stays as it
                // was, since an unprivileged process could not raise it again in the destructor.
                if (previous.rlim_max == RLIM_INFINITY || lowered.rlim_cur < previous.rlim_max)
                    setrlimit (RLIMIT_AS, &lowered);
            }
        }

        ~ScopedAddressSpaceLimit() { setrlimit (RLIMIT_AS, &previous); }

    private:
        rlimit previous {};
    };

    // 1 GiB, or 1073741824 bytes. The product is computed in unsigned int before the conversion,
    // so a factor four times larger would wrap to 0.
    constexpr rlim_t readerMemoryAllowance = 1024u * 1024u * 1024u;

    /** Byte-level mutations, with tokens that matter to JSON, to addresses and to UTF-8. */
    class Mutator
    {
    public:
        explicit Mutator (std::uint32_t seed) : random (seed) {}

        // Applies one to four mutations in a row, each to the result of the one before, so a later
        // round may find the bytes already empty. The argument is a copy and the caller's seed
        // stays intact.
        Bytes mutate (Bytes bytes)
        {
            const auto rounds = 1 + pick (4);

            for (int r = 0; r < rounds; ++r)
            {
                // A valid index when there are bytes, and 0 when there are none. Insert, erase and
                // resize accept 0 on an empty string; the two cases that write to bytes[at] test
                // for it themselves.
                const auto at = bytes.empty() ? 0 : (size_t) pick ((int) bytes.size());

                switch (pick (8))
                {
                    case 0: if (! bytes.empty()) bytes[at] = (char) (bytes[at] ^ (1 << pick (8))); break;
                    case 1: if (! bytes.empty()) bytes[at] = (char) pick (256); break;
                    case 2: bytes.insert (at, 1, (char) pick (256)); break;
                    // Removes up to 63 bytes; erase stops at the end by itself when fewer are
                    // left.
                    case 3: bytes.erase (at, (size_t) pick (64)); break;
                    // Copies up to 255 bytes from one place to another, which gives repeated
                    // members and lines. The start may equal the size, where substr returns an
                    // empty string instead of throwing.
                    case 4: bytes.insert (at, bytes.substr ((size_t) pick ((int) bytes.size() + 1), (size_t) pick (256))); break;
                    case 5: bytes.insert (at, token()); break;
                    // Cuts the input off at the chosen position, as an interrupted copy would;
                    // position 0 leaves nothing.
                    case 6: bytes.resize (at); break;
                    default:
                    {
                        Bytes repeated;
                        const auto piece = token();
                        // Up to 1999 copies of one token. With an opening bracket this is deep
                        // nesting, which tests a parser's recursion, and with a digit token a very
                        // long number.
                        for (int i = pick (2000); --i >= 0;)
                            repeated += piece;
                        bytes.insert (at, repeated);
                        break;
                    }
                }
            }

            return bytes;
        }

        /** A random JSON value of every kind the readers must refuse or convert. */
        juce::var randomValue()
        {
            // The array case calls this method twice more, but is chosen once in twelve times, so
            // the nesting ends after a few levels in practice.
            switch (pick (12))
            {
                case 0:  return {};
                case 1:  return pick (2) == 0;
                // Small whole numbers from -5 to 14, so negative counts and indexes come up as
                // well as plausible ones.
                case 2:  return pick (20) - 5;
                case 3:  return std::numeric_limits<juce::int64>::max();
                case 4:  return -1.0e300;
                case 5:  return std::numeric_limits<double>::quiet_NaN();
                case 6:  return juce::String (token());
                case 7:  return "";
                case 8:  return juce::Array<juce::var> { randomValue(), randomValue() };
                // The var takes over the new object through its reference count.
                case 9:  return new juce::DynamicObject();
                case 10: return "ecma418";
                default: return juce::String::repeatedString ("9", 40);
            }
        }

        // Returns 0 to count - 1, and 0 without drawing a number when count is 1 or less. The
        // plain remainder is deliberate in effect: the standard fixes the output of mt19937 but
        // not that of its distributions, which could differ between libraries and change the
        // inputs.
        int pick (int count) { return count <= 1 ? 0 : (int) (random() % (std::uint32_t) count); }

    private:
        Bytes token()
        {
            static const char* const tokens[] = {
                "{", "}", "[", "]", "\"", "'", "\\", ":", ",", "null", "-", "-1", "1e999", "0.5", "\\u0000", "\\ud800",
                "%00", "%", "%e9", "%2F", "+", "file://", "localhost/", "://", "~", "//", "C:", "\r", "\n", "\r\n",
                "\xef\xbb\xbf", "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", std::string ("\0", 1).c_str(),
                "#PLAYLIST:", "#EXTINF:", "sdjcollection:", "99999999999999999999", "\"personalRating\": 0",
            };
            const auto index = (size_t) pick ((int) std::size (tokens));
            // Entry 35 is the single NUL byte. It is built by length, since a string made from a C
            // string ends before the first NUL and would be empty. A token added or removed before
            // that entry shifts the index.
            return index == 35 ? Bytes (1, '\0') : Bytes (tokens[index]);
        }

        std::mt19937 random;
    };

    Bytes bytesOf (const juce::String& text) { return text.toStdString(); }

    /** The bytes as the readers receive text: only strict UTF-8 becomes a string. */
    bool textOf (const Bytes& bytes, juce::String& text)
    {
        return decodeStrictUtf8 (bytes.data(), bytes.size(), text);
    }

    // One grouped and rated track with a hash and a tempo correction, and one plain track, so that
    // optional members are there to be mutated. Here the group is given by name, while
    // collectionSeed gives it by id.
    juce::var metadataSeed()
    {
        auto a = makeAnalysedTrack ("/music/a.flac", "p1");
        a.group = "House";
        a.personalRating = 3;
        a.contentHash = juce::String::repeatedString ("0f", 32);
        a.bpmOverride = 125.0;
        juce::var document;
        EXPECT_TRUE (SolvaranLibrary::metadataToJson ({ a, makeAnalysedTrack ("/music/b.wav", "p2") },
                                                      { makeGroup ("g", "House", 0, 1) }, document, {}));
        return document;
    }

    // The counts agree with each other, 2 tracks of which 1 is in the group and 1 is not, so that
    // a refusal comes from a mutation and not from the seed.
    juce::var collectionSeed()
    {
        const auto header = makeCollectionHeader ("c1", "Shared", 2, { makeGroup ("g", "House", 0, 1) }, 1);
        auto a = makeAnalysedTrack ("/music/a.flac", "p1");
        a.groupId = "g";
        juce::var document;
        EXPECT_TRUE (SolvaranLibrary::collectionToJson (header, { { "p1", a }, { "p2", makeAnalysedTrack ("/music/b.wav", "p2") } },
                                                        document, {}));
        return document;
    }

    /** Runs every JSON reader over one parsed value and checks that each result is consistent. */
    void readEverything (const juce::var& value, const juce::String& context)
    {
        std::vector<SolvaranLibrary::Track> tracks;
        juce::StringArray groups;
        juce::String error;
        const auto metadataRead = SolvaranLibrary::readMetadataFile (value, tracks, groups, error, {});
        // Success and an empty error must go together: a refusal without a message fails here, and
        // so does a message left behind by a successful read.
        ASSERT_EQ (metadataRead, error.isEmpty()) << context;
        ASSERT_TRUE (metadataRead || tracks.empty()) << context;

        SolvaranLibrary::RemoteCollection collection;
        std::vector<SolvaranLibrary::CollectionTrack> collectionTracks;
        // Cleared before each further reader, because the check after it takes any text in error
        // as that reader's own.
        error.clear();
        const auto collectionRead = SolvaranLibrary::readCollectionFile (value, collection, collectionTracks, error, {});
        ASSERT_EQ (collectionRead, error.isEmpty()) << context;
        ASSERT_TRUE (collectionRead || collectionTracks.empty()) << context;

        if (collectionRead)
        {
            ASSERT_EQ (collection.trackCount, (int) collectionTracks.size());
            // A collection that was accepted must not carry a local path, rating or content hash,
            // even if a mutation put one in.
            for (const auto& track : collectionTracks)
                ASSERT_TRUE (track.track.path.isEmpty() && track.track.personalRating == 0 && track.track.contentHash.isEmpty());
        }

        // Runs whether or not the file readers accepted the document, so the entries of a refused
        // one are read too. A value without an array under this name is skipped.
        if (const auto* entries = value["tracks"].getArray())
        {
            for (int i = 0; i < entries->size(); ++i)
            {
                SolvaranLibrary::Track track;
                error.clear();
                const auto read = SolvaranLibrary::trackAnalysisFromJson (entries->getReference (i), i, track, error);
                ASSERT_EQ (read, error.isEmpty()) << context;
            }
        }
    }

    /** Replaces one value somewhere in the document (object member or array element) with a random one. */
    void replaceRandomValue (juce::var& node, Mutator& mutator, int depth = 0)
    {
        // Walks down at random and edits one place. A container is entered two times in three, up
        // to six levels deep; otherwise the value is removed or replaced. An empty object or array
        // ends the walk without a change, so an edit can have no effect.
        if (auto* object = node.getDynamicObject())
        {
            auto& properties = object->getProperties();
            if (properties.size() == 0)
                return;

            const auto index = mutator.pick (properties.size());
            const auto name = properties.getName (index);

            if (depth < 6 && mutator.pick (3) != 0 && (properties[name].isObject() || properties[name].isArray()))
            {
                // A copied var shares its object or array with the original, so an edit made
                // through the copy changes the document itself.
                auto child = properties[name];
                replaceRandomValue (child, mutator, depth + 1);
            }
            else if (mutator.pick (5) == 0)
                object->removeProperty (name);
            else
                object->setProperty (name, mutator.randomValue());
        }
        else if (auto* array = node.getArray())
        {
            if (array->isEmpty())
                return;

            const auto index = mutator.pick (array->size());
            // A reference into the array, so the assignment at the end replaces the element in
            // place.
            auto& child = array->getReference (index);

            if (depth < 6 && mutator.pick (3) != 0 && (child.isObject() || child.isArray()))
                replaceRandomValue (child, mutator, depth + 1);
            else if (mutator.pick (4) == 0)
                array->remove (index);
            else
                child = mutator.randomValue();
        }
    }
}

TEST (ExchangeFuzz, MutatedExchangeDocumentsAreRefusedOrReadConsistently)
{
    // Even iterations use the metadata document and odd ones the collection document.
    const juce::var seeds[] = { metadataSeed(), collectionSeed() };
    Mutator mutator (20261214);
    ScopedAddressSpaceLimit limit (readerMemoryAllowance);

    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        const auto& seed = seeds[iteration % 2];
        juce::var value;
        // Going through text is needed because copied vars share their nodes: edits would reach
        // the seed and pile up from one iteration to the next.
        ASSERT_TRUE (parseJsonText (juce::JSON::toString (seed), value).wasOk()); // a deep copy

        for (int edits = 1 + mutator.pick (3); --edits >= 0;)
            replaceRandomValue (value, mutator);

        readEverything (value, "structural iteration " + juce::String (iteration));
        // A failed ASSERT in readEverything leaves that function only, so the loop has to stop
        // itself.
        if (HasFatalFailure())
            return;
    }
}

TEST (ExchangeFuzz, MutatedExchangeFileBytesAreRefusedOrReadConsistently)
{
    TempFolder folder;
    const Bytes seeds[] = { bytesOf (jsonFileText (metadataSeed())), bytesOf (jsonFileText (collectionSeed())) };
    Mutator mutator (7);
    ScopedAddressSpaceLimit limit (readerMemoryAllowance);

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        const auto bytes = mutator.mutate (seeds[iteration % 2]);
        juce::var value;
        juce::String text;

        // Bytes that are not strict UTF-8, or do not parse, count as refused here and reach no
        // reader. Damage to a single character often still parses, and those inputs are the ones
        // checked further.
        if (textOf (bytes, text) && parseJsonText (text, value).wasOk())
            readEverything (value, "byte iteration " + juce::String (iteration));
        if (HasFatalFailure())
            return;

        // Every tenth input goes through the file loader as well.
        if (iteration % 10 == 0)
        {
            const auto file = folder.file ("fuzz.sdjcollection");
            // A mutation may leave no bytes at all, and then the result of the write does not
            // matter: the loader's flag and error still have to agree.
            ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()) || bytes.empty());
            juce::String error;
            juce::var loaded;
            const auto loadedOk = SolvaranLibrary::loadExchangeJsonFile (file, "collection", loaded, error, {});
            ASSERT_EQ (loadedOk, error.isEmpty());
        }
    }
}

TEST (ExchangeFuzz, MutatedPlaylistsAreRefusedOrReadConsistently)
{
    TempFolder folder;
    // Both audio files have to exist, since the loop below requires each path that is read to be a
    // real file.
    const auto track = folder.file ("music/a.flac");
    track.getParentDirectory().createDirectory();
    track.create();
    folder.file ("music/b b+.wav").create();

    // The first seed has CRLF lines, an absolute path and a path relative to the playlist. The
    // second has a byte order mark, LF lines, a file URL, a quoted name, a web address and a
    // Windows path. substring (1) drops the folder's leading slash, which the URL prefix already
    // supplies.
    const Bytes seeds[] = {
        bytesOf ("#EXTM3U\r\n#EXTENC:UTF-8\r\n#PLAYLIST:Set\r\n" + track.getFullPathName() + "\r\nmusic/a.flac\r\n"),
        bytesOf (juce::String::fromUTF8 ("\xef\xbb\xbf#EXTM3U\n#EXTINF:1,x\nfile:///") + folder.path().getFullPathName().substring (1)
                 + "/music/b%20b+.wav\n\"music/b b+.wav\"\n\nhttp://x/y.mp3\nC:\\a.wav\n"),
    };

    Mutator mutator (1412);
    const auto playlist = folder.file ("fuzz.m3u8");
    ScopedAddressSpaceLimit limit (readerMemoryAllowance);

    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        const auto bytes = mutator.mutate (seeds[iteration % 2]);
        playlist.deleteFile();
        // JUCE's replaceWithData deletes the file when it gets no bytes, so an empty playlist has
        // to be made with create.
        if (! bytes.empty())
            ASSERT_TRUE (playlist.replaceWithData (bytes.data(), bytes.size()));
        else
            ASSERT_TRUE (playlist.create().wasOk());

        const auto read = parsePlaylistFile (playlist);
        const auto context = "iteration " + juce::String (iteration);
        // Together these two lines demand exactly one of the two, an error or at least one path. A
        // playlist that yields no path must therefore say why.
        ASSERT_TRUE (read.error.isEmpty() || read.paths.isEmpty()) << context;
        ASSERT_TRUE (read.error.isNotEmpty() || ! read.paths.isEmpty()) << context;

        for (const auto& path : read.paths)
            ASSERT_TRUE (juce::File (path).existsAsFile()) << context << ": " << path;

        // Problems with single entries are reported beside the paths and must tell the user which
        // line they are about.
        for (const auto& problem : read.problems)
            ASSERT_TRUE (problem.startsWith ("Line ")) << context;
    }
}

TEST (ExchangeFuzz, MutatedFileReferencesResolveOrNameAProblem)
{
    // Nothing creates this playlist; the references are parsed without it being on disk.
    const juce::File playlist ("/lists/set.m3u");
    const Bytes seeds[] = { "/m/a.flac", "\"/m/a b.flac\"", "file:///m/a%20b+c.flac", "file://localhost/m/a.wav",
                            "..\\music\\x.mp3", "https://host/a.mp3", "C:\\x.wav", "~/a.ogg" };
    Mutator mutator (99);

    for (int iteration = 0; iteration < 20000; ++iteration)
    {
        const auto bytes = mutator.mutate (seeds[(size_t) iteration % std::size (seeds)]);
        juce::String line;
        if (! textOf (bytes, line))
            continue;

        juce::String problem;
        const auto file = SolvaranPlaylistImport::parseFileUrl (line, playlist, problem);
        // Exactly one outcome is allowed, a file without a problem or a problem with the empty
        // File.
        ASSERT_EQ (problem.isEmpty(), file != juce::File()) << line;
        // The mutations insert line breaks, and none may end up in a resolved path. A refused line
        // passes too, as the empty File has an empty path.
        ASSERT_FALSE (file.getFullPathName().containsAnyOf ("\r\n")) << line;
    }
}
