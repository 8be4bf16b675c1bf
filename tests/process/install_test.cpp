// What `cmake --install` puts in place is a daemon that runs: the tree is installed into a
// temporary prefix and the installed binary is started on the installed example settings.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/rpc_client.hpp"
#include "tests/process/daemon_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using quillfend::testing::read_file;
using quillfend::testing::RunningDaemon;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;

TEST(Install, TheInstalledTreeServes) {
  const TempDir prefix;
  const std::string install = std::string("\"") + QUILLFEND_CMAKE_COMMAND + "\" --install \"" +
                              QUILLFEND_BINARY_DIR + "\" --strip --prefix \"" +
                              prefix.path().string() + "\" >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;

  const auto binary = prefix / "bin" / "quillfend";
  const auto example = prefix / "share" / "quillfend" / "config.toml";
  const auto unit = prefix / "share" / "quillfend" / "quillfend.service";
  ASSERT_TRUE(std::filesystem::is_regular_file(binary));
  ASSERT_TRUE(std::filesystem::is_regular_file(example));
  // The unit runs the installed binary, wherever the prefix was.
  const std::string unit_text = read_file(unit);
  EXPECT_NE(unit_text.find("ExecStart=" + binary.string() + " --config "), std::string::npos)
      << unit_text;
  EXPECT_NE(unit_text.find(example.string()), std::string::npos) << unit_text;
  EXPECT_EQ(unit_text.find("@QUILLFEND"), std::string::npos) << "a placeholder left in the unit";

  // The example settings as installed, on a port of the test's own.
  std::string settings = read_file(example);
  const auto address = settings.find("127.0.0.1:8080");
  ASSERT_NE(address, std::string::npos) << settings;
  const TempDir work;
  const auto configure = [&](std::uint16_t port) {
    std::string ours = settings;
    ours.replace(address, 14, "127.0.0.1:" + std::to_string(port));
    write_file(work / "config.toml", ours);
  };
  quillfend::testing::DaemonOptions options;
  options.binary = binary;
  std::optional<RunningDaemon> running;
  const std::uint16_t port = quillfend::testing::start_on_free_port(
      running, configure, work.path(), {"--allow-generate-identity"}, options);
  RunningDaemon& daemon = *running;
  ASSERT_TRUE(daemon.wait_for_output("JSON-RPC listening on")) << daemon.out();
  ASSERT_TRUE(daemon.wait_until_catching(SIGINT));
  auto pong = quillfend::e2e::RpcHttpClient(port).call("system.ping");
  ASSERT_TRUE(pong) << pong.error();
  EXPECT_EQ(pong->text, R"({"jsonrpc":"2.0","id":1,"result":"pong"})");
  daemon.send_signal(SIGINT);
  EXPECT_EQ(daemon.finish().exit_status, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(work / "identity.json"));
}

}  // namespace
