// The PostgreSQL layer beside the stores: URIs as logs show them, values
// that travel as parameters, the poller's lock among instances, and the
// upgrade of an older layout.
#include "history/pollerlock.h"
#include "history/postgres.h"
#include "history/postgresstore.h"

#include "succeeded.h"
#include "tempfolder.h"
#include "testdatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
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

TEST(PostgresStore, UpgradesAVersion1DatabaseKeepingEverySampleAndSession)
{
    TestDatabase database("upgrade");
    {
        std::ifstream file(std::string(HISTORY_TEST_DATA) + "/history-v1.postgresql.sql");
        std::stringstream script;
        script << file.rdbuf();
        auto connection = postgres::Connection::open(database.uri());
        ASSERT_TRUE(connection) << connection.fault().message;
        ASSERT_TRUE(succeeded(connection->script(script.str().c_str(), "test")));
    }
    auto opened = PostgresStore::open(database.uri(), SessionRule{300s});
    ASSERT_TRUE(opened) << opened.fault().message;
    Store &store = **opened;
    EXPECT_EQ(database.sql("SELECT version FROM skirvane_history"), "2");
    EXPECT_EQ(database.sql("SELECT count(*) FROM samples"), "4");
    // Ann's sessions go on in their servers' latest samples.
    EXPECT_EQ(database.sql("SELECT count(*) FROM open_sessions"), "2");

    constexpr long long evening = 1796155200;
    const ServerKey deck{"192.0.2.10", 6500}, other{"ut3.example.net", 6600};
    auto series = store.series(deck, at(evening + 1000));
    ASSERT_TRUE(series) << series.fault().message;
    EXPECT_EQ(series->steps[284], (Count{2, 0}));
    EXPECT_EQ(series->steps[286], (Count{1, 0}));
    const auto ann = [&](long long to, bool online) { return SeenPlayer{"Ann", online, {{at(evening), at(evening + to)}}}; };
    const SeenPlayer bob{"Bob", false, {{at(evening), at(evening + 300)}}};
    EXPECT_EQ(*store.playersSeen(deck, at(evening), at(evening + 600)), (std::vector<SeenPlayer>{ann(600, true), bob}));
    EXPECT_EQ(*store.playersSeen(other, at(evening), at(evening)), (std::vector<SeenPlayer>{ann(0, true)}));

    // Ann's session on the first server goes on; the other one's ends.
    const Sample next[] = {{deck, at(evening + 900), 1, 0, "DM-Deck", "Deck Night", {"Ann"}},
                           {other, at(evening + 900), 0, 0, {}, "Other Place", {}}};
    ASSERT_TRUE(succeeded(store.record(next)));
    EXPECT_EQ(*store.playersSeen(deck, at(evening), at(evening + 900)), (std::vector<SeenPlayer>{ann(900, true), bob}));
    EXPECT_EQ(*store.playersSeen(other, at(evening), at(evening + 900)), (std::vector<SeenPlayer>{ann(0, false)}));
    EXPECT_EQ(store.searchPlayers("ann", at(evening), at(evening + 900), 10)->size(), 2u);
}
