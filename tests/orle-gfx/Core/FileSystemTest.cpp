/*
 * Checks URI parsing, the rule by which FileSystem::GetEntryPath accepts or refuses a URI as an
 * entry, and the folder-backed FileSystemDirectory: its creation, listing, reading, committed
 * writing, copying, existence and time queries, deletion and change reporting. Table-driven cases
 * feed URI::Parse or a file system, then compare the results and the log lines captured by
 * LogRecorder. Each folder test works inside a TemporaryFolder, with entries below a root and one
 * file beside it, so every operation can be checked for reaching outside the root. A refusal is
 * checked twice: the operation must fail, and the log must hold exactly the expected error lines,
 * or none at all.
 */
#include "Core/FileSystem.h"
#include "Core/FileSystemDirectory.h"
#include "Core/URI.h"

#include "Core/DateTime.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// ---- URIs ----

struct ParseCase
{
    // The text given to URI::Parse; GetText must give it back byte for byte.
    std::string text;
    // Expected scheme, always in lower case whatever the text's case, as 'File:x' and
    // 'A+b.C-d:rest' show.
    const char* scheme;
    const char* authority;
    const char* path;
    const char* query;
    const char* fragment;
    // Expected IsRelativePath: in the table, paths starting with '/' and paths that keep a colon
    // ('sub/a:b', '1x:y') give false, and every other path, the empty one included, gives true.
    bool relative;
};

TEST(URITest, ParseSplitsTheTextIntoItsParts)
{
    // A drive letter parses as a one-letter scheme, so 'C:/data/x.bin' gives scheme 'c' and path
    // '/data/x.bin'. A '#' ends the query, but a '?' after the '#' stays in the fragment, as
    // '//host/p#f?g' shows. A trailing '#' leaves an empty fragment, a scheme must start with a
    // letter, and bytes above 0x7F pass through unchanged.
    const ParseCase cases[] = {
        {"file:data/x.bin", "file", "", "data/x.bin", "", "", true},
        {"File:x", "file", "", "x", "", "", true},
        {"file://host/x.bin", "file", "host", "/x.bin", "", "", false},
        {"Global/Counter-1.bin?a=1#f", "", "", "Global/Counter-1.bin", "a=1", "f", true},
        {"C:/data/x.bin", "c", "", "/data/x.bin", "", "", false},
        {"sub/a:b", "", "", "sub/a:b", "", "", false},
        {"", "", "", "", "", "", true},
        {"file:///abs/x.bin", "file", "", "/abs/x.bin", "", "", false},
        {"//host?q/r#f", "", "host", "", "q/r", "f", true},
        {"//host/p#f?g", "", "host", "/p", "", "f?g", false},
        {"A+b.C-d:rest", "a+b.c-d", "", "rest", "", "", true},
        {"1x:y", "", "", "1x:y", "", "", false},
        {"zip:a.bin", "zip", "", "a.bin", "", "", true},
        {"a.bin#", "", "", "a.bin", "", "", true},
        {"?only", "", "", "", "only", "", true},
        {"S\xC3\xBC\x62/\xCE\xBA.bin#fr\xC3\xA4g", "", "", "S\xC3\xBC\x62/\xCE\xBA.bin", "", "fr\xC3\xA4g", true},
    };
    for(const ParseCase& testCase : cases)
    {
        // Names the failing row in each message, since one test runs every row.
        SCOPED_TRACE("text: '" + testCase.text + "'");
        const URI uri = URI::Parse(testCase.text);
        // The whole text is kept, so splitting it into parts loses nothing.
        EXPECT_EQ(uri.GetText(), testCase.text);
        EXPECT_EQ(uri.GetScheme(), testCase.scheme);
        EXPECT_EQ(uri.GetAuthority(), testCase.authority);
        EXPECT_EQ(uri.GetPath(), testCase.path);
        EXPECT_EQ(uri.GetQuery(), testCase.query);
        EXPECT_EQ(uri.GetFragment(), testCase.fragment);
        EXPECT_EQ(uri.IsRelativePath(), testCase.relative);
    }
}

TEST(URITest, ADefaultURIHasSixEmptyPartsAndARelativePath)
{
    const URI uri;
    // A default URI equals the parse of the empty text, which the table expects to have all parts
    // empty and a relative path.
    EXPECT_EQ(uri, URI::Parse(""));
    EXPECT_TRUE(uri.IsRelativePath());
}

// ---- The entry rule ----

enum class Logged
{
    // No log line at all.
    Nothing,
    // Exactly one ERRR line, starting with the caller name and 'Refused entry'.
    Refusal,
};

struct EntryRuleCase
{
    std::string text;
    // The path GetEntryPath returns, with the query and fragment dropped; nullopt when the URI is
    // refused.
    std::optional<std::string> expectedPath;
    Logged logged;
};

TEST(FileSystemEntryRuleTest, OnlyRelativePathsThatStayInsideTheRootAreUsed)
{
    // Accepted paths come back as the URI's path text, untouched: the 'file:' scheme is gone, './'
    // is kept, and '..' inside a name such as 'a..b' is not a parent reference. 'a/..' is refused
    // even though it ends at the root, and any backslash is refused rather than read as a
    // separator. The 14-byte text with an embedded zero byte is refused, so the check reads past
    // that byte.
    const EntryRuleCase cases[] = {
        {"a.bin", "a.bin", Logged::Nothing},
        {"file:data/x.bin", "data/x.bin", Logged::Nothing},
        {"Global/Counter-1.bin?a=1#f", "Global/Counter-1.bin", Logged::Nothing},
        {"a..b/c..d.bin", "a..b/c..d.bin", Logged::Nothing},
        {"./a.bin", "./a.bin", Logged::Nothing},
        {"", "", Logged::Nothing},
        // Other schemes and drive-like paths are not entries of any file system: refused quietly.
        {"zip:a.bin", std::nullopt, Logged::Nothing},
        {"C:/data/x.bin", std::nullopt, Logged::Nothing},
        {"sub/a:b", std::nullopt, Logged::Nothing},
        // Paths that would reach outside the root: refused with an error line.
        {"file://host/x.bin", std::nullopt, Logged::Refusal},
        {"/etc/passwd", std::nullopt, Logged::Refusal},
        {"../x.bin", std::nullopt, Logged::Refusal},
        {"a/../../x.bin", std::nullopt, Logged::Refusal},
        {"a/..", std::nullopt, Logged::Refusal},
        {"..", std::nullopt, Logged::Refusal},
        {"..\\x.bin", std::nullopt, Logged::Refusal},
        {"a\\b.bin", std::nullopt, Logged::Refusal},
        {std::string("a\0/../../b.bin", 14), std::nullopt, Logged::Refusal},
    };
    for(const EntryRuleCase& testCase : cases)
    {
        SCOPED_TRACE("text: '" + testCase.text + "'");
        // Records only the lines logged while this row runs, so each row's count starts at zero.
        LogRecorder log;
        // The second argument is the caller name that prefixes the refusal line.
        const std::optional<String> path = FileSystem::GetEntryPath(URI::Parse(testCase.text), "orle::Test::Run");
        EXPECT_EQ(path, testCase.expectedPath);
        if(testCase.logged == Logged::Nothing)
        {
            EXPECT_TRUE(log.GetLines().empty());
        }
        else
        {
            // ASSERT so that a missing line stops the row before the list is indexed.
            ASSERT_EQ(log.GetLines().size(), 1u);
            EXPECT_EQ(log.GetLines()[0].level, "ERRR");
            EXPECT_TRUE(log.GetLines()[0].text.starts_with("orle::Test::Run: Refused entry '"))
                << log.GetLines()[0].text;
        }
    }
}

// ---- Folder file system: creation ----

TEST(FileSystemDirectoryTest, CreateRefusesAPathThatIsNotAFolderPath)
{
    TemporaryFolder folder;
    // No trailing slash, so File treats this as a file path and Create refuses it with one error
    // line.
    const std::string path = folder / "session";
    LogRecorder log;

    EXPECT_EQ(FileSystemDirectory::Create(File(path)), nullptr);

    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", "Failed creating FileSystemDirectory for '" + path +
                                                                    "', it's not a directory."}}));
}

TEST(FileSystemDirectoryTest, CreateMakesAMissingFolderWithItsParents)
{
    TemporaryFolder folder;
    // Neither 'a' nor 'b' exists yet, so Create must make the whole chain.
    const std::string path = folder / "a/b/session/";

    const std::unique_ptr<FileSystem> fileSystem = FileSystemDirectory::Create(File(path));

    EXPECT_NE(fileSystem, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(FileSystemDirectoryTest, CreateFailsWhenTheFolderCannotBeCreated)
{
    TemporaryFolder folder;
    // A plain file named 'plain' sits where a folder is needed, so 'plain/session/' cannot be
    // made.
    folder.WriteFile("plain", "x");
    const std::string path = folder / "plain/session/";
    LogRecorder log;

    EXPECT_EQ(FileSystemDirectory::Create(File(path)), nullptr);

    // Only the last line is compared, because folder creation may log its own failures before
    // Create's line.
    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().back(), (LoggedLine{"ERRR", "Failed creating FileSystemDirectory for '" + path +
                                                             "',  new directory could not be created."}));
}

// ---- Folder file system: entries ----

class FileSystemDirectoryEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Builds a tree two subfolders deep, with mixed-case and non-.bin extensions, plus one
        // file beside the root that no entry may reach.
        m_folder.WriteFile("root/a.bin", "first");
        m_folder.WriteFile("root/sub/b.bin", "second");
        m_folder.WriteFile("root/sub/deeper/c.osbin", "third");
        m_folder.WriteFile("root/D.BIN", "fourth");
        m_folder.WriteFile("root/notes.txt", "fifth");
        m_folder.WriteFile("outside.bin", "outside the root");
        // GetRoot ends in '/', which makes this the folder path Create requires.
        m_fileSystem = FileSystemDirectory::Create(File(GetRoot()));
        ASSERT_NE(m_fileSystem, nullptr);
    }

    [[nodiscard]] std::string GetRoot() const { return m_folder / "root/"; }

    // Returns the URI texts from GetFiles, sorted so that the comparison does not depend on
    // enumeration order.
    [[nodiscard]] std::vector<std::string> ListSorted(std::string_view filter) const
    {
        std::vector<std::string> texts;
        for(const URI& uri : m_fileSystem->GetFiles(filter))
        {
            texts.push_back(uri.GetText());
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    TemporaryFolder m_folder;
    std::unique_ptr<FileSystem> m_fileSystem;
};

TEST_F(FileSystemDirectoryEntryTest, GetFilesListsEntriesRelativeToTheRootByLowerCaseExtension)
{
    struct Case
    {
        const char* filter;
        std::vector<std::string> expected; // sorted: the enumeration order is the system's
    };
    // Filters are matched against the lower-cased extension, so 'bin' finds 'D.BIN' but 'BIN'
    // finds nothing. A ';' separates several extensions, '*' lists every file, and the empty
    // filter lists only folders, each with a trailing slash. Entries come back relative to the
    // root and include those in subfolders.
    const Case cases[] = {
        {"bin", {"D.BIN", "a.bin", "sub/b.bin"}},
        {"bin;osbin", {"D.BIN", "a.bin", "sub/b.bin", "sub/deeper/c.osbin"}},
        {"BIN", {}},
        {"*", {"D.BIN", "a.bin", "notes.txt", "sub/b.bin", "sub/deeper/c.osbin"}},
        {"", {"sub/", "sub/deeper/"}},
        {"qqq", {}},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(ListSorted(testCase.filter), testCase.expected) << "filter: '" << testCase.filter << "'";
    }
}

TEST_F(FileSystemDirectoryEntryTest, GetFilesOfADeletedRootIsEmpty)
{
    // Delete removes the root itself, so the listing has no folder left to enumerate.
    ASSERT_TRUE(m_fileSystem->Delete());
    EXPECT_TRUE(m_fileSystem->GetFiles("bin").empty());
}

TEST_F(FileSystemDirectoryEntryTest, OpenInputStreamReadsTheEntryFromItsStart)
{
    const std::unique_ptr<InputStream> stream = m_fileSystem->OpenInputStream(URI::Parse("file:sub/b.bin"));
    ASSERT_NE(stream, nullptr);
    // The buffer is sized from the stream, so ReadAll must fill it exactly.
    std::string bytes(size_t(stream->GetSize()), '\0');
    EXPECT_TRUE(stream->ReadAll(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, "second");
    // A missing entry and a folder entry both give no stream.
    EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse("missing.bin")), nullptr);
    EXPECT_EQ(m_fileSystem->OpenInputStream(URI::Parse("sub/")), nullptr);
}

TEST_F(FileSystemDirectoryEntryTest, ACommittedOutputStreamReplacesTheEntryAndCreatesItsFolders)
{
    struct Case
    {
        const char* entry;
        const char* relativeFile;
    };
    // The second entry needs two folders that don't exist yet.
    const Case cases[] = {
        {"a.bin", "root/a.bin"},
        {"new/folders/x.bin", "root/new/folders/x.bin"},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.entry);
        std::unique_ptr<FileSystem::EntryOutputStream> stream =
            m_fileSystem->OpenOutputStream(URI::Parse(testCase.entry));
        ASSERT_NE(stream, nullptr);
        // Write returns the stream, so calls chain. As the expected bytes show, the uint16_t
        // 0x1234 lands as 0x34 then 0x12, and the text 'ab' as three bytes including its
        // terminating zero: five bytes in all.
        stream->Write(uint16_t(0x1234)).Write("ab");

        EXPECT_TRUE(stream->Commit());

        EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / testCase.relativeFile), std::string("\x34\x12"
                                                                                           "ab\0",
                                                                                           5));
    }
}

TEST_F(FileSystemDirectoryEntryTest, ACommittedOutputStreamTakesNoMoreBytesAndKeepsItsResult)
{
    std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse("x.bin"));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->WriteAll("abc", 3));
    EXPECT_TRUE(stream->Commit());

    // After Commit the stream takes no bytes: Write reports 0 written, and a second Commit still
    // reports the first result.
    EXPECT_EQ(stream->Write("def", 3), 0u);
    EXPECT_TRUE(stream->Commit());
    // Destroying the stream must not change the committed file.
    stream.reset();
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "root/x.bin"), "abc");
}

TEST_F(FileSystemDirectoryEntryTest, DestroyingAnOutputStreamWithoutCommitStillWritesTheEntry)
{
    {
        std::unique_ptr<FileSystem::EntryOutputStream> stream = m_fileSystem->OpenOutputStream(URI::Parse("y.bin"));
        ASSERT_NE(stream, nullptr);
        // The stream leaves scope uncommitted at the closing brace, and its destruction still
        // writes the entry.
        EXPECT_TRUE(stream->WriteAll("xyz", 3));
    }
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "root/y.bin"), "xyz");
}

TEST_F(FileSystemDirectoryEntryTest, CopyToFileCopiesFilesAndFolderTreesButNotMissingEntries)
{
    // The destination folder 'copies/' doesn't exist yet and must be made.
    EXPECT_TRUE(m_fileSystem->CopyToFile(URI::Parse("sub/b.bin"), File(m_folder / "copies/b.bin")));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "copies/b.bin"), "second");

    // A folder entry copies its whole tree, so 'sub/deeper/c.osbin' arrives as
    // 'tree/deeper/c.osbin'.
    EXPECT_TRUE(m_fileSystem->CopyToFile(URI::Parse("sub/"), File(m_folder / "tree/")));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "tree/deeper/c.osbin"), "third");

    EXPECT_FALSE(m_fileSystem->CopyToFile(URI::Parse("missing.bin"), File(m_folder / "copies/missing.bin")));
    // A failed copy leaves no empty file behind.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "copies/missing.bin"));
}

TEST_F(FileSystemDirectoryEntryTest, ExistsAndModificationTimeFollowTheEntries)
{
    EXPECT_TRUE(m_fileSystem->Exists(URI::Parse("a.bin")));
    EXPECT_TRUE(m_fileSystem->Exists(URI::Parse("sub/")));
    // Entry names are compared case-sensitively: 'A.bin' is not 'a.bin'.
    EXPECT_FALSE(m_fileSystem->Exists(URI::Parse("A.bin")));
    EXPECT_FALSE(m_fileSystem->Exists(URI::Parse("missing.bin")));

    const std::optional<DateTime> time = m_fileSystem->GetModificationTime(URI::Parse("sub/b.bin"));
    ASSERT_TRUE(time.has_value());
    // The file was written in SetUp, so its time must lie within a minute of now; abs accepts a
    // difference of either sign.
    EXPECT_LT(std::abs(time->MillisecondsTo(DateTime::UTCNow())), 60'000);
    EXPECT_FALSE(m_fileSystem->GetModificationTime(URI::Parse("missing.bin")).has_value());
}

TEST_F(FileSystemDirectoryEntryTest, DeleteRemovesTheWholeTree)
{
    EXPECT_TRUE(m_fileSystem->Delete());
    EXPECT_FALSE(std::filesystem::exists(GetRoot()));
    // Delete stays inside the root and leaves the file beside it alone.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "outside.bin"));
}

// Every operation that takes a URI, run on one URI; true when the operation succeeded.
struct Operation
{
    // Must match the FileSystemDirectory method name, because it forms the expected log prefix
    // 'orle::FileSystemDirectory::<name>: Refused entry'.
    const char* name;
    // Runs the operation on the URI and returns whether it succeeded; the folder gives CopyToFile
    // a destination beside the root.
    std::function<bool(FileSystem&, const URI&, const TemporaryFolder&)> run;
};

const std::vector<Operation>& GetUriOperations()
{
    // Built once and shared by the two refusal tests below.
    static const std::vector<Operation> operations = {
        {"OpenInputStream",
         [](FileSystem& fileSystem, const URI& uri, const TemporaryFolder&)
         {
             return fileSystem.OpenInputStream(uri) != nullptr;
         }},
        {"OpenOutputStream",
         [](FileSystem& fileSystem, const URI& uri, const TemporaryFolder&)
         {
             std::unique_ptr<FileSystem::EntryOutputStream> stream = fileSystem.OpenOutputStream(uri);
             // Writes eleven bytes and commits, so a URI accepted by mistake would change
             // outside.bin, which the test checks afterwards.
             return stream != nullptr && stream->WriteAll("overwritten", 11) && stream->Commit();
         }},
        {"CopyToFile",
         [](FileSystem& fileSystem, const URI& uri, const TemporaryFolder& folder)
         {
             // Copies to copied.bin beside the root; the refusal test checks that this file never
             // appears.
             return fileSystem.CopyToFile(uri, File(folder / "copied.bin"));
         }},
        {"Exists",
         [](FileSystem& fileSystem, const URI& uri, const TemporaryFolder&)
         {
             return fileSystem.Exists(uri);
         }},
        {"GetModificationTime",
         [](FileSystem& fileSystem, const URI& uri, const TemporaryFolder&)
         {
             return fileSystem.GetModificationTime(uri).has_value();
         }},
    };
    return operations;
}

TEST_F(FileSystemDirectoryEntryTest, EntriesThatClimbOutOfTheRootAreRefusedWithAnErrorLine)
{
    // Three ways to climb out: a direct '..', one that climbs past a subfolder, and a backslash
    // form.
    for(const char* text : {"../outside.bin", "sub/../../outside.bin", "..\\outside.bin"})
    {
        for(const Operation& operation : GetUriOperations())
        {
            SCOPED_TRACE(std::string(operation.name) + " of '" + text + "'");
            // A fresh recorder for each operation, so each must log exactly one line.
            LogRecorder log;

            EXPECT_FALSE(operation.run(*m_fileSystem, URI::Parse(text), m_folder));

            ASSERT_EQ(log.GetLines().size(), 1u);
            EXPECT_EQ(log.GetLines()[0].level, "ERRR");
            EXPECT_TRUE(log.GetLines()[0].text.starts_with(std::string("orle::FileSystemDirectory::") + operation.name +
                                                           ": Refused entry '"))
                << log.GetLines()[0].text;
        }
    }
    // No refused write reached the file beside the root.
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "outside.bin"), "outside the root");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "copied.bin"));
}

TEST_F(FileSystemDirectoryEntryTest, URIsOfOtherSchemesOrWithDrivePathsFailQuietly)
{
    // Another scheme, a drive path and a colon inside the path are not entries, so every operation
    // fails with no log line.
    for(const char* text : {"zip:a.bin", "C:/a.bin", "sub/a:b"})
    {
        for(const Operation& operation : GetUriOperations())
        {
            SCOPED_TRACE(std::string(operation.name) + " of '" + text + "'");
            LogRecorder log;

            EXPECT_FALSE(operation.run(*m_fileSystem, URI::Parse(text), m_folder));

            EXPECT_TRUE(log.GetLines().empty());
        }
    }
    // The quiet refusals must not have written through to a.bin either.
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "root/a.bin"), "first");
}

// ---- Folder file system: changes ----

// Polls HasChanged until it reports a change or the generous limit runs out.
bool WaitForChange(FileSystem& fileSystem)
{
    // The deadline is generous because the change may show only after some delay; the loop returns
    // as soon as it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(std::chrono::steady_clock::now() < deadline)
    {
        if(fileSystem.HasChanged())
        {
            return true;
        }
        // Polls every 20 ms, about 500 times before giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(FileSystemDirectoryChangeTest, HasChangedReportsAnAddedFileOnce)
{
    TemporaryFolder folder;
    const std::unique_ptr<FileSystem> fileSystem = FileSystemDirectory::Create(File(folder / "root/"));
    ASSERT_NE(fileSystem, nullptr);
    // A new file system has nothing to report yet.
    EXPECT_FALSE(fileSystem->HasChanged());

    folder.WriteFile("root/added.bin", "new");

    EXPECT_TRUE(WaitForChange(*fileSystem));
    // Nothing changes any more: after more than the settling time, there is no second report.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(fileSystem->HasChanged());
}

} // namespace
} // namespace orle
