// The daemon's own life as an operator meets it: how it stops, what its log file keeps, how it
// treats its identity file, and what its log says about the relays.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/keys.hpp"
#include "tests/e2e/rpc_client.hpp"
#include "tests/process/daemon_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"

namespace {

using quillfend::testing::DaemonOptions;
using quillfend::testing::message_lines;
using quillfend::testing::read_file;
using quillfend::testing::run_daemon;
using quillfend::testing::RunningDaemon;
using quillfend::testing::start_on_free_port;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;

// Writes config.toml into dir. The relays text is spliced raw between the brackets, so callers
// pass already quoted, comma-separated URLs, and an empty string gives an empty list. The metadata
// text goes straight under [metadata], so when it is not empty it must end with its own newline
// before the [config] header that follows. logs_dir is always "logs", which the tests read back as
// dir / "logs".
void write_config(const TempDir& dir, std::string_view rpc_addr, std::string_view relays = "",
                  std::string_view metadata = "") {
  write_file(dir / "config.toml", "[metadata]\n" + std::string(metadata) +
                                      "[config]\nlogs_dir = \"logs\"\nrpc_addr = \"" +
                                      std::string(rpc_addr) + "\"\nrelays = [" +
                                      std::string(relays) + "]\n");
}

// Every log file of the directory, one after the other.
std::string log_files(const std::filesystem::path& logs) {
  // The files are joined in directory_iterator order, which is unspecified, so callers only search
  // the joined text and never rely on which file a line came from.
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(logs))
    text += read_file(entry.path());
  return text;
}

// Each signal gets a fresh directory and daemon, and both runs must end the same way: exit 0,
// nothing on stderr, and the same two closing lines.
TEST(Life, CtrlCAndSigtermStopTheSameWay) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const TempDir dir;
    write_config(dir, "127.0.0.1:0");
    RunningDaemon daemon(dir.path(), {"--allow-generate-identity"});
    // No wait for the handler: a supervisor acts on the line itself.
    ASSERT_TRUE(daemon.wait_for_output("JSON-RPC listening on 127.0.0.1:0\n")) << daemon.out();
    daemon.send_signal(signal);
    const auto run = daemon.finish();
    EXPECT_EQ(run.exit_status, 0) << signal;
    EXPECT_EQ(run.err, "") << signal;
    const auto lines = message_lines(run.out);
    // This is an ASSERT rather than an EXPECT because with fewer than two lines, lines.size() - 2
    // would wrap around as an unsigned value and index out of range.
    ASSERT_GE(lines.size(), 2u) << run.out;
    // The closing lines are checked from the end, so the earlier lines (the identity warning, the
    // listening line) may vary in number.
    EXPECT_EQ(lines[lines.size() - 2], "INFO Shutdown signal received, terminating...") << signal;
    EXPECT_EQ(lines.back(), "INFO Shutting down\u2026") << signal;
    // The shutdown line must reach the log file as well as stdout.
    EXPECT_NE(log_files(dir / "logs").find("Shutting down\u2026"), std::string::npos) << signal;
  }
}

// "localhost:8080" is a hostname, not a literal socket address, so the start fails after logging
// has begun, and the lines written before the failure must still be in the file.
TEST(Life, FatalStartKeepsItsLogLinesInTheFile) {
  const TempDir dir;
  write_config(dir, "localhost:8080");
  const auto run = run_daemon(dir.path(), {"--allow-generate-identity"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "Fatal error: AddrParseError(\n    Socket,\n)\n");
  const std::string file = log_files(dir / "logs");
  EXPECT_NE(file.find(" INFO Starting quillfend\n"), std::string::npos) << file;
  // This warning is found even though the run fails on the address, which shows the identity step
  // runs before the listen address is rejected.
  EXPECT_NE(file.find(" WARN No identity file found at identity.json"), std::string::npos) << file;
}

TEST(Life, IdentityThatIsNoRegularFileIsRefusedAtOnce) {
  const TempDir dir;
  write_config(dir, "127.0.0.1:0");
  // A FIFO with no writer would block a plain read-open. Each run ending with the expected error
  // shows the file kind is checked instead of the daemon waiting on it.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  // 2 MiB of spaces is twice the 1048576-byte limit named in the expected cause. The content never
  // matters because the size check is expected to fail before any parsing.
  write_file(dir / "large.json", std::string(2 * 1024 * 1024, ' '));
  const struct {
    std::string path;
    std::string kind;
    std::string cause;
  } cases[] = {
      {"fifo.json", "InvalidInput", "is a FIFO, not a regular file"},
      {"/dev/zero", "InvalidInput", "is a character device, not a regular file"},
      {"large.json", "FileTooLarge", "is larger than 1048576 bytes"},
  };
  for (const auto& entry : cases) {
    // The flag changes nothing: the path is there, so nothing is generated over it.
    const auto run =
        run_daemon(dir.path(), {"--identity", entry.path, "--allow-generate-identity"});
    EXPECT_EQ(run.exit_status, 1) << entry.path;
    // The path appears exactly as it was passed, so relative entries show without the directory in
    // front of them.
    EXPECT_EQ(run.err, "Fatal error: Store(\n    FileOpen(\n        \"" + entry.path +
                           "\",\n        Custom {\n            kind: " + entry.kind +
                           ",\n            error: \"" + entry.cause +
                           "\",\n        },\n    ),\n)\n");
  }
}

// Eight daemons started at once on one missing identity path: whichever stored its key first,
// every daemon signs with the key that is in the file.
TEST(Life, SimultaneousFirstStartsAllServeTheKeyOnDisk) {
  constexpr int kDaemons = 8;
  quillkit::test_support::TestRelay relay;
  const TempDir dir;
  std::vector<std::unique_ptr<RunningDaemon>> daemons;
  // Every config file is written before any daemon starts, so the launch loop below does nothing
  // but start processes and the first starts follow each other closely.
  for (int i = 0; i < kDaemons; ++i) {
    const std::string config = "config" + std::to_string(i) + ".toml";
    // Each daemon gets the distinct name "daemon i". Its published event is told apart by that
    // name later, since all of them share one relay.
    write_file(dir / config, "[metadata]\nname = \"daemon " + std::to_string(i) +
                                 "\"\n[config]\nlogs_dir = \"logs\"\nrpc_addr = \"127.0.0.1:0\"\n"
                                 "relays = [\"" +
                                 relay.url() + "\"]\n");
  }
  for (int i = 0; i < kDaemons; ++i) {
    const std::string config = "config" + std::to_string(i) + ".toml";
    daemons.push_back(std::make_unique<RunningDaemon>(
        dir.path(), std::vector<std::string>{"--config", config, "--identity", "keys/id.json",
                                             "--allow-generate-identity"}));
  }
  int generated = 0;
  int took_other = 0;
  for (auto& daemon : daemons) {
    // Waiting for the publish line means each daemon is past its identity step before its output
    // is searched for either identity message.
    ASSERT_TRUE(daemon->wait_for_output("Published metadata on startup")) << daemon->out();
    generated += daemon->out().find("No identity file found") != std::string::npos;
    // A daemon that started after the file already existed logs neither line and counts in neither
    // total. For example, if three daemons found no file, one stored its key and took_other must
    // be 2.
    took_other +=
        daemon->out().find("Identity file keys/id.json was created meanwhile; using its key") !=
        std::string::npos;
  }
  // Exactly one generated key was stored; every other daemon that generated one took the file's.
  EXPECT_EQ(took_other, generated - 1);

  const std::string identity = read_file(dir / "keys" / "id.json");
  // 74 bytes is 8 for {"key":" plus 64 hex characters plus 2 for "}, the same layout the signature
  // test writes by hand, so substr(8, 64) is the secret.
  ASSERT_EQ(identity.size(), 74u) << identity;
  const auto keys = quillkit::nostrclient::Keys::parse(identity.substr(8, 64));
  ASSERT_TRUE(keys);
  const std::string pubkey = "\"pubkey\":\"" + keys->public_key().to_hex() + "\"";
  std::set<std::string> names;
  // Every event the relay received must carry the stored key's pubkey, whichever daemon sent it.
  for (const auto& event : relay.events()) {
    EXPECT_NE(event.find(pubkey), std::string::npos) << event;
    std::smatch name;
    // The names run from daemon 0 to daemon 7, so one \d covers all eight, and the set holds each
    // name once.
    if (std::regex_search(event, name, std::regex(R"(daemon \d)"))) names.insert(name.str());
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kDaemons));
  // One entry means only id.json is left under keys/.
  EXPECT_EQ(quillfend::testing::entry_count(dir / "keys"), 1u) << "no temporary file is left";
}

TEST(Life, StartupPublishThatNoRelayAcceptedIsAWarning) {
  quillkit::test_support::TestRelay first;
  quillkit::test_support::TestRelay second;
  first.set_faults({.refuse_events = true});
  second.set_faults({.refuse_events = true});
  const TempDir dir;
  // The second relay is written with a trailing slash, and the expected warning shows each relay
  // in its written form.
  write_config(dir, "127.0.0.1:0", "\"" + first.url() + "\", \"" + second.url() + "/\"",
               "name = \"quill\"\n");
  RunningDaemon daemon(dir.path(), {"--allow-generate-identity"});
  // The result is kept rather than asserted at once, so the daemon is always signalled and reaped
  // even if the warning never comes. The assertion follows finish().
  const bool warned = daemon.wait_for_output("Failed to publish metadata on startup");
  daemon.send_signal(SIGTERM);
  const auto run = daemon.finish();
  ASSERT_TRUE(warned) << run.out;
  // Each relay with its written form, in the client's order of relays.
  const auto reason = [](const quillkit::test_support::TestRelay& relay, std::string_view slash) {
    return relay.url() + std::string(slash) + ": blocked: this relay accepts nothing";
  };
  const bool first_is_first = first.url() + "/" < second.url() + "/";
  const std::string reasons = first_is_first ? reason(first, "") + "; " + reason(second, "/")
                                             : reason(second, "/") + "; " + reason(first, "");
  const auto lines = message_lines(run.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARN Failed to publish metadata on startup: no relay accepted the event; " +
                          reasons),
            lines.end())
      << run.out;
  EXPECT_EQ(run.out.find("Published metadata on startup"), std::string::npos) << run.out;
}

// With a debug filter the relay's life shows: connected, refused, disconnected with the cause,
// the wait before the next attempt. The key shows nowhere.
TEST(Life, DebugFilterShowsWhatHappensToTheRelays) {
  quillkit::test_support::TestRelay relay;
  // A relay that refuses every event makes the startup publish produce the "refused event" line
  // waited for below.
  relay.set_faults({.refuse_events = true});
  const TempDir dir;
  write_config(dir, "127.0.0.1:0", "\"" + relay.url() + "\"", "name = \"quill\"\n");
  DaemonOptions options;
  // NO_COLOR=1 keeps colour escapes out of the lines, which regex_match below requires to match
  // whole.
  options.environment = {"QUILLFEND_LOG=debug", "NO_COLOR=1"};
  RunningDaemon daemon(dir.path(), {"--allow-generate-identity"}, options);
  const std::string url = relay.url();
  const bool refused = daemon.wait_for_output(" refused event ");
  // Stopping the relay after the refusal drops the connection, which leads to the disconnected and
  // reconnecting lines.
  relay.stop();
  const bool waiting = daemon.wait_for_output("DEBUG reconnecting to " + url + " in ");
  daemon.send_signal(SIGTERM);
  const auto run = daemon.finish();
  ASSERT_TRUE(refused && waiting) << run.out;
  EXPECT_EQ(run.exit_status, 0);

  const auto lines = message_lines(run.out);
  auto has = [&](const std::string& pattern) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      // regex_match needs the whole line to match. The url is inserted unescaped, so its dots
      // match any character.
      return std::regex_match(line, std::regex(pattern));
    });
  };
  EXPECT_TRUE(has("DEBUG connected to " + url)) << run.out;
  EXPECT_TRUE(
      has("DEBUG " + url + " refused event [0-9a-f]{64}: blocked: this relay accepts nothing"))
      << run.out;
  EXPECT_TRUE(has("DEBUG disconnected from " + url + ": .+")) << run.out;
  EXPECT_TRUE(has("DEBUG reconnecting to " + url + " in [0-9]+ ms")) << run.out;

  const std::string key = read_file(dir / "identity.json").substr(8, 64);
  EXPECT_EQ(run.out.find(key), std::string::npos);
  EXPECT_EQ(log_files(dir / "logs").find(key), std::string::npos);
}

TEST(Life, DebugFilterShowsFetchedEventsDroppedForTheirSignature) {
  // A fixed secret lets the test write the identity file itself, so the daemon's key is the key
  // that signs the note.
  const std::string secret(64, '1');
  const auto keys = quillkit::nostrclient::Keys::parse(secret);
  ASSERT_TRUE(keys);
  const auto note = quillkit::nostrclient::EventBuilder(1, "a note").sign(*keys);
  quillkit::test_support::TestRelay relay;
  relay.add_event(note.to_json());
  // With bad_signatures set, the stored note is expected to reach the daemon with a signature that
  // fails its check.
  relay.set_faults({.bad_signatures = true});

  const TempDir dir;
  write_file(dir / "identity.json", R"({"key":")" + secret + R"("})");
  DaemonOptions options;
  // Debug output is turned on only for the quillkit_nostrclient target, while everything else
  // stays at info.
  options.environment = {"QUILLFEND_LOG=info,quillkit_nostrclient=debug", "NO_COLOR=1"};
  std::optional<RunningDaemon> running;
  // start_on_free_port calls this with a port for each attempt, and each call rewrites
  // config.toml.
  const auto configure = [&](std::uint16_t port) {
    write_config(dir, "127.0.0.1:" + std::to_string(port), "\"" + relay.url() + "\"");
  };
  const std::uint16_t port = start_on_free_port(running, configure, dir.path(), {}, options);
  RunningDaemon& daemon = *running;
  ASSERT_TRUE(daemon.wait_for_output("JSON-RPC listening on")) << daemon.out();

  quillfend::e2e::RpcHttpClient http(port);
  const auto reply = http.call("events.note.list", "{}");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_NE(reply->result().find("notes"), nullptr) << reply->text;
  // The only note on the relay was dropped, so the list comes back empty, while the reply still
  // has a notes array.
  EXPECT_TRUE(reply->result().find("notes")->as_array().empty()) << reply->text;
  EXPECT_TRUE(daemon.wait_for_output("DEBUG dropped event " + note.id.to_hex() +
                                     ": invalid event signature\n"))
      << daemon.out();
}

}  // namespace
