#include "quillkit/posix/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillkit::posix {
namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// A descriptor closed twice, or never, is the fault an owner exists to prevent: each one here is
// closed exactly when its last owner lets go of it.
TEST(Fd, TheLastOwnerClosesEachDescriptorOnce) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int read_end = ends[0];
  const int write_end = ends[1];
  {
    Fd first(read_end);
    Fd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), read_end);

    Fd third(write_end);
    third = std::move(second);  // lets go of the write end, takes the read end
    EXPECT_FALSE(is_open(write_end));
    EXPECT_TRUE(is_open(read_end));
    EXPECT_EQ(third.get(), read_end);
  }
  EXPECT_FALSE(is_open(read_end));

  // Closed early, a descriptor is not closed again: the number may belong to another file by
  // the time the owner goes, as the next pipe's first end does here.
  ASSERT_EQ(::pipe(ends), 0);
  int again[2];
  {
    Fd closed_early(ends[0]);
    EXPECT_EQ(closed_early.close(), 0);
    EXPECT_FALSE(is_open(ends[0]));
    ASSERT_EQ(::pipe(again), 0);
  }
  EXPECT_TRUE(is_open(again[0]));
  for (const int fd : {ends[1], again[0], again[1]})
    ::close(fd);
}

}  // namespace
}  // namespace quillkit::posix
