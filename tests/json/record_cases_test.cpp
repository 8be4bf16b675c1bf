// Feeds every table of reading cases in tests/data/json to record_cases and compares its
// answers with the expected ones. A row whose type no module registers fails, so that a lost
// registration cannot pass unseen; rows marked open (wording left to the implementer) that differ
// are listed but do not fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "quillfen/json/value.hpp"

namespace {

namespace fs = std::filesystem;
using quillfen::json::Value;

// Per-case-type counts for the closing summary; open_differs counts rows marked open whose answer
// differed, which are printed but never fail the test.
struct Tally {
  int passed = 0;
  int failed = 0;
  int open_differs = 0;
};

// Empty lines are dropped so that only real cases are counted, since the count must equal the
// number of answers run_cases returns for the same file; an unreadable file yields no lines.
std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Runs the record_cases program through the shell with the table file as its standard input,
// collecting one answer per output line; only newline-terminated lines are kept, and a failed
// popen returns no answers, which the size check in the test then catches.
std::vector<std::string> run_cases(const fs::path& path) {
  const std::string command = std::string("'") + RECORD_CASES_PATH + "' < '" + path.string() + "'";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string line;
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  pclose(pipe);
  return lines;
}

// Strings are compared by their content and every other value by its written JSON; a missing
// member reads as "(absent)", so a key missing on both sides still compares equal.
std::string member(const Value& object, std::string_view key) {
  const Value* found = object.find(key);
  if (found == nullptr) return "(absent)";
  return found->is_string() ? found->as_string() : quillfen::json::write(*found);
}

// What differs between the expected and the produced answer, or "" when they agree.
std::string difference(const Value& expected, const Value& got) {
  // An expected answer must carry a boolean ok, since it decides which further members are
  // compared.
  const Value* ok = expected.find("ok");
  if (ok == nullptr || !ok->is_bool()) return "expected answer without ok";
  // When ok differs, the whole produced answer is returned, because its other members cannot be
  // compared meaningfully.
  if (member(got, "ok") != member(expected, "ok")) {
    return "ok differs: got " + quillfen::json::write(got);
  }
  // Only keys that the expected answer names are checked: for example an expected
  // {"ok":true,"text":"x"} compares text but ignores any produced value.
  std::vector<std::string_view> keys = {"error"};
  if (ok->as_bool()) keys = {"text", "value"};
  std::string out;
  for (const std::string_view key : keys) {
    if (expected.find(key) == nullptr) continue;
    if (member(got, key) != member(expected, key)) {
      out += std::string(key) + ": expected " + member(expected, key) + "\n      got " +
             member(got, key) + "\n";
    }
  }
  return out;
}

// The .jsonl files are sorted so that failures and output appear in a stable order whatever order
// the directory lists them in; each file is run as one batch, and line i of its answers belongs to
// line i of its cases.
TEST(RecordCases, SharedTable) {
  const fs::path dir = fs::path(QUILLFEND_DATA_DIR) / "json";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::map<std::string, Tally> tallies;
  for (const fs::path& file : files) {
    const std::vector<std::string> cases = lines_of(file);
    const std::vector<std::string> answers = run_cases(file);
    ASSERT_EQ(answers.size(), cases.size()) << file;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto row = quillfen::json::parse(cases[i]);
      const auto got = quillfen::json::parse(answers[i]);
      // Both the case row and the answer must be valid JSON; otherwise the indexes below would be
      // meaningless.
      ASSERT_TRUE(row && got) << file << " line " << i + 1;
      const std::string type = member(*row, "type");
      Tally& tally = tallies[type];
      // A missing registration is checked before the expected answer, so it fails even on rows
      // marked open.
      if (member(*got, "error") == "unknown type") {
        ++tally.failed;
        ADD_FAILURE() << member(*row, "id") << ": no module registers the case type " << type;
        continue;
      }
      const Value* expected = row->find("expected");
      ASSERT_NE(expected, nullptr) << file << " line " << i + 1;
      const std::string diff = difference(*expected, *got);
      const std::string id = member(*row, "id");
      if (diff.empty()) {
        ++tally.passed;
      } else if (row->find("open") != nullptr) {
        ++tally.open_differs;
        std::cout << "open case " << id << " differs (allowed):\n      " << diff;
      } else {
        ++tally.failed;
        ADD_FAILURE() << id << " (" << type << ")\n      input " << member(*row, "input")
                      << "\n      " << diff;
      }
    }
  }
  // std::map keeps the types sorted by name, so the summary order is stable.
  std::cout << "type: passed / failed / open-differs\n";
  for (const auto& [type, t] : tallies) {
    std::cout << "  " << type << ": " << t.passed << " / " << t.failed << " / " << t.open_differs
              << "\n";
  }
}

}  // namespace
