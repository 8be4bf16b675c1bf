// The daemon's life after its settings are read: identity, relays, the listen address, Ctrl+C.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <regex>

#include "tests/process/daemon_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"

namespace {

using quillfend::testing::message_lines;
using quillfend::testing::read_file;
using quillfend::testing::run_daemon;
using quillfend::testing::RunningDaemon;
using quillfend::testing::start_on_free_port;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;

// Like the config in the other tests, but with an empty [metadata] table. The relays text is
// spliced raw between the brackets.
void write_config(const TempDir& dir, std::string_view rpc_addr, std::string_view relays = "") {
  write_file(dir / "config.toml", "[metadata]\n[config]\nlogs_dir = \"logs\"\nrpc_addr = \"" +
                                      std::string(rpc_addr) + "\"\nrelays = [" +
                                      std::string(relays) + "]\n");
}

TEST(Run, ListensUntilCtrlCThenStopsCleanly) {
  const TempDir dir;
  write_config(dir, "127.0.0.1:0");
  RunningDaemon daemon(dir.path(), {"--allow-generate-identity"});
  ASSERT_TRUE(daemon.wait_for_output("JSON-RPC listening on 127.0.0.1:0\n")) << daemon.out();
  // Signalling before the handler is installed would leave SIGINT with its default action and kill
  // the process, so the exit status could not be 0.
  ASSERT_TRUE(daemon.wait_until_catching(SIGINT));
  daemon.send_signal(SIGINT);
  const auto run = daemon.finish();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");

  const auto lines = message_lines(run.out);
  // ASSERT_EQ guards the fixed indexes below. Exactly five lines means nothing else is logged in
  // this run.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], "INFO Starting quillfend");
  // The tag has the version-4 UUID shape: the third group starts with 4, and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("WARN No identity file found at identity.json; generated new secret "
                           "\\(tag=[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                           "[0-9a-f]{12}\\)")))
      << lines[1];
  // The listening line shows the configured address, port 0 included, not the port the system
  // bound.
  EXPECT_EQ(lines[2], "INFO JSON-RPC listening on 127.0.0.1:0");
  EXPECT_EQ(lines[3], "INFO Shutdown signal received, terminating...");
  EXPECT_EQ(lines[4], "INFO Shutting down\u2026");

  // The last line reached the file too, and the key never reached either output.
  std::string log_text;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) {
    log_text += read_file(entry.path());
  }
  EXPECT_NE(log_text.find("Shutting down\u2026"), std::string::npos);
  const std::string identity = read_file(dir / "identity.json");
  // The identity file is laid out as {"key":" followed by 64 hex characters, so the key starts at
  // offset 8.
  const std::string key = identity.substr(8, 64);
  EXPECT_EQ(run.out.find(key), std::string::npos);
  EXPECT_EQ(log_text.find(key), std::string::npos);
}

// Each entry breaks one rule: a hostname, a leading space, a trailing space, unbracketed IPv6, no
// port, a port above 65535, a zero-led octet, no colon after the bracket, a zone index. Every one
// must fail after the "Starting" line and before listening.
TEST(Run, AddressesThatAreNotLiteralSocketAddressesAreRefused) {
  for (const char* address :
       {"localhost:8080", " 127.0.0.1:8080", "127.0.0.1:8080 ", "::1:8080", "127.0.0.1",
        "127.0.0.1:65536", "01.2.3.4:80", "[::1]8080", "[fe80::1%eth0]:80"}) {
    const TempDir dir;
    write_config(dir, address);
    const auto run = run_daemon(dir.path(), {"--allow-generate-identity"});
    EXPECT_EQ(run.exit_status, 1) << address;
    EXPECT_EQ(run.err, "Fatal error: AddrParseError(\n    Socket,\n)\n") << address;
    EXPECT_NE(run.out.find("Starting quillfend"), std::string::npos) << address;
    EXPECT_EQ(run.out.find("JSON-RPC listening on"), std::string::npos) << address;
  }
}

TEST(Run, Ipv6LiteralIsShownAsConfigured) {
  const TempDir dir;
  write_config(dir, "[::1]:0");
  RunningDaemon daemon(dir.path(), {"--allow-generate-identity"});
  // && stops at the first failed wait. The signal is sent either way, so the daemon is always
  // reaped before the assertion.
  const bool listening =
      daemon.wait_for_output("JSON-RPC listening on ") && daemon.wait_until_catching(SIGINT);
  daemon.send_signal(SIGINT);
  const auto run = daemon.finish();
  ASSERT_TRUE(listening) << run.err;
  if (run.err.find("AddrNotAvailable") != std::string::npos) GTEST_SKIP() << "no IPv6 loopback";
  // An IPv6 address is shown in brackets, the way it was configured, with port 0.
  EXPECT_NE(run.out.find("JSON-RPC listening on [::1]:0\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.exit_status, 0);
}

TEST(Run, AddressInUseEndsWithTheBindError) {
  boost::asio::io_context io;
  // The acceptor keeps the port bound for the whole test, so the daemon's bind on it must fail.
  boost::asio::ip::tcp::acceptor taken(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const TempDir dir;
  write_config(dir, "127.0.0.1:" + std::to_string(taken.local_endpoint().port()));
  const auto run = run_daemon(dir.path(), {"--allow-generate-identity"});
  EXPECT_EQ(run.exit_status, 1);
  // starts_with is used because further fields of the error follow these lines.
  EXPECT_TRUE(run.err.starts_with("Fatal error: Os {\n    code: 98,\n    kind: AddrInUse,\n"))
      << run.err;
  EXPECT_EQ(run.out.find("JSON-RPC listening on"), std::string::npos);
}

// The tests' own port picking relies on telling a taken port from every other failed start.
TEST(Run, StartOnFreePortTriesAgainWhereThePortWasTaken) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const TempDir dir;
  int starts = 0;
  std::optional<RunningDaemon> daemon;
  const auto configure = [&](std::uint16_t port) {
    ++starts;
    // The first start gets the taken port and every later start gets the offered one. starts == 2
    // shows exactly one retry after the bind failure.
    write_config(dir,
                 "127.0.0.1:" + std::to_string(starts == 1 ? taken.local_endpoint().port() : port));
  };
  const std::uint16_t port =
      start_on_free_port(daemon, configure, dir.path(), {"--allow-generate-identity"});
  EXPECT_EQ(starts, 2);
  EXPECT_TRUE(daemon->wait_for_output("JSON-RPC listening on 127.0.0.1:" + std::to_string(port)))
      << daemon->out();
}

TEST(Run, ConfiguredRelays) {
  {
    const TempDir dir;
    // The same relay is given both with and without a trailing slash. The daemon must still start
    // and listen with these relays configured.
    write_config(dir, "127.0.0.1:0", R"("ws://127.0.0.1:1", "ws://127.0.0.1:1/")");
    RunningDaemon daemon(dir.path(), {"--allow-generate-identity"});
    EXPECT_TRUE(daemon.wait_for_output("JSON-RPC listening on")) << daemon.out();
    EXPECT_TRUE(daemon.wait_until_catching(SIGINT));
    daemon.send_signal(SIGINT);
    EXPECT_EQ(daemon.finish().exit_status, 0);
  }
  const TempDir dir;
  // One entry with an unsupported scheme is enough to make the whole start fatal.
  write_config(dir, "127.0.0.1:0", R"("ws://127.0.0.1:1", "https://relay.example.com", "bad")");
  const auto run = run_daemon(dir.path(), {"--allow-generate-identity"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "Fatal error: ClientError {\n    message: \"Unsupported scheme\",\n}\n");
}

TEST(Run, IdentityErrorsNeverShowTheKey) {
  const TempDir dir;
  write_config(dir, "127.0.0.1:0");
  // The marker text is invalid as a secret key and easy to search for in the output.
  write_file(dir / "identity.json", R"({"key":"SECRETMARKER0123456789"})");
  const auto run = run_daemon(dir.path(), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "Fatal error: InvalidSecretKey\n");
  EXPECT_EQ(run.out.find("SECRETMARKER"), std::string::npos);

  // The key alone as a bare string is no identity record, and the reader's text must not quote
  // it.
  const TempDir bare;
  write_config(bare, "127.0.0.1:0");
  write_file(bare / "identity.json", R"("SECRETMARKER0123456789")");
  const auto unread = run_daemon(bare.path(), {});
  EXPECT_EQ(unread.exit_status, 1);
  EXPECT_EQ(unread.err,
            "Fatal error: Store(\n    FileParse(\n        \"identity.json\",\n        Error {\n"
            "            message: \"invalid type: string, expected struct Identity\",\n"
            "            line: 1,\n            column: 24,\n        },\n    ),\n)\n");
  EXPECT_EQ(unread.out.find("SECRETMARKER"), std::string::npos);

  const TempDir missing;
  write_config(missing, "127.0.0.1:0");
  // Without --allow-generate-identity, a missing identity file is fatal and no file is created.
  const auto refused = run_daemon(missing.path(), {});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "Fatal error: GenerationNotAllowed(\n    \"identity.json\",\n)\n");
  EXPECT_FALSE(std::filesystem::exists(missing / "identity.json"));
}

}  // namespace

namespace {

TEST(Run, PublishesTheConfiguredProfileInTheBackground) {
  quillkit::test_support::TestRelay relay;
  const TempDir dir;
  // The extra keys zeta and Alpha come after the named fields, and about is listed before name.
  write_file(dir / "config.toml",
             "[metadata]\nabout = \"a daemon\"\nname = \"quill\"\n"
             "zeta = 1\nAlpha = \"x\"\n[config]\nlogs_dir = \"logs\"\n"
             "rpc_addr = \"127.0.0.1:0\"\nrelays = [\"" +
                 relay.url() + "\"]\n");
  RunningDaemon daemon(dir.path(), {"--allow-generate-identity"});
  const bool published = daemon.wait_for_output("Published metadata on startup");
  ASSERT_TRUE(daemon.wait_until_catching(SIGINT));
  daemon.send_signal(SIGINT);
  const auto run = daemon.finish();
  ASSERT_TRUE(published) << run.out << run.err;
  EXPECT_EQ(run.exit_status, 0);
  const auto events = relay.events();
  ASSERT_EQ(events.size(), 1u);
  // The further keys arrive lower-cased and follow the named fields in byte order.
  EXPECT_NE(events[0].find(R"("kind":0)"), std::string::npos) << events[0];
  // name comes before about in the content even though the config lists about first. After them,
  // "alpha" sorts before "zeta".
  EXPECT_NE(
      events[0].find(
          R"("content":"{\"name\":\"quill\",\"about\":\"a daemon\",\"alpha\":\"x\",\"zeta\":1}")"),
      std::string::npos)
      << events[0];
}

}  // namespace
