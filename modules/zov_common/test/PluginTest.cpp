/*
 * Hands the common module's tests to a runner and holds two of their bodies, the SQLite round trip
 * and the parsing of an update feed. One queue function per group passes a suite, a name and a
 * static function on to the runner. The bodies share no state, and a failed expectation throws, so
 * the lines after a check can rely on what it tested.
 */
#include "PluginTest.h"

#include <sqlite3.h>

void PluginTest::queueAllTests (PluginTests* runner)
{
    queueSQLiteTests (runner);
    queueParameterTests (runner);
    queueAudioProcessorStateTests (runner);
    queueDSPTests (runner);
    queueUpdateTests (runner);
}

void PluginTest::queueSQLiteTests (PluginTests* runner)
{
    // The final true runs the body inside this call, whatever the name filter says. Only posted
    // tests count as matched by a filter, so this one cannot make a filter that fits nothing look
    // successful.
    runner->queueTest ("SQLite", "SQLite test", &PluginTest::runSQLiteTest, true);
}

void PluginTest::queueParameterTests (PluginTests* runner)
{
    // The filter compares these names with case: "parameter" picks both tests, "Parameter"
    // neither. Results are stored by suite and name, so a repeated pair would overwrite the
    // earlier result.
    runner->queueTest (commonSuite, "Common parameter reset exclusions", &PluginTest::runParameterResetExclusionsTest, false);
    runner->queueTest (commonSuite, "Common registered parameter reset coverage", &PluginTest::runParameterResetCoverageTest, false);
}

void PluginTest::queueAudioProcessorStateTests (PluginTests* runner)
{
    runner->queueTest (commonSuite, "Common audio processor state", &PluginTest::runAudioProcessorStateTest, false);
}

void PluginTest::queueDSPTests (PluginTests* runner)
{
    runner->queueTest (commonSuite, "Common running statistics", &PluginTest::runRunningStatisticsTest, false);
    runner->queueTest (commonSuite, "Common plugin window pool", &PluginTest::runWindowPoolTest, false);
    runner->queueTest (commonSuite, "Common ramp crossfade", &PluginTest::runRampCrossfadeTest, false);
}

void PluginTest::queueUpdateTests (PluginTests* runner)
{
    runner->queueTest (commonSuite, "Common update feed parsing", &PluginTest::runUpdateFeedParsingTest, false);
}

//==============================================================================
void PluginTest::runSQLiteTest()
{
    // The library's own C interface, not the product's database layer.
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    const auto opened = sqlite3_open (":memory:", &database);

    // The members are references, so the destructor sees the statement that is prepared later, and
    // it also runs when a check throws. SQLite may hand out a handle even when opening fails,
    // which is why the guard comes before the first check.
    struct Release
    {
        sqlite3*& database;
        sqlite3_stmt*& statement;
        ~Release()
        {
            // The statement goes first: sqlite3_close refuses to close a connection that still has
            // an unfinalized one. A null statement is accepted.
            sqlite3_finalize (statement);
            sqlite3_close (database);
        }
    } release { database, statement };

    PluginTests::expectTrue (opened == SQLITE_OK, "expected SQLite in-memory database to open");
    PluginTests::expectTrue (database != nullptr, "expected SQLite database handle to be populated");

    for (const char* sql : { "create table plugin_test (id integer primary key, name text not null)",
                             "insert into plugin_test (name) values ('zov')" })
    {
        char* error = nullptr;
        const auto result = sqlite3_exec (database, sql, nullptr, nullptr, &error);
        // The text is copied and SQLite's buffer freed before the check, because a throw would
        // otherwise leak it.
        const juce::String message (error != nullptr ? juce::String::fromUTF8 (error) : juce::String());
        sqlite3_free (error);
        PluginTests::expectTrue (result == SQLITE_OK, "expected SQLite statement to execute: " + message);
    }

    // The first row of an empty table gets id 1.
    PluginTests::expectTrue (sqlite3_prepare_v2 (database, "select name from plugin_test where id = 1", -1, &statement, nullptr) == SQLITE_OK,
                             "expected SQLite select statement to prepare");
    PluginTests::expectTrue (sqlite3_step (statement) == SQLITE_ROW, "expected SQLite row to be returned");

    // SQLite owns this text, and the next step invalidates it, so it is compared before the result
    // set is run to its end.
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, 0));
    PluginTests::expectTrue (text != nullptr, "expected SQLite text column to be populated");
    PluginTests::expectTrue (juce::String::fromUTF8 (text) == "zov", "expected SQLite text column to round-trip");
    PluginTests::expectTrue (sqlite3_step (statement) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

void PluginTest::runUpdateFeedParsingTest()
{
    const juce::String download = juce::String (PluginUpdateCheck::defaultServiceAddress) + "/download/";
    // Only the numeric name spoils the second entry, so a count of 1 shows that the name's type is
    // checked.
    const juce::String feed = R"({"projects":[{"name":"Example Product","version":"1.2.3","download":")" + download
                            + R"("},{"name":42,"version":"ignored","download":")" + download + R"("}]})";

    const auto valid = PluginUpdateCheck::parseLatestReleases (feed);
    PluginTests::expectTrue (valid.error.isEmpty(), "expected a valid update feed to parse");
    PluginTests::expectTrue (valid.releases.size() == 1, "expected malformed update entries to be ignored");
    PluginTests::expectTrue (valid.releases[0].name == "Example Product", "expected the update product name to be retained");
    PluginTests::expectTrue (valid.releases[0].version == "1.2.3", "expected the update version to be retained");
    PluginTests::expectTrue (valid.releases[0].download == download, "expected the update download URL to be retained");

    // The first text is not JSON at all; the second is valid JSON that lacks the list.
    const auto notJson = PluginUpdateCheck::parseLatestReleases ("not json");
    const auto noProducts = PluginUpdateCheck::parseLatestReleases ("{}");
    PluginTests::expectTrue (notJson.error.isNotEmpty(), "expected invalid update JSON to fail");
    PluginTests::expectTrue (noProducts.error.isNotEmpty(), "expected an update feed without a product list to fail");
}
