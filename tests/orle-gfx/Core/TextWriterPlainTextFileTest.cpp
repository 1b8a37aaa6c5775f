/*
 * Tests a text writer that takes ownership of an output stream and writes plain text to it without
 * colour codes. It checks that text stops at the first zero byte, that each logged line reaches
 * the log file at once, that logging goes on when the file cannot be opened, and that destroying
 * the writer closes its file. MemoryWriter keeps a raw view into the in-memory stream it hands
 * over. ScopedRegistration ties a writer to the process-wide logger for one scope. IsLogLine
 * checks the stamped line format, and CountOpenDescriptors compares open files before and after.
 */
#include "Core/TextWriterPlainTextFile.h"

#include "Core/File.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"
#include "Core/OutputStreamMemory.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

using files_test::LogRecorder;
using files_test::TemporaryFolder;

// Keeps a writer registered on the process-wide logger for the life of the object.
class ScopedRegistration
{
public:
    explicit ScopedRegistration(TextWriter& writer)
        : m_writer(writer)
    {
        Logger::GetInstance().AddWriter(&m_writer);
    }

    // Removing in the destructor also runs when an ASSERT returns early, so the logger is never
    // left holding a pointer to a writer that is about to be destroyed.
    ~ScopedRegistration() { Logger::GetInstance().RemoveWriter(&m_writer); }

    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;

private:
    TextWriter& m_writer;
};

// The stream handed to the writer stays readable through this pointer while the writer owns it.
struct MemoryWriter
{
    MemoryWriter()
    {
        auto stream = std::make_unique<OutputStreamMemory>();
        // The raw pointer must be taken before the move, since the unique_ptr is empty afterwards.
        bytes = stream.get();
        writer = std::make_unique<TextWriterPlainTextFile>(std::move(stream));
    }

    // Copies the whole buffer on each call, so it shows everything written up to that moment.
    [[nodiscard]] std::string Text() const { return std::string(bytes->GetBytes().begin(), bytes->GetBytes().end()); }

    OutputStreamMemory* bytes; // owned by the writer
    std::unique_ptr<TextWriterPlainTextFile> writer;
};

// True when line is a time stamp, " [tid=", a decimal thread id, "] " and then exactly rest.
bool IsLogLine(const std::string& line, const std::string& rest)
{
    // 2024-03-05T14:07:09.042Z: '#' marks a digit, every other character must be there as it is.
    const std::string stamp = "####-##-##T##:##:##.###Z [tid=";
    // Also keeps the character loop below from indexing past the end of a short line.
    if(line.size() < stamp.size())
    {
        return false;
    }
    for(size_t index = 0; index < stamp.size(); ++index)
    {
        const bool matches = stamp[index] == '#' ? std::isdigit(static_cast<unsigned char>(line[index])) != 0
                                                 : line[index] == stamp[index];
        if(!matches)
        {
            return false;
        }
    }
    size_t position = stamp.size();
    const size_t digitsStart = position;
    while(position < line.size() && std::isdigit(static_cast<unsigned char>(line[position])) != 0)
    {
        ++position;
    }
    // The compare runs to the end of the line, so trailing extra text fails. Example: "…[tid=4711]
    // INFO: first line\n" with rest "INFO: first line\n" passes, but "[tid=] …" fails because no
    // digit was read.
    return position > digitsStart && line.compare(position, std::string::npos, "] " + rest) == 0;
}

// The number of files the process holds open.
size_t CountOpenDescriptors()
{
    size_t count = 0;
    // Each entry is one open descriptor. The iterator's own directory handle is counted in both
    // the before and after calls, so the comparison still holds.
    for([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        ++count;
    }
    return count;
}

TEST(TextWriterPlainTextFileTest, WritesTextAndBareLineFeedsWithoutColours)
{
    MemoryWriter memory;
    // The colour calls must add no bytes, which is why the expected text is only "prefix text".
    memory.writer->SetColor(TextWriter::kYellow);
    memory.writer->Write("prefix ");
    memory.writer->SetColor(TextWriter::kDefault);
    memory.writer->WriteLine("text");
    memory.writer->WriteLine("");
    EXPECT_EQ(memory.Text(), "prefix text\n\n");
}

TEST(TextWriterPlainTextFileTest, WritesTextUpToItsFirstZeroByte)
{
    MemoryWriter memory;
    // The String holds 5 bytes, but only "ab" may reach the stream; the same applies to "ef" from
    // WriteLine.
    memory.writer->Write(String("ab\0cd", 5));
    memory.writer->WriteLine(String("ef\0gh", 5));
    EXPECT_EQ(memory.Text(), "abef\n");
}

TEST(TextWriterPlainTextFileTest, TheFileEndsWithEachLoggedLineAsSoonAsItIsLogged)
{
    TemporaryFolder folder;
    const File logFile(folder / "logs/log.log");
    std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(logFile);
    ASSERT_NE(stream, nullptr);
    TextWriterPlainTextFile writer(std::move(stream));
    // Declared after the writer, so the registration is destroyed first and unregisters before the
    // writer goes away.
    const ScopedRegistration registration(writer);
    LogRecorder enableLevels;

    const std::vector<std::pair<LogLevel, std::string>> entries = {
        {LogLevel::INFO, "INFO: first line"},
        {LogLevel::WARN, "WARN: second line"},
        {LogLevel::ERRR, "ERRR: third line"},
    };
    std::string previous;
    for(const auto& [level, expectedEnd] : entries)
    {
        // Drops the six-character level prefix such as "INFO: ". The logger itself must write it
        // back, which is what expectedEnd checks.
        const std::string text = expectedEnd.substr(6);
        Logger::GetInstance().Log(level, text);
        // Read while the writer still holds the file open: nothing may wait in a buffer.
        const std::string contents = TemporaryFolder::ReadFile(logFile.GetPath());
        // rfind with position 0 is a starts-with test: the new contents must begin with everything
        // read before.
        ASSERT_EQ(contents.rfind(previous, 0), 0u) << "earlier lines changed";
        const std::string added = contents.substr(previous.size());
        EXPECT_TRUE(IsLogLine(added, expectedEnd + "\n")) << added;
        previous = contents;
    }
}

TEST(TextWriterPlainTextFileTest, LoggingGoesOnWhenTheLogFileCannotBeCreated)
{
    TemporaryFolder folder;
    // A regular file named "blocker" makes every path below it impossible to create, so Open must
    // fail.
    folder.WriteFile("blocker", "a file where the log folder should be");
    LogRecorder console;
    // As the application does it: the file writer is registered only when the file could be opened.
    std::unique_ptr<TextWriterPlainTextFile> fileWriter;
    if(std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(File(folder / "blocker/logs/log.log")))
    {
        fileWriter = std::make_unique<TextWriterPlainTextFile>(std::move(stream));
    }
    EXPECT_EQ(fileWriter, nullptr);
    // Discards whatever was recorded before, so exactly the one line logged next is counted.
    console.Clear();
    Logger::GetInstance().Log(LogLevel::INFO, "still logging");
    ASSERT_EQ(console.GetLines().size(), 1u);
    EXPECT_EQ(console.GetLines().front().text, "still logging");
}

TEST(TextWriterPlainTextFileTest, DestroyingTheWriterClosesTheFileWithEverythingWritten)
{
    TemporaryFolder folder;
    const File logFile(folder / "log.log");
    // Counted before the file is opened, so the later count shows whether the writer's descriptor
    // was released.
    const size_t descriptorsBefore = CountOpenDescriptors();
    {
        std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(logFile);
        ASSERT_NE(stream, nullptr);
        TextWriterPlainTextFile writer(std::move(stream));
        writer.WriteLine("only line");
    }
    // Read only after the scope ends: the destructor must have written out and closed the file.
    EXPECT_EQ(TemporaryFolder::ReadFile(logFile.GetPath()), "only line\n");
    EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
}

} // namespace
} // namespace orle
