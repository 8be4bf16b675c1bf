// Feeds every table of reading cases in tests/data/json to each module's case program and compares
// the answer of the module that registers a row's type with the expected one. A row whose type no
// module registers, or more than one, fails, so that a lost registration cannot pass unseen; rows
// marked open (wording left to the implementer) that differ are listed but do not fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "quillkit/json/value.hpp"

namespace {

namespace fs = std::filesystem;
using quillkit::json::Value;

struct Tally {
  int passed = 0;
  int failed = 0;
  int open_differs = 0;
};

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Each answers for the types its module registers, and "unknown type" for every other row.
constexpr const char* kCasePrograms[] = {RECORD_CASE_PROGRAMS};

// One run per program over every file, since starting a sanitised program costs more than its
// cases: awk ends each file's last line, so that no two rows join.
std::vector<std::string> run_cases(const char* program, const std::vector<fs::path>& files) {
  std::string command = "awk 1";
  for (const fs::path& file : files)
    command += " '" + file.string() + "'";
  command += std::string(" | '") + program + "'";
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

std::string member(const Value& object, std::string_view key) {
  const Value* found = object.find(key);
  if (found == nullptr) return "(absent)";
  return found->is_string() ? found->as_string() : quillkit::json::write(*found);
}

// The answers to row `row` of the programs that register its type.
std::vector<Value> known_answers(const std::vector<std::vector<std::string>>& answers,
                                 std::size_t row) {
  std::vector<Value> known;
  for (const auto& program_answers : answers) {
    auto got = quillkit::json::parse(program_answers[row]);
    if (!got || member(*got, "error") != "unknown type") known.push_back(got ? *got : Value());
  }
  return known;
}

// What differs between the expected and the produced answer, or "" when they agree.
std::string difference(const Value& expected, const Value& got) {
  const Value* ok = expected.find("ok");
  if (ok == nullptr || !ok->is_bool()) return "expected answer without ok";
  if (member(got, "ok") != member(expected, "ok")) {
    return "ok differs: got " + quillkit::json::write(got);
  }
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

TEST(RecordCases, SharedTable) {
  const fs::path dir = fs::path(QUILLFEND_DATA_DIR) / "json";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  struct Row {
    std::string where;
    std::string text;
  };
  std::vector<Row> rows;
  for (const fs::path& file : files) {
    const std::vector<std::string> lines = lines_of(file);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      rows.push_back({file.filename().string() + " row " + std::to_string(i + 1), lines[i]});
    }
  }
  std::vector<std::vector<std::string>> answers;
  for (const char* program : kCasePrograms) {
    answers.push_back(run_cases(program, files));
    ASSERT_EQ(answers.back().size(), rows.size()) << program;
  }

  std::map<std::string, Tally> tallies;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto row = quillkit::json::parse(rows[i].text);
    ASSERT_TRUE(row) << rows[i].where;
    const std::string type = member(*row, "type");
    Tally& tally = tallies[type];
    const std::vector<Value> known = known_answers(answers, i);
    if (known.size() != 1) {
      ++tally.failed;
      ADD_FAILURE() << member(*row, "id") << ": " << known.size()
                    << " modules register the case type " << type << ", not one";
      continue;
    }
    const Value* expected = row->find("expected");
    ASSERT_NE(expected, nullptr) << rows[i].where;
    const std::string diff = difference(*expected, known.front());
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
  std::cout << "type: passed / failed / open-differs\n";
  for (const auto& [type, t] : tallies) {
    std::cout << "  " << type << ": " << t.passed << " / " << t.failed << " / " << t.open_differs
              << "\n";
  }
}

}  // namespace
