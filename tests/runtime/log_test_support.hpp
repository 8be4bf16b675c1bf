/*
 * Helpers shared by the logging tests: a temporary directory that deletes itself with its
 * contents, readers that return a file's exact bytes or its separate lines, and a regex for the
 * time stamp that starts each log line.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quillfend::runtime::logtest {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    // The process id and a random number keep parallel test processes and reruns in separate
    // directories.
    path_ = std::filesystem::temp_directory_path() /
            ("quillfend-logging-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports a failure instead of throwing from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are deleted so that only one object removes the directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  // getline strips each newline; in binary mode a carriage return stays on the line.
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The time stamp and level of a line, colour codes aside.
inline constexpr const char* kTimeStampPattern =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z";

}  // namespace quillfend::runtime::logtest
