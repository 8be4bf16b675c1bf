// The manual's examples, run against the built daemon so that they cannot go stale. Each page
// gets a fresh daemon (a fixed identity, no relay configured) and a fresh test relay, and its
// examples run in page order, as a reader would type them:
// - a fenced block whose first line starts with "curl " is run by sh; the fenced block that
//   follows it is the answer: `json` blocks are compared as JSON values (object keys in any
//   order, white space free), `text` blocks as text;
// - a fenced block that starts with "$ python3 -m websockets" is a WebSocket session: its "> "
//   lines are sent, each "< " line is the answer expected to the message before it.
// The pages use 127.0.0.1:8080 for the daemon and ws://127.0.0.1:7777 for a relay; both become
// the test's own ports. Event ids, signatures, times and the uptime differ from run to run, so
// only their JSON type is compared.
//
// QUILLFEND_DOCS_RECORD=1 writes the answers the daemon gave into the pages instead (then review
// the diff): that is how their answers were taken.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quillkit/json/value.hpp"
#include "tests/e2e/rpc_client.hpp"
#include "tests/process/daemon_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"

namespace {

namespace json = quillkit::json;
using quillfend::testing::RunningDaemon;
using quillfend::testing::start_on_free_port;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;

// The identity of every example page. Its public key is the one the pages show as the author.
constexpr const char* kIdentity =
    R"({"key":"0000000000000000000000000000000000000000000000000000000000000003"})";
constexpr const char* kDocDaemon = "127.0.0.1:8080";
constexpr const char* kDocRelay = "ws://127.0.0.1:7777";
constexpr const char* kDocRelayPort = "7777";
// What the test relay serves as its NIP-11 document, for the relays.status examples.
constexpr const char* kRelayDocument =
    R"({"name":"local relay","description":"A relay on this machine","pubkey":)"
    R"("f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9",)"
    R"("contact":"mailto:admin@example.com","supported_nips":[1,11,42],)"
    R"("software":"https://example.com/relay","version":"1.0.0"})";

struct Block {
  std::string info;            // the word after the opening fence
  std::size_t first_line = 0;  // index of the first line inside the fence
  std::vector<std::string> lines;
};

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<Block> fenced_blocks(const std::vector<std::string>& lines) {
  std::vector<Block> blocks;
  std::optional<Block> open;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("```")) {
      if (open) open->lines.push_back(lines[i]);
      continue;
    }
    if (open) {
      blocks.push_back(std::move(*open));
      open.reset();
    } else {
      open = Block{lines[i].substr(3), i + 1, {}};
    }
  }
  return blocks;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\n";
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Standard output of `command` run by sh, bounded in time.
std::string run_shell(const std::string& command) {
  const std::string line = "timeout 30 sh -c " + shell_quoted(command) + " </dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Values that change from run to run keep only their type.
void mask_varying(json::Value& value) {
  static const std::set<std::string, std::less<>> varying{"created_at", "event_id", "id", "sig",
                                                          "uptime_secs"};
  if (value.is_array()) {
    for (auto& item : value.as_array())
      mask_varying(item);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.as_object()) {
      if (varying.contains(key) && (member.is_string() || member.is_number())) {
        member = json::Value(member.is_string() ? "string" : "number");
      } else {
        mask_varying(member);
      }
    }
  }
}

// The wire's compact text laid out for reading: a container that fits in the line stays as it
// came, a longer one gets one member per line. Member order is kept.
class Layout {
 public:
  explicit Layout(std::string_view text) : text_(text) {}

  std::string lay_out() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  static constexpr std::size_t kWidth = 100;

  void skip_scalar() {
    if (text_[at_] == '"') {
      for (++at_; text_[at_] != '"'; ++at_)
        if (text_[at_] == '\\') ++at_;
      ++at_;
      return;
    }
    while (at_ < text_.size() && std::string_view(",]}:").find(text_[at_]) == std::string::npos)
      ++at_;
  }

  // The end of the value that starts at `from`.
  std::size_t end_of(std::size_t from) {
    const std::size_t saved = at_;
    at_ = from;
    int depth = 0;
    do {
      const char c = text_[at_];
      if (c == '"') {
        skip_scalar();
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at_;
    } while (depth > 0 && at_ < text_.size());
    const std::size_t end = at_;
    at_ = saved;
    return end;
  }

  void value(std::string& out, std::size_t indent) {
    const std::size_t start = at_;
    const std::size_t end = (text_[at_] == '{' || text_[at_] == '[') ? end_of(at_) : [&] {
      skip_scalar();
      const std::size_t scalar_end = at_;
      at_ = start;
      return scalar_end;
    }();
    if (text_[start] != '{' && text_[start] != '[') {
      out += text_.substr(start, end - start);
      at_ = end;
      return;
    }
    if (indent + (end - start) <= kWidth || end - start == 2) {
      out += text_.substr(start, end - start);
      at_ = end;
      return;
    }
    const bool object = text_[start] == '{';
    out += text_[at_++];
    while (text_[at_] != '}' && text_[at_] != ']') {
      out += "\n" + std::string(indent + 2, ' ');
      if (object) {
        const std::size_t key = at_;
        skip_scalar();
        out += text_.substr(key, at_ - key);
        out += ": ";
        ++at_;  // ':'
      }
      value(out, indent + 2);
      if (text_[at_] == ',') {
        out += ',';
        ++at_;
      }
    }
    out += "\n" + std::string(indent, ' ') + text_[at_++];
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// One page's daemon with its relay.
class PageDaemon {
 public:
  PageDaemon() {
    relay_.set_http_reply({200, "application/nostr+json", kRelayDocument});
    write_file(dir_ / "identity.json", kIdentity);
    start_on_free_port(daemon_, [this](std::uint16_t port) { configure(port); }, dir_.path(), {});
    listening_ = daemon_->wait_for_output("JSON-RPC listening on");
  }

  [[nodiscard]] bool listening() const { return listening_; }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string relay_url() const { return relay_.url(); }
  [[nodiscard]] std::string relay_port() const { return std::to_string(relay_.port()); }
  [[nodiscard]] const std::string& out() const { return daemon_->out(); }

  // The page's addresses in a command become the test's.
  [[nodiscard]] std::string localised(std::string command) const {
    replace_all(command, kDocDaemon, address());
    replace_all(command, kDocRelay, relay_url());
    return command;
  }
  // And the test relay's port in an answer becomes the page's.
  [[nodiscard]] std::string as_on_page(std::string answer) const {
    replace_all(answer, "127.0.0.1:" + relay_port(), std::string("127.0.0.1:") + kDocRelayPort);
    replace_all(answer, "\"port\":" + relay_port(), std::string("\"port\":") + kDocRelayPort);
    return answer;
  }

 private:
  void configure(std::uint16_t port) {
    port_ = port;
    write_file(dir_ / "config.toml", "[metadata]\n[config]\nlogs_dir = \"logs\"\nrpc_addr = \"" +
                                         address() + "\"\nrelays = []\n");
  }

  quillkit::test_support::TestRelay relay_;
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::optional<RunningDaemon> daemon_;
  bool listening_ = false;
};

bool recording() {
  const char* record = std::getenv("QUILLFEND_DOCS_RECORD");
  return record != nullptr && std::string_view(record) == "1";
}

void expect_same_answer(const std::string& expected, const std::string& actual,
                        const std::string& info, const std::string& where) {
  if (info != "json") {
    EXPECT_EQ(trimmed(actual), trimmed(expected)) << where;
    return;
  }
  auto want = json::parse(expected);
  ASSERT_TRUE(want) << where << ": the page's answer is not JSON: " << want.error().to_string();
  auto got = json::parse(actual);
  ASSERT_TRUE(got) << where << ": the daemon's answer is not JSON: " << actual;
  mask_varying(*want);
  mask_varying(*got);
  EXPECT_EQ(json::write(*got), json::write(*want)) << where << "\nthe daemon answered:\n" << actual;
}

// Runs every example of one page; with recording on, writes the answers into it.
void run_page(const std::filesystem::path& page) {
  auto lines = read_lines(page);
  const auto blocks = fenced_blocks(lines);
  // The examples use what a reader has at hand; without it every answer would be empty.
  for (const char* tool : {"curl", "python3"}) {
    ASSERT_EQ(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()), 0)
        << tool << " is missing: scripts/setup test installs it";
  }
  PageDaemon daemon;
  ASSERT_TRUE(daemon.listening()) << daemon.out();
  std::size_t examples = 0;
  // Answers to write back, by the line range they replace, last first.
  std::vector<std::tuple<std::size_t, std::size_t, std::vector<std::string>>> recorded;

  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    if (block.lines.empty()) continue;
    const std::string where = page.filename().string() + ":" + std::to_string(block.first_line + 1);

    if (block.lines.front().starts_with("curl ")) {
      ++examples;
      ASSERT_LT(i + 1, blocks.size()) << where << ": an example without its answer";
      const Block& answer = blocks[i + 1];
      ASSERT_TRUE(answer.info == "json" || answer.info == "text")
          << where << ": the block after an example must be its json or text answer";
      const std::string actual =
          daemon.as_on_page(run_shell(daemon.localised(joined(block.lines))));
      if (recording()) {
        const std::string text =
            answer.info == "json" ? Layout(trimmed(actual)).lay_out() : trimmed(actual);
        std::vector<std::string> answer_lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
          answer_lines.push_back(line);
        recorded.emplace_back(answer.first_line, answer.lines.size(), std::move(answer_lines));
      } else {
        expect_same_answer(joined(answer.lines), actual, answer.info, where);
      }
      ++i;
      continue;
    }

    if (block.lines.front().starts_with("$ python3 -m websockets")) {
      ++examples;
      quillfend::e2e::RpcWebSocketClient websocket(daemon.port());
      for (std::size_t line = 1; line < block.lines.size(); ++line) {
        const std::string& text = block.lines[line];
        if (!text.starts_with("> ")) continue;
        ASSERT_TRUE(websocket.send(daemon.localised(text.substr(2)))) << where;
        auto reply = websocket.receive();
        ASSERT_TRUE(reply) << where << ": " << reply.error();
        ASSERT_LT(line + 1, block.lines.size()) << where << ": a message without its answer";
        ASSERT_TRUE(block.lines[line + 1].starts_with("< ")) << where;
        if (recording()) {
          lines[block.first_line + line + 1] = "< " + daemon.as_on_page(*reply);
        } else {
          expect_same_answer(block.lines[line + 1].substr(2), daemon.as_on_page(*reply), "json",
                             where + " line " + std::to_string(line + 1));
        }
      }
    }
  }
  EXPECT_GT(examples, 0u) << page << " has no example";

  if (recording()) {
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it) {
      const auto& [first, count, replacement] = *it;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                  lines.begin() + static_cast<std::ptrdiff_t>(first + count));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), replacement.begin(),
                   replacement.end());
    }
    std::ofstream(page) << joined(lines);
  }
}

const std::filesystem::path kSource = QUILLFEND_SOURCE_DIR;

TEST(Docs, ReadmeExamples) {
  run_page(kSource / "README.md");
}

TEST(Docs, MethodExamples) {
  run_page(kSource / "docs" / "methods.md");
}

TEST(Docs, RecordExamples) {
  run_page(kSource / "docs" / "records.md");
}

}  // namespace
