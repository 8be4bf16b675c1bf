/*
 * Tests LogPipeline end to end. Each record that passes the filter is written directly to a
 * console descriptor, coloured if asked. It is also queued to a LogFileWriter, whose thread
 * appends it to the file for the record's UTC day. The fixture uses a file as the console and an
 * atomic clock the test sets. It keeps a raw pointer to the writer, so a test can start and flush
 * it after the pipeline owns it. Further cases cover midnight rollover, retrying a failed open, a
 * full bounded queue, concurrent loggers and draining on destruction.
 */
#include "runtime/src/log_pipeline.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/log_test_support.hpp"

namespace quillfend::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using logtest::read_file;
using logtest::read_lines;
using logtest::TempDir;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// One microsecond before midnight; adding 2us crosses into the next UTC day.
const LogTime kBeforeMidnight = LogTime(sys_days(2025y / 3 / 7)) + 23h + 59min + 59s + 999999us;
const LogTime kAfterMidnight = kBeforeMidnight + 2us;

// A pipeline whose console is a file and whose clock the test sets.
class PipelineTest : public ::testing::Test {
 protected:
  // With start_writer false nothing consumes the queue, so a test can fill it before starting the
  // writer itself.
  std::unique_ptr<LogPipeline> make(bool colour, std::string_view directives = "info",
                                    bool start_writer = true) {
    console_fd_ = ::open(console_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The writer opens the file for the day of the test clock's current value.
    auto writer = LogFileWriter::open(logs_.path(), log_day(now_.load()));
    EXPECT_TRUE(writer.has_value());
    // Raw pointer taken before ownership moves into the pipeline; it stays valid only while the
    // pipeline lives.
    writer_ = writer->get();
    if (start_writer) {
      // start reports success as a false value, so this expects the writer thread to be running.
      EXPECT_FALSE(writer_->start());
    }
    LogPipelineOptions options;
    options.filter = LogFilter::parse(directives).value();
    options.colour = colour;
    options.console_fd = console_fd_;
    // The pipeline takes time only from this clock, so tests move time by storing into now_.
    options.clock = [this] { return now_.load(); };
    return std::make_unique<LogPipeline>(std::move(options), std::move(*writer));
  }

  // Closes the console descriptor that make opened, if there is one.
  ~PipelineTest() override {
    if (console_fd_ >= 0) ::close(console_fd_);
  }

  std::filesystem::path console_path() const { return console_.path() / "stdout"; }
  std::filesystem::path file_of(std::string_view date) const {
    // Daily files are named by appending the date to a fixed prefix in the log directory.
    return logs_.path() / ("quillfen-runtime.log." + std::string(date));
  }

  TempDir logs_;
  TempDir console_;
  int console_fd_ = -1;
  LogFileWriter* writer_ = nullptr;
  // The default clock is 14:00 UTC on a fixed day, matching the stamps expected below.
  std::atomic<LogTime> now_{LogTime(sys_days(2025y / 3 / 7)) + 14h};
};

TEST_F(PipelineTest, SameLineOnBothOutputsColourOnlyOnTheConsole) {
  const auto pipeline = make(/*colour=*/true);
  // Real time is used here, so the stamp is matched by pattern and the file's date is derived from
  // the same clock value.
  now_ = system_log_time();
  pipeline->log(LogLevel::Info, "quillfend", "Starting quillfend", {});
  // Debug is below the info filter, so this line reaches neither output.
  pipeline->log(LogLevel::Debug, "quillfend", "filtered out", {});
  // flush waits, up to the timeout, for queued lines to reach the file, and returns false if they
  // do not.
  ASSERT_TRUE(writer_->flush(seconds(5)));

  const std::string stamp = logtest::kTimeStampPattern;
  EXPECT_THAT(read_lines(console_path()),
              ElementsAre(MatchesRegex("\x1b\\[2m" + stamp +
                                       "\x1b\\[0m \x1b\\[32m INFO\x1b\\[0m "
                                       "Starting quillfend")));
  fmt::memory_buffer date;
  append_date(date, log_day(now_.load()));
  EXPECT_THAT(read_lines(file_of(fmt::to_string(date))),
              ElementsAre(MatchesRegex(stamp + "  INFO Starting quillfend")));
}

TEST_F(PipelineTest, NoColourConsoleMatchesTheFileByteForByte) {
  const auto pipeline = make(/*colour=*/false);
  pipeline->log(LogLevel::Warn, "quillfend::identity", "No identity file found", {});
  ASSERT_TRUE(writer_->flush(seconds(5)));
  const auto console = read_file(console_path());
  EXPECT_EQ(console, "2025-03-07T14:00:00.000000Z  WARN No identity file found\n");
  // Without colour the console and the file receive identical bytes.
  EXPECT_EQ(read_file(file_of("2025-03-07")), console);
}

TEST_F(PipelineTest, LinesGoToTheFileOfTheirUtcDay) {
  now_ = kBeforeMidnight;
  const auto pipeline = make(false);
  pipeline->log(LogLevel::Info, "quillfend", "late", {});
  now_ = kAfterMidnight;
  pipeline->log(LogLevel::Info, "quillfend", "early", {});
  ASSERT_TRUE(writer_->flush(seconds(5)));
  // Each line goes to the file of its own timestamp's day, even across two consecutive calls.
  EXPECT_THAT(read_lines(file_of("2025-03-07")),
              ElementsAre("2025-03-07T23:59:59.999999Z  INFO late"));
  EXPECT_THAT(read_lines(file_of("2025-03-08")),
              ElementsAre("2025-03-08T00:00:00.000001Z  INFO early"));
}

TEST_F(PipelineTest, AppendsToTheDaysExistingFile) {
  { std::ofstream(file_of("2025-03-07")) << "earlier run\n"; }
  const auto pipeline = make(false);
  // The day's existing file is appended to, not truncated.
  pipeline->log(LogLevel::Error, "quillfend", "again", {});
  ASSERT_TRUE(writer_->flush(seconds(5)));
  EXPECT_THAT(read_lines(file_of("2025-03-07")),
              ElementsAre("earlier run", "2025-03-07T14:00:00.000000Z ERROR again"));
}

// The next day's file may not open (the directory went away): its lines are lost with one
// report, and the file output comes back once the directory does.
TEST_F(PipelineTest, NextDaysFileThatCannotBeOpenedIsRetried) {
  now_ = kBeforeMidnight;
  const auto pipeline = make(false);
  const fs::path moved = console_.path() / "moved";
  // Moving the log directory away makes opening the next day's file fail.
  fs::rename(logs_.path(), moved);

  ::testing::internal::CaptureStderr();
  now_ = kAfterMidnight;
  pipeline->log(LogLevel::Info, "quillfend", "lost", {});
  ASSERT_TRUE(writer_->flush(seconds(5)));
  pipeline->log(LogLevel::Info, "quillfend", "lost too", {});
  ASSERT_TRUE(writer_->flush(seconds(5)));
  // Two lost lines produce a single stderr report, so the failed open is not reported again for
  // each line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to open log file " +
                                                          file_of("2025-03-08").string() +
                                                          ": No such file or directory\n");

  fs::create_directory(logs_.path());
  // Once the directory exists again the open is retried and lines resume; the lost ones do not
  // reappear.
  pipeline->log(LogLevel::Info, "quillfend", "back", {});
  ASSERT_TRUE(writer_->flush(seconds(5)));
  EXPECT_THAT(read_lines(file_of("2025-03-08")),
              ElementsAre("2025-03-08T00:00:00.000001Z  INFO back"));
}

// With the writer held back the queue fills: the burst beyond its capacity is dropped from the
// file, the console shows every line, and logging never waits.
TEST_F(PipelineTest, FullQueueDropsLinesFromTheFileOnly) {
  const auto pipeline = make(false, "info", /*start_writer=*/false);
  // Ten more lines than the queue holds, while nothing consumes it.
  const std::size_t burst = LogFileWriter::kQueueCapacity + 10;
  for (std::size_t i = 0; i < burst; ++i) {
    const std::string n = std::to_string(i);
    const LogField fields[] = {{"n", n}};
    pipeline->log(LogLevel::Info, "quillfend", "line", fields);
  }
  EXPECT_FALSE(writer_->flush(milliseconds(10)));  // nothing is written yet, and that is bounded
  ASSERT_FALSE(writer_->start());
  ASSERT_TRUE(writer_->flush(seconds(30)));

  EXPECT_THAT(read_lines(console_path()), SizeIs(burst));
  const auto file = read_lines(file_of("2025-03-07"));
  // The first kQueueCapacity lines are kept and the overflow is dropped, so the file's last line
  // is number capacity minus one.
  ASSERT_THAT(file, SizeIs(LogFileWriter::kQueueCapacity));
  EXPECT_EQ(file.back(), fmt::format("2025-03-07T14:00:00.000000Z  INFO line n={}",
                                     LogFileWriter::kQueueCapacity - 1));
}

// Threads log at once, in small bursts that let the writer fall asleep between them: no line is
// lost to a missed wake-up, and no two lines are mixed on the console.
TEST_F(PipelineTest, ConcurrentThreadsKeepWholeLinesOnBothOutputs) {
  const auto pipeline = make(false);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&pipeline, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string thread = std::to_string(t);
        const std::string n = std::to_string(i);
        const LogField fields[] = {{"thread", thread}, {"n", n}};
        pipeline->log(LogLevel::Info, "quillfend", "concurrent", fields);
        // Short pauses let the writer go idle, so each new burst must wake it again.
        if (i % 100 == 0) std::this_thread::sleep_for(microseconds(200));
      }
    });
  }
  for (auto& logger : loggers)
    logger.join();
  ASSERT_TRUE(writer_->flush(seconds(5)));

  // Each line must match this whole pattern, so interleaved writes from two threads would fail it.
  const std::string line = "2025-03-07T14:00:00\\.000000Z  INFO concurrent thread=[0-3] n=[0-9]+";
  for (const auto& path : {console_path(), file_of("2025-03-07")}) {
    const auto lines = read_lines(path);
    EXPECT_THAT(lines, SizeIs(kThreads * kPerThread)) << path;
    EXPECT_THAT(lines, Each(MatchesRegex(line))) << path;
  }
}

TEST(LogFileWriter, DirectoryThatIsARegularFileCannotHoldTheDaysFile) {
  TempDir dir;
  const auto not_a_directory = dir.path() / "plain";
  { std::ofstream(not_a_directory) << "x"; }
  // Day 0 names the 1970-01-01 file, and opening it beneath a regular file fails with ENOTDIR.
  const auto writer = LogFileWriter::open(not_a_directory, 0);
  ASSERT_FALSE(writer.has_value());
  const auto& error = std::get<LogSetupError::OpenLogFile>(writer.error().variant());
  EXPECT_EQ(error.path, not_a_directory / "quillfen-runtime.log.1970-01-01");
  EXPECT_EQ(error.source, std::error_code(ENOTDIR, std::system_category()));
}

TEST(LogFileWriter, DestructionWritesWhatIsQueued) {
  TempDir dir;
  {
    auto writer = LogFileWriter::open(dir.path(), 0).value();
    ASSERT_FALSE(writer->start());
    for (int i = 0; i < 1000; ++i)
      EXPECT_TRUE(writer->push({0, fmt::format("{}\n", i)}));
  }
  // The writer left scope above, so every queued line must already be in the file.
  const auto lines = read_lines(dir.path() / "quillfen-runtime.log.1970-01-01");
  ASSERT_THAT(lines, SizeIs(1000));
  EXPECT_EQ(lines.back(), "999");
}

}  // namespace
}  // namespace quillfend::runtime
