// The PostgreSQL layer beside the stores: URIs as logs show them, values
// that travel as parameters, and the poller's lock among instances. The
// upgrade of an older layout is the stores' test for both backends.
#include "history/pollerlock.h"
#include "history/postgres.h"
#include "history/postgresstore.h"

#include "tempfolder.h"
#include "testdatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace history;
using namespace std::chrono_literals;

TEST(PostgresUri, ThePasswordNeverShows)
{
    const std::pair<const char *, const char *> rows[] = {
        {"postgresql://skirvane:s3cret@db.example.net:5433/history", "postgresql://skirvane@db.example.net:5433/history"},
        {"postgres://u:p%40ss@h/db?sslmode=require", "postgres://u@h/db?sslmode=require"},
        {"postgresql://u@h/db?password=s3cret&connect_timeout=2", "postgresql://u@h/db?connect_timeout=2"},
        {"postgresql://h/db?sslmode=verify-full&password=s3cret", "postgresql://h/db?sslmode=verify-full"},
        {"postgresql://u:p@h1:5432,h2:5433/db", "postgresql://u@h1:5432,h2:5433/db"},
        {"postgresql:///db", "postgresql:///db"},
    };
    for (const auto &[uri, shown] : rows)
        EXPECT_EQ(postgres::withoutPassword(uri), shown) << uri;

    EXPECT_TRUE(postgres::isUri("postgres://h/db"));
    EXPECT_FALSE(postgres::isUri("/var/lib/postgresql.sqlite3"));
    EXPECT_TRUE(postgres::checkUri("/var/lib/history.sqlite3").ok());
    EXPECT_TRUE(postgres::checkUri("postgresql://u:p@h/db?sslmode=require").ok());
    const auto checked = postgres::checkUri("postgresql://u:s3cret@h/db?nosuchoption=1");
    ASSERT_FALSE(checked.ok());
    const std::string &problem = checked.fault().message;
    EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
    EXPECT_NE(problem.find("nosuchoption"), std::string::npos) << problem;
}

TEST(PostgresConnection, TextTravelsAsDataWhateverItHolds)
{
    TestDatabase database("layer");
    auto connection = postgres::Connection::open(database.uri());
    ASSERT_TRUE(connection) << connection.fault().message;
    const std::vector<std::string> texts = {"'); DROP TABLE x; --", "\"quoted\" \\back\\ {braces,comma}", "", "NULL",
                                            std::string("nul\0byte", 8), "Spieler \xc3\xa4"};
    auto echoed = connection->query("SELECT x FROM unnest($1::text[]) WITH ORDINALITY AS u(x, n) ORDER BY n", "test",
                                   postgres::Parameters().addArray(texts));
    ASSERT_TRUE(echoed) << echoed.fault().message;
    ASSERT_EQ(echoed->rows(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(echoed->text(i, 0), i == 4 ? "nulbyte" : texts[static_cast<std::size_t>(i)]);
    auto one = connection->query("SELECT $1::text", "test", postgres::Parameters().add(texts[0]));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->text(0, 0), texts[0]);

    auto failed = connection->query("SELECT * FROM no_such_table", "Cannot read from");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.fault().message.find("Cannot read from postgresql://skirvane@"), 0u) << failed.fault().message;
    EXPECT_NE(failed.fault().message.find("no_such_table"), std::string::npos);
    EXPECT_FALSE(connection->broken());
}

TEST(PollerLock, OneHolderAtATimeAndTheRoleMovesWhenItEnds)
{
    TestDatabase database("poller_lock");
    std::atomic<int> gained[3] = {0, 0, 0};
    std::vector<std::unique_ptr<PollerLock>> locks;
    for (int i = 0; i < 3; ++i)
        locks.push_back(std::make_unique<PollerLock>(database.uri(), 100ms, nullptr, [&gained, i] { ++gained[i]; }));
    const auto holders = [&] {
        std::vector<std::size_t> held;
        for (std::size_t i = 0; i < locks.size(); ++i)
            if (locks[i] && locks[i]->held())
                held.push_back(i);
        return held;
    };
    const auto waitForHolder = [&] {
        for (int i = 0; i < 100 && holders().empty(); ++i)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(300ms); // three more tries by the others
        return holders();
    };
    auto held = waitForHolder();
    ASSERT_EQ(held.size(), 1u);
    const std::size_t first = held[0];
    EXPECT_EQ(gained[first], 1);

    locks[first].reset();
    held = waitForHolder();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NE(held[0], first);
    EXPECT_EQ(gained[held[0]], 1);

    // The holder's connection ends on the server's side: it stops holding,
    // and the role is taken again (by it, or by the one left).
    database.sql("SELECT pg_terminate_backend(pid) FROM pg_locks WHERE locktype = 'advisory' AND granted");
    const auto total = [&] { return gained[0] + gained[1] + gained[2]; };
    for (int i = 0; i < 100 && total() < 3; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(total(), 3);
    EXPECT_EQ(waitForHolder().size(), 1u);
}

// A role that may make tables in a schema of its own but may not add the
// trigram extension to the database: the store still opens, says why its
// search reads every name, and finds the names all the same.
TEST(PostgresSchema, WithoutTheTrigramExtensionTheSearchReadsEveryName)
{
    TestDatabase database("no_trigrams");
    database.sql("DO $$ BEGIN CREATE ROLE skirvane_plain LOGIN PASSWORD 'plain'; "
                 "EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    database.sql("CREATE SCHEMA AUTHORIZATION skirvane_plain");
    const std::string uri = database.uri();
    const auto from = uri.find("://") + 3;
    const std::string plain = uri.substr(0, from) + "skirvane_plain:plain" + uri.substr(uri.find('@'));

    testing::internal::CaptureStderr();
    auto store = PostgresStore::open(plain);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store) << store.fault().message;
    EXPECT_NE(said.find("reads every name until the extension pg_trgm is added"), std::string::npos) << said;
    EXPECT_EQ(said.find(":plain@"), std::string::npos) << "no password in the log";
    EXPECT_EQ(database.sql("SELECT count(*) FROM pg_indexes WHERE indexname = 'names_by_text'"), "0");

    const Sample sample{{"192.0.2.10", 6500}, at(1796155200), 1, 0, {}, "Deck Night", {"\u00dcn\u00efc\u00f8d\u00e9"}};
    ASSERT_TRUE((*store)->record(std::span(&sample, 1)).ok());
    const auto found = (*store)->searchPlayers("\u00dcN\u00cf", at(0), at(0), 10);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().name, "\u00dcn\u00efc\u00f8d\u00e9");
}
