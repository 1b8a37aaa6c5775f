/*
 * Checks that DynamicLibrary::Load returns an empty optional and logs one error for a library it
 * cannot open. It also checks that Load logs one info line and resolves symbols for a library it
 * can open, and that the module stays usable after a move. The fixture registers a LineCollector
 * with the process-wide Logger for each test and unregisters it in TearDown, so m_log holds only
 * that test's lines. A last test checks the text GetSystemErrorMessage builds from an error
 * number.
 */
#include "Core/DynamicLibrary.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"
#include "Core/TextWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orle
{
namespace
{

class LineCollector : public TextWriter
{
public:
    void SetColor(int32_t) override {}
    // The prefix from Write is joined to the next WriteLine, so each entry is one full log line.
    void Write(const String& text) override { prefix = text; }
    void WriteLine(const String& text) override { lines.push_back(prefix + text); }
    std::string prefix;
    std::vector<std::string> lines;
};

class DynamicLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::GetInstance().EnableLevels(7);
        Logger::GetInstance().AddWriter(&m_log);
    }
    void TearDown() override { Logger::GetInstance().RemoveWriter(&m_log); }

    LineCollector m_log;
};

TEST_F(DynamicLibraryTest, LoadingAMissingLibraryLogsOneErrorAndGivesNoValue)
{
    std::optional<DynamicLibrary> library = DynamicLibrary::Load("libVtApiMissing.so");
    EXPECT_FALSE(library.has_value());
    ASSERT_EQ(m_log.lines.size(), 1u);
    EXPECT_NE(m_log.lines[0].find("ERRR: Failed loading library from 'libVtApiMissing.so: "), std::string::npos)
        << m_log.lines[0];
    // The loader's own text names the file it could not open.
    EXPECT_NE(m_log.lines[0].find("cannot open shared object file"), std::string::npos) << m_log.lines[0];
}

TEST_F(DynamicLibraryTest, LoadingAnExistingLibraryLogsItsPathAndResolvesSymbols)
{
    std::optional<DynamicLibrary> library = DynamicLibrary::Load("libm.so.6");
    ASSERT_TRUE(library.has_value());
    ASSERT_EQ(m_log.lines.size(), 1u);
    EXPECT_NE(m_log.lines[0].find("INFO: Successfully loaded library from 'libm.so.6'."), std::string::npos);
    EXPECT_NE(library->GetSymbol("cos"), nullptr);
    // A name the library does not export gives nullptr rather than an error.
    EXPECT_EQ(library->GetSymbol("vtInitialize"), nullptr);
    EXPECT_EQ(library->GetPath(), "libm.so.6");
}

TEST_F(DynamicLibraryTest, MovedFromLibraryLeavesTheModuleLoaded)
{
    std::optional<DynamicLibrary> library = DynamicLibrary::Load("libm.so.6");
    ASSERT_TRUE(library.has_value());
    // The moved-from value is destroyed by reset before the function pointer is called, so this
    // checks that its destruction does not unload the module.
    DynamicLibrary moved(std::move(*library));
    library.reset();
    using CosFunction = double (*)(double);
    auto cosine = reinterpret_cast<CosFunction>(moved.GetSymbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(SystemErrorMessageTest, TextIsFollowedByTheCodeInParentheses)
{
    struct Case
    {
        uint32_t code;
        const char* expected;
    };
    const Case cases[] = {
        {ENOENT, "No such file or directory(2)"},
        {ENOSPC, "No space left on device(28)"},
        {0xFFFFFFFFu, ""},
        {99999, ""},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(GetSystemErrorMessage(c.code), c.expected) << c.code;
    }
}

} // namespace
} // namespace orle
