// The start-up publish task against the test relay: what the relay receives and what the task
// logs.

#include "quillfend/src/startup_publish.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quillfend/src/settings.hpp"
#include "quillkit/json/value.hpp"
#include "runtime/src/log_pipeline.hpp"
#include "support/io_threads.hpp"
#include "support/temp_dir.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;
namespace runtime = quillfend::runtime;
using quillfend::testing::TempDir;
using quillkit::test_support::eventually;
using quillkit::test_support::IoThreads;
using quillkit::test_support::RelayFaults;
using quillkit::test_support::TestRelay;

// One pipeline serves the whole process, so every test reads the lines it added.
class CapturedLog {
 public:
  // Created on first use and never deleted, so the pipeline and its console file outlive every
  // test. install_log_pipeline reports false when a pipeline is already in place.
  static CapturedLog& instance() {
    static CapturedLog* log = new CapturedLog();
    return *log;
  }

  // Rereads the whole console file on each call, so a line count taken earlier marks where a
  // test's own lines begin.
  [[nodiscard]] std::vector<std::string> lines() const {
    std::istringstream text(quillfend::testing::read_file(path_));
    std::vector<std::string> out;
    for (std::string line; std::getline(text, line);)
      out.push_back(line);
    return out;
  }

 private:
  // path_ is built from directory_, which is declared first and so is constructed by then.
  CapturedLog() : path_(directory_ / "console") {
    runtime::LogPipelineOptions options;
    // Only info and higher reach the file. Colour is off, so the lines hold no escape codes to
    // spoil the comparisons.
    options.filter = runtime::LogFilter::parse("info").value();
    options.colour = false;
    options.console_fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const bool installed = runtime::install_log_pipeline(
        std::make_unique<runtime::LogPipeline>(std::move(options), nullptr));
    if (!installed) ADD_FAILURE() << "a log pipeline was installed already";
  }

  TempDir directory_;
  std::filesystem::path path_;
};

class StartupPublishTest : public ::testing::Test {
 protected:
  // Counts the lines already in the shared log, so task_lines skips the output of earlier tests.
  StartupPublishTest() : log_lines_before_(log().lines().size()) {}

  static CapturedLog& log() { return CapturedLog::instance(); }

  // The task's lines since the test began, without their time stamps.
  std::vector<std::string> task_lines() const {
    // Keeps only the publish lines and cuts each at its first space, dropping the time stamp. The
    // level keeps its leading pad, as in " INFO Published metadata on startup".
    auto lines = log().lines();
    std::vector<std::string> out;
    for (std::size_t i = log_lines_before_; i < lines.size(); ++i) {
      const auto& line = lines[i];
      if (line.find("metadata on startup") != std::string::npos)
        out.push_back(line.substr(line.find(' ') + 1));
    }
    return out;
  }

  // Runs the task to completion on io_, with the flag computed from the same metadata.
  void run_task(const nc::Metadata& metadata) {
    io_.run(quillfend::publish_startup_metadata(client_, metadata,
                                                quillfend::startup_publish_flag(metadata)));
  }

  // Keeps the content of each stored event of kind 0. value() and the dereferenced finds assume
  // every stored event parses and has both members.
  static std::vector<std::string> contents_of_kind0(const TestRelay& relay) {
    std::vector<std::string> contents;
    for (const auto& text : relay.events()) {
      const auto event = json::parse(text).value();
      if (event.find("kind")->as_u64() == 0) contents.push_back(event.find("content")->as_string());
    }
    return contents;
  }

  std::size_t log_lines_before_;
  IoThreads io_;
  nc::Client client_{io_.executor(), nc::Keys::generate()};
};

// Any member that is present sets the flag, even a null custom value or an empty string. Only a
// profile with nothing in it leaves the flag false.
TEST(StartupPublishFlag, SetWhenTheProfileHasAnyMember) {
  nc::Metadata metadata;
  EXPECT_FALSE(quillfend::startup_publish_flag(metadata));
  metadata.custom.emplace("only", json::Value(nullptr));
  EXPECT_TRUE(quillfend::startup_publish_flag(metadata));
  metadata.custom.clear();
  metadata.lud16 = "";
  EXPECT_TRUE(quillfend::startup_publish_flag(metadata));
}

// The written content puts name and about first, then the further keys lower-cased and in byte
// order, nested ones too. So Zebra becomes zebra and follows apple, and Seeds becomes seeds and
// follows core.
TEST_F(StartupPublishTest, PublishesTheSettingsProfileWithFurtherKeysInByteOrder) {
  TempDir dir;
  quillfend::testing::write_file(dir / "config.toml", R"(
[metadata]
about = "Roasts on Tuesdays"
name = "Quill"
Zebra = "striped"
apple = { Seeds = 3, core = true }

[config]
logs_dir = "logs"
rpc_addr = "127.0.0.1:0"
relays = []
)");
  const auto settings = quillfend::load_settings((dir / "config.toml").string());
  ASSERT_TRUE(settings) << settings.error().message();

  TestRelay relay;
  ASSERT_TRUE(client_.add_relay(relay.url()));
  run_task(settings->metadata);

  EXPECT_EQ(contents_of_kind0(relay),
            std::vector<std::string>{R"({"name":"Quill","about":"Roasts on Tuesdays",)"
                                     R"("apple":{"core":true,"seeds":3},"zebra":"striped"})"});
  EXPECT_EQ(task_lines(), std::vector<std::string>{" INFO Published metadata on startup"});
}

// With nothing to publish, the task still connects the relay but sends no event and logs no
// metadata line.
TEST_F(StartupPublishTest, AnEmptyProfileOnlyConnects) {
  TestRelay relay;
  ASSERT_TRUE(client_.add_relay(relay.url()));
  run_task(nc::Metadata{});
  ASSERT_TRUE(eventually([&] {
    const auto relays = client_.relays();
    return relays[0].status() == nc::RelayStatus::Connected;
  }));
  EXPECT_TRUE(relay.events().empty());
  EXPECT_TRUE(task_lines().empty());
}

// A send that no relay took is no publish: the line says so, with the relay's reason.
TEST_F(StartupPublishTest, ASendThatNoRelayAcceptedIsAFailure) {
  TestRelay relay;
  RelayFaults faults;
  // refuse_events makes the test relay reject every event it is sent.
  faults.refuse_events = true;
  relay.set_faults(faults);
  ASSERT_TRUE(client_.add_relay(relay.url()));
  nc::Metadata metadata;
  metadata.name = "Quill";
  run_task(metadata);

  const auto received = relay.received();
  // Exactly one EVENT message arrives, so the task sent once and did not send again after the
  // refusal.
  EXPECT_EQ(std::count_if(received.begin(), received.end(),
                          [](const std::string& m) { return m.starts_with(R"(["EVENT")"); }),
            1);
  EXPECT_TRUE(relay.events().empty());
  EXPECT_EQ(task_lines(), std::vector<std::string>{
                              " WARN Failed to publish metadata on startup: no relay accepted the "
                              "event; " +
                              relay.url() + ": blocked: this relay accepts nothing"});
}

// One relay refuses and one accepts, and the accepted copy alone makes the task log success.
TEST_F(StartupPublishTest, OneAcceptingRelayIsEnoughForAPublish) {
  TestRelay refusing;
  TestRelay accepting;
  RelayFaults faults;
  faults.refuse_events = true;
  refusing.set_faults(faults);
  ASSERT_TRUE(client_.add_relay(refusing.url()));
  ASSERT_TRUE(client_.add_relay(accepting.url()));
  nc::Metadata metadata;
  metadata.name = "Quill";
  run_task(metadata);
  EXPECT_EQ(accepting.events().size(), 1u);
  EXPECT_EQ(task_lines(), std::vector<std::string>{" INFO Published metadata on startup"});
}

TEST_F(StartupPublishTest, NoRelayLeftToSendToIsTheOnlyFailure) {
  // The configured relays were removed through relays.remove before the task sent anything.
  nc::Metadata metadata;
  metadata.about = "gone";
  // client_ has no relays added, so the task has nowhere to send and logs the no-relays warning.
  run_task(metadata);
  EXPECT_EQ(task_lines(),
            std::vector<std::string>{" WARN Failed to publish metadata on startup: no relays"});
}

}  // namespace
