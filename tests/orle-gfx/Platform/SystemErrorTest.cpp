/*
 * Checks that DescribeSystemError gives the C library's message for known errno values and empty
 * text for unknown codes, including negative ones.
 */
#include "Platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orle
{
namespace
{

TEST(SystemErrorTest, KnownCodesHaveTheCLibraryText)
{
    EXPECT_EQ(DescribeSystemError(ENOENT), "No such file or directory");
    EXPECT_EQ(DescribeSystemError(EACCES), "Permission denied");
}

TEST(SystemErrorTest, UnknownCodesGiveEmptyText)
{
    EXPECT_EQ(DescribeSystemError(99999), "");
    EXPECT_EQ(DescribeSystemError(-1), "");
}

} // namespace
} // namespace orle
