/*
 * Checks that an Exception tells its own message if it has one and otherwise the text for its
 * code, also when caught as std::exception.
 */
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <exception>

using namespace vell;

TEST(ExceptionTest, TellsMessageOrCodeText) {
    EXPECT_STREQ(Exception(InvalidData).what(), "VELL: Invalid data");
    EXPECT_STREQ(Exception(InvalidData, "bad vector").what(), "bad vector");
    EXPECT_STREQ(Exception(NotFound).what(), "VELL: Not found");
    EXPECT_STREQ(Exception(PthreadError).what(), "VELL: pthread error");
    // A number without a text of its own gets the general one.
    EXPECT_STREQ(Exception(99).what(), "VELL: Unknown error");
    EXPECT_EQ(Exception(FileReadError).code(), 8);
    try {
        throw Exception(InvalidData, "m");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "m");
    }
}
