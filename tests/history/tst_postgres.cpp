// The PostgreSQL layer beside the stores: URIs as logs show them, values
// that travel as parameters, and the poller's lock among instances. The
// upgrade of an older layout is the stores' test for both backends.
#include "history/pollerlock.h"
#include "history/postgres.h"
#include "history/postgresstore.h"

#include "tempfolder.h"
#include "testdatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
        // Names escaped, the client key's password, a password without a value.
        {"postgresql://h/db?pass%77ord=s3cret&%70assword=s3cret", "postgresql://h/db"},
        {"postgresql://h/db?sslpassword=s3cret&password", "postgresql://h/db"},
        // Characters the password should have escaped: still all of it hidden.
        {"postgresql://u:s3c?ret@h/db", "postgresql://u@h/db"},
        {"postgresql://u:s3c@ret@h/db", "postgresql://u@h/db"},
        {"postgresql://u:s3c/ret@h/db?sslmode=require", "postgresql://u@h/db?sslmode=require"},
        {"postgresql://u:s3c:ret@[::1]:5432", "postgresql://u@[::1]:5432"},
        {"postgresql://u:@h/db", "postgresql://u@h/db"},
    };
    for (const auto &[uri, shown] : rows)
        EXPECT_EQ(postgres::withoutPassword(uri), shown) << uri;

    EXPECT_TRUE(postgres::isUri("postgres://h/db"));
    EXPECT_FALSE(postgres::isUri("/var/lib/postgresql.sqlite3"));
    EXPECT_TRUE(postgres::checkUri("/var/lib/history.sqlite3").ok());
    EXPECT_TRUE(postgres::checkUri("/var/lib/a=b.sqlite3").ok());
    EXPECT_TRUE(postgres::checkUri("postgresql://u:p@h/db?sslmode=require").ok());
    // libpq quotes the part it cannot read, or the whole URI.
    const std::pair<const char *, const char *> unreadable[] = {
        {"postgresql://u:s3cret@h/db?nosuchoption=1", "nosuchoption"},
        {"postgresql://u:s3cr%zzet@h/db", "percent-encoded"},
        {"postgresql://u:s3cret@[::1/db", "IPv6"},
        {"host=h password=s3cret dbname=history", "key=value"},
    };
    for (const auto &[uri, reason] : unreadable) {
        const auto checked = postgres::checkUri(uri);
        ASSERT_FALSE(checked.ok()) << uri;
        const std::string &problem = checked.fault().message;
        EXPECT_EQ(problem.find("s3cr"), std::string::npos) << problem;
        EXPECT_NE(problem.find(reason), std::string::npos) << problem;
    }
    // Read by libpq as host "u", port "s3c": its complaint quotes a part of
    // the password.
    const auto opened = postgres::Connection::open("postgresql://u:s3c/ret@127.0.0.1:1/db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.fault().message.find("s3c"), std::string::npos) << opened.fault().message;
    EXPECT_NE(opened.fault().message.find("port"), std::string::npos) << opened.fault().message;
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

// Each instance's tries driven one by one: no thread, no waiting but for
// the server to let a connection go.
TEST(PollerRole, OneHolderAtATimeAndTheRoleMovesWhenItEnds)
{
    TestDatabase database("poller_lock");
    std::vector<std::unique_ptr<PollerRole>> roles;
    for (int i = 0; i < 3; ++i)
        roles.push_back(std::make_unique<PollerRole>(database.uri(), 100ms, nullptr));
    // Each instance tries once, in turn: those the role came to.
    const auto round = [&] {
        std::vector<std::size_t> gained;
        for (std::size_t i = 0; i < roles.size(); ++i)
            if (roles[i] && roles[i]->check().gained)
                gained.push_back(i);
        return gained;
    };
    const auto holders = [&] {
        std::vector<std::size_t> held;
        for (std::size_t i = 0; i < roles.size(); ++i)
            if (roles[i] && roles[i]->held())
                held.push_back(i);
        return held;
    };
    // The server lets the holder's connection go, and waits until it has.
    const auto endHolder = [&] {
        database.sql("SELECT pg_terminate_backend(pid, 10000) FROM pg_locks WHERE locktype = 'advisory' AND granted");
    };
    EXPECT_EQ(round(), std::vector<std::size_t>{0});
    EXPECT_EQ(round(), std::vector<std::size_t>{});
    EXPECT_EQ(holders(), std::vector<std::size_t>{0});

    // The holder ends, closing its connection: the next to try takes the role.
    roles[0].reset();
    endHolder(); // should the server not have let the connection go yet
    EXPECT_EQ(round(), std::vector<std::size_t>{1});
    EXPECT_EQ(holders(), std::vector<std::size_t>{1});

    // The holder's connection ends on the server's side: its next check
    // finds it lost, and the role is taken again.
    endHolder();
    EXPECT_EQ(round(), std::vector<std::size_t>{2});
    EXPECT_EQ(round(), std::vector<std::size_t>{});
    EXPECT_EQ(holders(), std::vector<std::size_t>{2});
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
