#include "template/status.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

TEST(ResultTest, HoldsEitherAValueOrAnError) {
  const Result<std::string> value = std::string("row");
  ASSERT_TRUE(value.isOk());
  EXPECT_EQ(*value, "row");
  EXPECT_TRUE(value.status().isOk());

  for (const Result<std::string>& failed : {Result<std::string>::failure("disk full"),
                                            Result<std::string>(Status::error("disk full"))}) {
    EXPECT_FALSE(failed.isOk());
    ASSERT_FALSE(failed.status().isOk());
    EXPECT_EQ(failed.status().message(), "disk full");
  }
}

// An ok status says "no error" and holds no value: a Result made from one would be neither. Debug
// builds stop there; other builds hold an error that names the mistake, so that a caller that
// reads the error of a failed Result never reads a message that is not there.
TEST(ResultDeathTest, MadeFromAnOkStatusIsAProgrammingError) {
  Result<int> result = 7;
  EXPECT_DEBUG_DEATH(result = Result<int>(Status::ok()), "needs a value or an error");
#ifdef NDEBUG
  EXPECT_FALSE(result.isOk());
  ASSERT_FALSE(result.status().isOk());
  EXPECT_EQ(result.status().message(), Result<int>::kNoValueNoError);
#else
  EXPECT_EQ(*result, 7);
#endif
}

}  // namespace
}  // namespace quor
