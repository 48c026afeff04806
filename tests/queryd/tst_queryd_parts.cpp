// The service's parts that need no sockets: parameters, escaping, address
// vetting, the command line, the log line, the rate limiter, the cache, the
// idle exit.
#include "queryd/addresspolicy.h"
#include "queryd/admission.h"
#include "queryd/html.h"
#include "queryd/listenaddress.h"
#include "queryd/operatorpages.h"
#include "queryd/options.h"
#include "queryd/ratelimiter.h"
#include "queryd/renderhtml.h"
#include "queryd/requesthead.h"
#include "queryd/requestlog.h"
#include "queryd/statuscache.h"
#include "queryd/statusrequest.h"

#include "common/address.h"

#include <gtest/gtest.h>

using namespace queryd;

namespace {

// A parse's reason for refusing, or "" when it accepted.
template <typename Parsed>
std::string problemOf(const Parsed &parsed)
{
    return parsed ? std::string() : parsed.fault().message;
}

TEST(StatusParameters, AreAcceptedOrRefusedWithTheReason)
{
    const std::string ok = "serverip=203.0.113.9&serverqport=6500&serverwport=0";
    const std::string queryPort = "The query port must be a number from 1 to 65535; it was ";
    const std::string address = "The server address must be an IP address or a host name; it was ";
    const std::string newValue = "; a '&' typed into one of the boxes starts a new value.";
    const auto control = [](const char *name, const char *code) {
        return "The " + std::string(name) + " value holds a control character (U+" + code
            + "); no server address, port or format has one.";
    };
    const std::pair<std::string, std::string> rows[] = {
        {ok, ""},
        {"serverip=ut3.example.org.&serverqport=1&serverwport=65535", ""},
        {"serverip=2001:db8::1&serverqport=6500&serverwport=0&format=json", ""},
        // The untouched main window.
        {"serverip=&serverqport=Query%20Port&serverwport=Server%20Web%20Port",
         "The server address is empty; type the game server's IP address, for example 203.0.113.9."},
        {"serverip=203.0.113.9&serverqport=Query+Port&serverwport=Server+Web+Port", queryPort + "'Query Port'."},
        {"serverip=203.0.113.9&serverqport=6500&serverwport=Server+Web+Port",
         "The web port must be a number from 0 to 65535; it was 'Server Web Port'."},
        {"serverip=203.0.113.9&serverqport=&serverwport=0",
         "The query port is empty; it must be a number from 1 to 65535 (usually 6500)."},
        {"serverip=203.0.113.9&serverqport=0&serverwport=0", queryPort + "'0'."},
        {"serverip=203.0.113.9&serverqport=65536&serverwport=0", queryPort + "'65536'."},
        {"serverip=203.0.113.9&serverqport=+6500&serverwport=0", queryPort + "' 6500'."},
        {"serverip=203.0.113.9&serverqport=000006500&serverwport=0", queryPort + "'000006500'."},
        // A '&' typed into the address box.
        {"serverip=203.0.113.9&serverqport=7777&" + ok.substr(21),
         "The address carries serverqport twice ('7777' and '6500')" + newValue},
        {"serverip=203.0.113.9&x&" + ok.substr(21), "The address carries an unknown value 'x'" + newValue},
        {"serverip=203.0.113.9&serverqport=6500", "The address has no serverwport value."},
        {"", "The address has no serverip value."},
        {ok + "&format=xml", "The format must be 'json' or 'html'; it was 'xml'."},
        {"serverip=999.1.1.1&serverqport=6500&serverwport=0", address + "'999.1.1.1'."},
        {"serverip=%3Cscript%3E&serverqport=6500&serverwport=0", address + "'<script>'."},
        {"serverip=203.0.113.9%20&serverqport=6500&serverwport=0", address + "'203.0.113.9 '."},
        {"serverip=" + std::string(100, 'a') + "&serverqport=6500&serverwport=0", address + "'" + std::string(80, 'a') + "…'."},
        // Nothing valid holds a control character; a NUL would end the address early.
        {"serverip=127.0.0.1%00%3Cb%3E&serverqport=6500&serverwport=0", control("serverip", "0000")},
        {"serverip=203.0.113.9&serverqport=65%0900&serverwport=0", control("serverqport", "0009")},
        {"serverip=203.0.113.9&serverqport=6500&serverwport=%C2%85", control("serverwport", "0085")},
        {ok + "&format=json%7F", control("format", "007F")},
    };
    for (const auto &[query, problem] : rows)
        EXPECT_EQ(problemOf(parseStatusRequest(query)), problem) << query;
}

TEST(PlayerSearch, NamesTwoTo32CharactersOfUtf8WithoutControls)
{
    const auto times = [](const std::string &text, int count) {
        std::string repeated;
        for (int i = 0; i < count; ++i)
            repeated += text;
        return repeated;
    };
    const auto notUtf8 = [](const std::string &key) {
        return "The " + key + " value is not text in UTF-8; type it again, or copy it from a page.";
    };
    const std::pair<std::string, std::string> rows[] = {
        {"name=an", ""},
        {"name=%C3%84%C3%A9", ""}, // two characters in four bytes
        {"name=" + std::string(32, 'x') + "&format=json", ""},
        {"name=a", "The name must be 2 to 32 characters of a player's name; it was 1 character."},
        {"name=" + std::string(33, 'x'), "The name must be 2 to 32 characters of a player's name; it was 33 characters."},
        {"format=json", "The address has no name value: part of a player's name to search for."},
        {"name=an%07n", "The name value holds a control character (U+0007); search for a part of the name without it."},
        {"name=ann&server=x", "The address carries an unknown value 'server'; a '&' typed into one of the boxes starts a new value."},
        // Not UTF-8: refused before any store sees it, however it counts.
        {"name=%FF%FE", notUtf8("name")},
        {"name=ab" + times("%80", 2600), notUtf8("name")},
        {"name=an%C3", notUtf8("name")},      // cut short
        {"name=%C0%AEan", notUtf8("name")},   // overlong
        {"name=%ED%A0%80an", notUtf8("name")}, // a surrogate
        {"name=an&format=%FF", notUtf8("format")},
        // Characters, not bytes.
        {"name=" + times("%E5%90%8D", 32), ""},
        {"name=x" + times("%F0%9F%98%80", 32), "The name must be 2 to 32 characters of a player's name; it was 33 characters."},
    };
    for (const auto &[query, message] : rows)
        EXPECT_EQ(problemOf(queryd::parsePlayerSearch(query)), message) << query;
    EXPECT_EQ(queryd::parsePlayerSearch("name=b_%25&format=json")->name, "b_%");
}

// The search term as the page echoes it: cleaned as server names are, and
// isolated in the heading; the title takes no markup.
TEST(PlayerSearchPage, EchoesTheTermCleanedAndIsolated)
{
    const std::pair<std::string, std::string> rows[] = {
        {"anna", "anna"},
        {"\u202eanna\u202c", "\ufffdanna\ufffd"}, // an override and its end
        {"\u2067an\u2069na\u200f", "\ufffdan\ufffdna\ufffd"}, // an isolate, a mark
        {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
    };
    for (const auto &[term, shown] : rows) {
        const std::string page = playerSearchPage(term, {});
        EXPECT_NE(page.find("<title>Players named like “" + shown + "”</title>"), std::string::npos) << page;
        EXPECT_NE(page.find("<h1>Players named like “<bdi>" + shown + "</bdi>”</h1>"), std::string::npos) << page;
    }
}

struct HostRow {
    std::vector<std::string> hosts; // the request's Host fields
    unsigned version = 11;
    bool publicService = false;
    std::vector<std::string> allowed;
    unsigned status = 0; // 0: served
};

TEST(RequestHead, HostNamesThisServiceOnce)
{
    const HostRow rows[] = {
        {{"127.0.0.1:8650"}},
        {{"LOCALHOST:8650"}},
        {{"[::1]:8650"}},
        {{"192.168.1.20"}}, // from the LAN, by address
        {{}, 10},
        {{"rebound.example"}, 11, false, {}, 403},
        {{"localhost.rebound.example:8650"}, 11, false, {}, 403},
        {{"127.1"}, 11, false, {}, 403},
        {{"query.example.org"}, 11, false, {"Query.Example.Org"}},
        {{"rebound.example"}, 11, true},
        {{"rebound.example"}, 11, true, {"query.example.org"}, 403},
        {{"127.0.0.1"}, 11, true, {"query.example.org"}},
        {{}, 11, false, {}, 400},
        {{}, 11, true, {}, 400},
        {{"127.0.0.1", "127.0.0.1"}, 10, false, {}, 400},
        {{""}, 11, false, {}, 400},
        {{"::1"}, 11, false, {}, 400},
        {{"[::1"}, 11, false, {}, 400},
        {{"[127.0.0.1]"}, 11, false, {}, 400},
        {{"localhost:65536"}, 11, false, {}, 400},
        {{"localhost:80:80"}, 11, true, {}, 400},
        {{"bad name"}, 11, true, {}, 400},
    };
    for (const HostRow &row : rows) {
        ServiceOptions options;
        options.publicService = row.publicService;
        options.allowedHosts = row.allowed;
        boost::beast::http::request_header<> head;
        head.version(row.version);
        for (const std::string &host : row.hosts)
            head.insert(boost::beast::http::field::host, host);
        const auto verdict = judgeHead(head, options);
        const auto *refusal = std::get_if<HeadRefusal>(&verdict);
        const std::string shown = row.hosts.empty() ? "(none)" : row.hosts.front();
        EXPECT_EQ(refusal ? refusal->status : 0u, row.status) << shown;
    }
}

// The name looked up and the name a Host field gives differ: a Host name is
// only compared, so it may hold an underscore, but it is never an address.
TEST(HostNames, LookedUpAndHostHeaderNamesFollowTheirOwnRules)
{
    const std::tuple<std::string, bool, bool> rows[] = {
        // text, isHostName, isHostHeaderName
        {"query.example.org", true, true},
        {"query.example.org.", true, true},
        {"203.0.113.9", true, false},
        {"::1", true, false},
        {"my_host.lan", false, true},
        {"-lead.example", false, true},
        {"10.1", false, true},
        {"a..b", false, true},
        {"bad name", false, false},
        {"", false, false},
        {std::string(254, 'a'), false, false},
    };
    for (const auto &[text, lookedUp, header] : rows) {
        EXPECT_EQ(common::isHostName(text), lookedUp) << text;
        EXPECT_EQ(common::isHostHeaderName(text), header) << text;
    }
}

TEST(QueryDecoding, FollowsTheFormEncoding)
{
    const std::vector<std::pair<std::string, std::string>> pairs = {{"a", "b c d"}, {"e", ""}, {"f", "%zz%4"}, {"g", "A=="}};
    EXPECT_EQ(decodeQuery("a=b+c%20d&&e&f=%zz%4&g=%41=%3d"), pairs);
}

TEST(Escaping, LeavesNoMarkupAndOnlyValidUtf8)
{
    const std::pair<std::string, std::string> rows[] = {
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"Tom's & Jerry's", "Tom&#39;s &amp; Jerry&#39;s"},
        {"Été ✓ 🎮", "Été ✓ 🎮"},
        {std::string("a\0b\x1b[31m\x7f", 9), "a\uFFFDb\uFFFD[31m\uFFFD"},
        {"\xff\xfe", "\uFFFD\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},         // overlong '/'
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"x\xE2\x82", "x\uFFFD\uFFFD"},         // cut short
        {"tab\tline\n", "tab\tline\n"},
    };
    for (const auto &[text, expected] : rows) {
        std::string page = "<p>";
        appendEscaped(page, text);
        EXPECT_EQ(page, "<p>" + expected) << text;
    }
}

// The IANA special-purpose address registries, row by row: an address in
// a block that is not globally reachable is refused with what the block is.
TEST(PublicAddresses, FollowTheSpecialPurposeRegistries)
{
    struct Row {
        const char *address;
        const char *reason; // null: queried
        const char *source;
    };
    const Row rows[] = {
        {"0.0.0.0", "0.0.0.0 is a 'this network' address", "RFC 791"},
        {"10.1.2.3", "10.1.2.3 is a private address", "RFC 1918"},
        {"172.31.255.255", "172.31.255.255 is a private address", "RFC 1918"},
        {"192.168.1.20", "192.168.1.20 is a private address", "RFC 1918"},
        {"100.64.0.1", "100.64.0.1 is a shared (carrier-grade NAT) address", "RFC 6598"},
        {"100.127.255.255", "100.127.255.255 is a shared (carrier-grade NAT) address", "RFC 6598"},
        {"127.0.0.1", "127.0.0.1 is a loopback address", "RFC 1122"},
        {"169.254.169.254", "169.254.169.254 is a link-local address", "RFC 3927"},
        {"192.0.0.170", "192.0.0.170 is an address the IETF reserved for protocols", "RFC 6890"},
        {"192.0.0.9", nullptr, "RFC 7723"},
        {"192.0.2.1", "192.0.2.1 is a documentation address", "RFC 5737"},
        {"198.51.100.7", "198.51.100.7 is a documentation address", "RFC 5737"},
        {"203.0.113.9", "203.0.113.9 is a documentation address", "RFC 5737"},
        {"192.88.99.1", "192.88.99.1 is a deprecated 6to4 relay address", "RFC 7526"},
        {"198.19.255.1", "198.19.255.1 is a benchmarking address", "RFC 2544"},
        {"224.0.0.1", "224.0.0.1 is a multicast address", "RFC 5771"},
        {"255.255.255.255", "255.255.255.255 is a reserved or broadcast address", "RFC 919"},
        {"1.1.1.1", nullptr, "RFC 6890"},
        {"172.32.0.1", nullptr, "RFC 1918"},
        {"100.128.0.1", nullptr, "RFC 6598"},
        {"::", ":: is the unspecified address", "RFC 4291"},
        {"::1", "::1 is a loopback address", "RFC 4291"},
        {"::ffff:127.0.0.1", "127.0.0.1 is a loopback address", "RFC 4291"},
        {"::ffff:192.168.1.20", "192.168.1.20 is a private address", "RFC 4291"},
        {"::ffff:1.1.1.1", nullptr, "RFC 4291"},
        {"::127.0.0.1", "::127.0.0.1 is an IPv4-compatible address (deprecated)", "RFC 4291"},
        {"::ffff:0:10.0.0.1", "::ffff:0:a00:1 is an IPv4-translated (SIIT) address", "RFC 2765"},
        {"64:ff9b::7f00:1", "64:ff9b::7f00:1 is translated to 127.0.0.1, a loopback address", "RFC 6052"},
        {"64:ff9b::a9fe:a9fe", "64:ff9b::a9fe:a9fe is translated to 169.254.169.254, a link-local address", "RFC 6052"},
        {"64:ff9b::101:101", nullptr, "RFC 6052"},
        {"64:ff9b:1::a00:1", "64:ff9b:1::a00:1 is a local-use IPv4/IPv6 translation address", "RFC 8215"},
        {"100::1", "100::1 is a discard-only address", "RFC 6666"},
        {"2001:0:4136:e378::1", "2001:0:4136:e378::1 is a Teredo address", "RFC 4380"},
        {"2001:1::1", nullptr, "RFC 7723"},
        {"2001:2::5", "2001:2::5 is a benchmarking address", "RFC 5180"},
        {"2001:3::1", nullptr, "RFC 7450"},
        {"2001:20::1", "2001:20::1 is an ORCHIDv2 identifier, not a destination", "RFC 7343"},
        {"2001:100::1", "2001:100::1 is an address the IETF reserved for protocols", "RFC 2928"},
        {"2001:db8::7", "2001:db8::7 is a documentation address", "RFC 3849"},
        {"2002:7f00:1::1", "2002:7f00:1::1 is a 6to4 address", "RFC 3056"},
        {"3fff::1", "3fff::1 is a documentation address", "RFC 9637"},
        {"5f00::1", "5f00::1 is a segment routing identifier", "RFC 9602"},
        {"4000::1", "4000::1 is a reserved address", "RFC 4291"},
        {"fd12:3456::1", "fd12:3456::1 is a unique-local address", "RFC 4193"},
        {"fe80::1", "fe80::1 is a link-local address", "RFC 4291"},
        {"fec0::1", "fec0::1 is a site-local address", "RFC 3879"},
        {"ff02::1", "ff02::1 is a multicast address", "RFC 4291"},
        {"2606:4700:4700::1111", nullptr, "RFC 4291"},
        {"2001:200::1", nullptr, "RFC 2928"},
    };
    for (const auto &[address, reason, source] : rows) {
        const auto verdict = judgeForPublicService(boost::asio::ip::make_address(address));
        const auto *refusal = std::get_if<AddressRefusal>(&verdict);
        EXPECT_EQ(refusal ? refusal->sentence : std::string("queried"),
                  reason ? std::string(reason) + "; this public service queries only game servers on the internet."
                         : "queried")
            << address << " (" << source << ")";
    }
}

// A name is queried only when every address it resolves to may be.
TEST(PublicAddresses, ANameIsJudgedByAllItsAddresses)
{
    const auto addresses = [](std::initializer_list<const char *> texts) {
        std::vector<boost::asio::ip::address> list;
        for (const char *text : texts)
            list.push_back(boost::asio::ip::make_address(text));
        return list;
    };
    const auto chosen = [](const std::vector<boost::asio::ip::address> &list, bool publicService) {
        return chosenAddress(list, publicService).to_string();
    };
    EXPECT_EQ(chosen(addresses({"2606:4700::1", "::ffff:1.1.1.1", "8.8.8.8"}), false), "1.1.1.1");
    EXPECT_EQ(chosen(addresses({"2606:4700::1"}), true), "2606:4700::1");
    EXPECT_EQ(chosen(addresses({"1.1.1.1", "10.0.0.1"}), false), "1.1.1.1");
    EXPECT_EQ(chosen(addresses({"1.1.1.1", "10.0.0.1"}), true), "10.0.0.1");
    EXPECT_EQ(chosen(addresses({"1.1.1.1", "2606:4700::1", "fe80::1"}), true), "fe80::1");
}

TEST(ListenAddresses, NeedBracketsAroundIPv6AndAPort)
{
    EXPECT_EQ(endpointText(*parseListenAddress("127.0.0.1:8650")), "127.0.0.1:8650");
    EXPECT_EQ(endpointText(*parseListenAddress("[::1]:0")), "[::1]:0");
    for (const char *bad : {"::1:8650", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "localhost:80", "[127.0.0.1]:80"})
        EXPECT_FALSE(parseListenAddress(bad)) << bad;
}

TEST(CommandLine, ReadsOptionsAndRefusesMistakes)
{
    const auto options =
        parseCommandLine({"--listen=[::1]:9000", "--listen", "127.0.0.1:9001", "--public", "--client-rate", "0",
                          "--cache-seconds=2", "--idle-exit", "30", "--allow-host", "query.example.org",
                          "--max-client-connections=0", "--cache-mib", "8", "--db", "/srv/h.sqlite3",
                          "--poll-interval=60", "--no-poll", "--keep-days", "7", "--metrics-from", "192.0.2.0/24",
                          "--metrics-from=2001:db8::/32", "--metrics-max-servers", "5"});
    ASSERT_TRUE(std::holds_alternative<ServiceOptions>(options)) << std::get<CommandLineExit>(options).text;
    const auto &o = std::get<ServiceOptions>(options);
    EXPECT_EQ(o.listen.size(), 2u);
    EXPECT_TRUE(o.publicService);
    EXPECT_EQ(o.limits.clientRate, 0u);
    EXPECT_EQ(o.cacheTime, std::chrono::seconds(2));
    EXPECT_EQ(o.idleExit, std::chrono::seconds(30));
    EXPECT_EQ(o.allowedHosts, std::vector<std::string>{"query.example.org"});
    EXPECT_EQ(o.limits.maxClientConnections, 0u);
    EXPECT_EQ(o.limits.cacheBytes, 8u * 1024 * 1024);
    EXPECT_EQ(o.history.database, std::filesystem::path("/srv/h.sqlite3"));
    EXPECT_EQ(o.history.pollInterval, std::chrono::seconds(60));
    EXPECT_FALSE(o.history.poll);
    EXPECT_EQ(o.history.keep, std::chrono::days(7));
    EXPECT_TRUE(o.history.playerNames);
    EXPECT_EQ(o.metrics.readers.size(), 2u);
    EXPECT_EQ(o.metrics.maxServers, 5u);
    EXPECT_FALSE(std::get<ServiceOptions>(parseCommandLine({"--no-player-names"})).history.playerNames);
    // A URI is kept as given: the password is for the connection.
    EXPECT_EQ(std::get<ServiceOptions>(parseCommandLine({"--db", "postgres://u:secret@db.example.net/history"})).history.database,
              std::filesystem::path("postgres://u:secret@db.example.net/history"));

    // A message ending in '…' is checked up to there.
    const std::pair<std::vector<std::string>, std::string> mistakes[] = {
        {{"--cache-seconds", "0"}, "--cache-seconds needs a number from 1 to 3600; it was '0'."},
        {{"--max-connections"}, "--max-connections needs a number from 1 to 1000000."},
        {{"--verbose"}, "unknown option '--verbose'."},
        {{"--public=yes"}, "unknown option '--public=yes'."},
        {{"--allow-host", "127.0.0.1"}, "--allow-host needs a host name, such as query.example.org; it was '127.0.0.1'."},
        {{"--poll-interval", "5 minutes"}, "--poll-interval…"},
        {{"--keep-days=0"}, "--keep-days…"},
        {{"--db"}, "--db…"},
        {{"--db=postgresql://u:secret@h/db?nosuchoption=1"}, "--db…"},
        {{"--metrics-from", "192.0.2.0/33"}, "--metrics-from needs …"},
        {{"--metrics-from=::/129"}, "--metrics-from needs …"},
        {{"--metrics-from", "192.0.2.0/"}, "--metrics-from needs …"},
        {{"--metrics-from", "::ffff:10.0.0.0/8"}, "--metrics-from needs …"},
        {{"--metrics-from", "eth0"}, "--metrics-from needs …"},
        {{"--metrics-from"}, "--metrics-from needs …"},
        {{"--metrics-max-servers", "-1"}, "--metrics-max-servers needs …"},
    };
    for (const auto &[arguments, message] : mistakes) {
        const auto parsed = parseCommandLine(arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(parsed)) << message;
        const CommandLineExit &exit = std::get<CommandLineExit>(parsed);
        EXPECT_EQ(exit.status, 2);
        const std::string &text = exit.text, firstLine = text.substr(0, text.find('\n'));
        if (message.ends_with("…"))
            EXPECT_TRUE(firstLine.starts_with("skirvane-queryd: " + message.substr(0, message.size() - 3))) << text;
        else
            EXPECT_EQ(firstLine, "skirvane-queryd: " + message);
        EXPECT_EQ(text, firstLine + "\nTry 'skirvane-queryd --help' for more information.\n");
        EXPECT_FALSE(text.find("secret") != std::string::npos) << text;
    }
}

TEST(RequestLog, KeepsEachRequestOnOnePlainLine)
{
    const auto when = std::chrono::system_clock::from_time_t(1796000000);
    EXPECT_EQ(requestLogLine(when, "::1", "GET", "/a\nb c\\\xff", 400, std::chrono::microseconds(1250)),
              "2026-11-30T00:53:20Z ::1 GET /a\\x0Ab\\x20c\\x5C\\xFF 400 1.2ms\n");
    const std::string line = requestLogLine(when, "127.0.0.1", "GET", std::string(1000, 'x'), 200, {});
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_LT(line.size(), 400u);
}

TEST(RateLimiter, AllowsABurstOfTwiceTheRateThenRefillsOverTime)
{
    RateLimiter limiter(2);
    const auto client = boost::asio::ip::make_address("192.0.2.1");
    const auto other = boost::asio::ip::make_address("192.0.2.2");
    const auto start = RateLimiter::Clock::now();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::holds_alternative<Admitted>(limiter.check(client, start))) << i;
    EXPECT_EQ(std::get<OverRate>(limiter.check(client, start)).retryAfter, std::chrono::seconds(1));
    EXPECT_TRUE(std::holds_alternative<Admitted>(limiter.check(other, start)));
    EXPECT_TRUE(std::holds_alternative<Admitted>(limiter.check(client, start + std::chrono::milliseconds(500))));
    EXPECT_TRUE(std::holds_alternative<OverRate>(limiter.check(client, start + std::chrono::milliseconds(500))));
}

}

namespace {

// Requests for two servers over time, on a cache with a 5 s period and room
// for one query in flight; queries are answered only when a row says so.
TEST(StatusCache, AsksEachServerOncePerPeriodHoweverManyAsk)
{
    using namespace std::chrono_literals;
    const boost::asio::ip::udp::endpoint deck(boost::asio::ip::make_address("192.0.2.1"), 6500);
    const boost::asio::ip::udp::endpoint other(boost::asio::ip::make_address("192.0.2.2"), 6500);
    std::vector<std::function<void(ut3::QueryResult)>> inFlight;
    std::chrono::steady_clock::time_point now;
    StatusCache cache([&](const auto &, auto done) { inFlight.push_back(std::move(done)); }, 5s, 1, [&] { return now; });
    int delivered = 0;
    using Lookup = StatusCache::Lookup;
    const struct {
        std::chrono::seconds at;
        const boost::asio::ip::udp::endpoint &server;
        Lookup lookup;
        bool answerFirst = false; // the query in flight is answered before the request
    } rows[] = {
        {0s, deck, Lookup::miss},
        {1s, deck, Lookup::shared},
        {1s, other, Lookup::busy},
        {2s, deck, Lookup::hit, true}, // the period starts when the query is sent
        {4s, other, Lookup::miss},
        {5s, deck, Lookup::busy},
        {5s, deck, Lookup::miss, true},
        {9s, deck, Lookup::shared},
    };
    for (const auto &row : rows) {
        now = std::chrono::steady_clock::time_point(row.at);
        if (row.answerFirst) {
            auto done = std::move(inFlight.front());
            inFlight.erase(inFlight.begin());
            done(ut3::QueryResult{});
        }
        EXPECT_EQ(cache.get(row.server, [&](StatusCache::Result result) { delivered += result != nullptr; }), row.lookup)
            << row.at.count() << " s";
    }
    EXPECT_EQ(delivered, 4) << "the first two asks and the hit got the first answer, the other server its own";
}

}

namespace {

TEST(Admission, CountsAnIPv6ClientByItsSlash64)
{
    const std::pair<const char *, const char *> rows[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::"},
        {"2001:db8:1:3::1", "2001:db8:1:3::"},
        {"::1", "::"},
        {"fe80::1", "fe80::"},
    };
    for (const auto &[client, key] : rows)
        EXPECT_EQ(clientKey(boost::asio::ip::make_address(client)), boost::asio::ip::make_address(key)) << client;
}

// A full table lets a new connection in for the one quiet longest, never
// for one being answered; a client's own cap counts its whole /64.
TEST(Admission, AFullTableDisplacesTheConnectionQuietLongest)
{
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now;
    Limits limits;
    limits.maxConnections = 3;
    limits.maxClientConnections = 2;
    Admission admission(limits, [&] { return now; });
    const auto from = [&](const char *client, std::chrono::seconds at) {
        now = std::chrono::steady_clock::time_point(at);
        return admission.opened(boost::asio::ip::make_address(client));
    };
    const auto refused = [](const Opening &opening) { return std::holds_alternative<Refusal>(opening.verdict); };
    const auto displaced = [](const Opening &opening) {
        const auto *displacing = std::get_if<Displacing>(&opening.verdict);
        return displacing ? std::optional(displacing->quietest) : std::nullopt;
    };

    const Opening a = from("2001:db8::1", 0s), b = from("2001:db8::2", 1s), c = from("192.0.2.1", 2s);
    EXPECT_TRUE(std::holds_alternative<Admitted>(c.verdict));
    const Opening d = from("2001:db8::3", 3s);
    EXPECT_TRUE(refused(d)) << "a third from one /64";
    admission.closed(d.id);
    // a answers a request at 3 s; b has waited longest.
    EXPECT_TRUE(std::holds_alternative<Admitted>(admission.request(a.id, now)));
    admission.answered(a.id, true);
    const Opening g = from("198.51.100.1", 5s);
    EXPECT_EQ(displaced(g), b.id);
    admission.closed(b.id);
    // c is quieter than a, but under way.
    EXPECT_TRUE(std::holds_alternative<Admitted>(admission.request(c.id, now)));
    const Opening e = from("198.51.100.2", 6s);
    EXPECT_EQ(displaced(e), a.id);
    // Every connection left is answering (a is on its way out): refused.
    for (const ConnectionId busy : {e.id, g.id})
        EXPECT_TRUE(std::holds_alternative<Admitted>(admission.request(busy, now)));
    const Opening f = from("198.51.100.3", 7s);
    EXPECT_TRUE(refused(f));
    admission.closed(f.id);
    admission.closed(a.id);
    admission.answered(c.id, true);
    EXPECT_EQ(displaced(from("198.51.100.4", 8s)), c.id);
}

// The service ends after 10 s without use; a request under way is use that lasts.
TEST(Admission, TheIdleExitCountsFromTheLastAnswerAndWaitsForRequestsUnderWay)
{
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now;
    Admission admission(Limits{}, [&] { return now; });
    const ConnectionId connection = admission.opened(boost::asio::ip::make_address("192.0.2.1")).id;
    enum class Step { none, request, answer };
    const std::tuple<std::chrono::seconds, Step, std::chrono::seconds> rows[] = {
        // at, what happens, then the time left until idle
        {4s, Step::none, 6s},
        {5s, Step::request, 10s},
        {30s, Step::none, 10s}, // under way all along
        {31s, Step::answer, 10s},
        {40s, Step::none, 1s},
        {41s, Step::none, 0s},
    };
    for (const auto &[at, step, left] : rows) {
        now = std::chrono::steady_clock::time_point(at);
        if (step == Step::request) {
            EXPECT_TRUE(std::holds_alternative<Admitted>(admission.request(connection, now)));
        }
        if (step == Step::answer)
            admission.answered(connection, true);
        EXPECT_EQ(admission.untilIdle(10s), left) << at.count() << " s";
    }
}

}

namespace {

// Why the history fails names where it is kept: said to operators alone.
TEST(HealthPages, SayWhyTheHistoryFailsOnlyToThoseWhoMayReadTheMetrics)
{
    struct Broken final : ServerHistory {
        void record(const ut3::QueryResult &) override {}
        std::optional<std::string> unavailable() override { return "Cannot open /srv/skirvane/history.sqlite3: disk I/O error"; }
    } broken;
    const std::string why = ": Cannot open /srv/skirvane/history.sqlite3: disk I/O error\n";
    const struct {
        bool publicService, readiness;
        const char *client;
        unsigned status;
        std::string body;
    } rows[] = {
        {false, true, "203.0.113.5", 503, "not ready\nhistory: unavailable" + why},
        {true, true, "127.0.0.1", 503, "not ready\nhistory: unavailable" + why},
        {true, true, "::ffff:127.0.0.1", 503, "not ready\nhistory: unavailable" + why},
        {true, true, "203.0.113.5", 503, "not ready\nhistory: unavailable\n"},
        {true, false, "2001:db8::5", 200, "ok\nhistory: unavailable\n"},
    };
    for (const auto &row : rows) {
        ServiceOptions options;
        options.publicService = row.publicService;
        const Response page = healthPage(row.readiness, &broken, boost::asio::ip::make_address(row.client), options);
        EXPECT_EQ(page.status, row.status) << row.client;
        EXPECT_EQ(page.body, row.body) << row.client;
    }
}

}
