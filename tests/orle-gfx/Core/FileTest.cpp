/*
 * Exercises File in four groups: pure text operations on paths, disk operations inside a
 * TemporaryFolder, ScanForChildren listings, and the exact lines logged by failing operations.
 * Path tests are tables run through ExpectEach or similar loops, so a failing row names its input.
 * Disk tests share FileDiskTest, whose LogRecorder lives for the whole test, so each can assert
 * that nothing was logged. Tests that need special system files, a memory file system or a lowered
 * descriptor limit skip themselves where the system lacks them.
 */
#include "Core/File.h"

#include "Core/DateTime.h"
#include "Core/SystemErrorMessage.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// ---- Text operations ----

struct TextCase
{
    const char* input;
    const char* expected;
};

// Runs operation on every case and reports each mismatch with its input.
void ExpectEach(const std::vector<TextCase>& cases, const std::function<std::string(const File&)>& operation)
{
    // Wraps each input in File, so the constructor's slash conversion applies before the
    // operation.
    for(const TextCase& testCase : cases)
    {
        EXPECT_EQ(operation(File(testCase.input)), testCase.expected) << "input: '" << testCase.input << "'";
    }
}

TEST(FilePathTest, ConstructorTurnsBackslashesIntoSlashesAndChangesNothingElse)
{
    // Only '\\' changes: doubled slashes, '..' and surrounding spaces are kept as written.
    ExpectEach(
        {
            {"C:\\Data\\run\\", "C:/Data/run/"},
            {"", ""},
            {"a\\b/../c", "a/b/../c"},
            {" A b ", " A b "},
            {"/usr\\lib//x", "/usr/lib//x"},
        },
        [](const File& file) { return file.GetPath(); });
}

TEST(FilePathTest, EmptyPathsAndPathsEndingInSlashAreFolderPaths)
{
    // The empty path and '/' count as folders; 'a/b' does not, so a folder named without a
    // trailing slash is treated as a file path.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"C:\\Data\\run\\", true}, {"", true}, {"/", true}, {"a/b/", true}, {"a/b", false}, {"report", false},
        {"/usr/bin/ls", false},
    };
    for(const auto& [path, expected] : cases)
    {
        EXPECT_EQ(File(path).IsDirectoryPath(), expected) << path;
    }
}

TEST(FilePathTest, SlashRootedAndDrivePathsAreAbsolute)
{
    // A path is absolute if it starts with '/' or '//server', or has a drive 'C:/', even after
    // another component as in 'x/C:/a'. 'C:a', with no slash after the colon, is not absolute.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/", true},      {"/usr/lib/", true}, {"//server/x", true}, {"C:/a", true}, {"C:\\a", true},
        {"x/C:/a", true}, {"", false},         {"a/b", false},       {"C:a", false}, {"./x", false},
    };
    for(const auto& [path, expected] : cases)
    {
        EXPECT_EQ(File(path).IsAbsolute(), expected) << path;
    }
}

TEST(FilePathTest, FileNameIsThePartAfterTheLastSlash)
{
    // A folder path ends in '/', so its file name is empty.
    ExpectEach(
        {
            {"report", "report"},
            {"a/b/", ""},
            {"a/b.txt", "b.txt"},
            {"/usr/bin/ls", "ls"},
            {"", ""},
            {"/", ""},
        },
        [](const File& file) { return file.GetFileName(); });
}

TEST(FilePathTest, FileNameWithoutExtensionEndsBeforeTheLastDot)
{
    // The extension starts at the last dot of the file name only. A dot in a folder name
    // ('/x.y/z') is ignored, and a name whose only dot comes first ('.hidden') has an empty base.
    ExpectEach(
        {
            {"a/.hidden", ""},
            {"a/b.tar.gz", "b.tar"},
            {"a/README", "README"},
            {"a/b/", ""},
            {"/x.y/z", "z"},
            {"/tmp/y.Z", "y"},
        },
        [](const File& file) { return file.GetFileNameWithoutExtension(); });
}

TEST(FilePathTest, ExtensionIsThePartAfterTheLastDotInLowerCase)
{
    // The extension is lower-cased ('B.TXT' gives 'txt'), and a trailing dot gives an empty one. A
    // leading dot makes the rest of the name the extension, so '.hidden' gives 'hidden'.
    ExpectEach(
        {
            {"a/B.TXT", "txt"},
            {"a/README", ""},
            {"a/.hidden", "hidden"},
            {"a.b/c", ""},
            {"a/b/", ""},
            {"/tmp/x.tar.Gz", "gz"},
            {"name.", ""},
        },
        [](const File& file) { return file.GetExtension(); });
}

TEST(FilePathTest, ExtensionSeparatorIsOneSharedDot)
{
    // Returned by reference; the matching addresses show that every call gives the same object.
    EXPECT_EQ(File::GetExtensionSeparator(), ".");
    EXPECT_EQ(&File::GetExtensionSeparator(), &File::GetExtensionSeparator());
}

TEST(FilePathTest, FolderNameIsTheLastFolderOfAFolderPath)
{
    // The name is taken between the last two slashes of a folder path. 'c/' has no slash before
    // its name, so it gives '', and file paths give '' too.
    ExpectEach(
        {
            {"a/b/c/", "c"},
            {"c/", ""},
            {"a/b.txt", ""},
            {"", ""},
            {"/usr/lib/", "lib"},
            {"/", ""},
        },
        [](const File& file) { return file.GetFolderName(); });
}

TEST(FilePathTest, DirectoryIsTheFolderPartOfThePath)
{
    // Keeps everything up to and including the last slash; a bare file name has no folder part.
    ExpectEach(
        {
            {"a/b/", "a/b/"},
            {"a/b.txt", "a/"},
            {"b.txt", ""},
            {"/usr/bin/ls", "/usr/bin/"},
            {"/ls", "/"},
            {"", ""},
        },
        [](const File& file) { return file.GetDirectory().GetPath(); });
}

TEST(FilePathTest, ContainingFolderIsOneLevelUp)
{
    // A file path gives its own folder and a folder path gives its parent. '/usr/' stops at '/',
    // while '/' and single-level relative folders give ''.
    ExpectEach(
        {
            {"a/b/c/", "a/b/"},
            {"a/b/c.txt", "a/b/"},
            {"a/b.txt", "a/"},
            {"a/", ""},
            {"c/", ""},
            {"/", ""},
            {"", ""},
            {"b.txt", ""},
            {"/usr/lib/", "/usr/"},
            {"/usr/", "/"},
        },
        [](const File& file) { return file.GetContainingFolder().GetPath(); });
}

TEST(FilePathTest, JoinAppendsTheChildAndCollapsesParentReferences)
{
    struct JoinCase
    {
        const char* folder;
        const char* child;
        const char* expected;
    };
    // A slash is inserted only when the folder lacks one ('a' + 'x' gives 'a/x'), and the child is
    // not trimmed, so '/b' makes 'a//b'. Backslashes in the child become slashes. '..' then
    // collapses and stops at a root, so '/a' + '../../x' gives '/x'.
    const JoinCase cases[] = {
        {"", "x", "x"},
        {"a", "x", "a/x"},
        {"a/", "../x", "x"},
        {"C:/a/b/", "../../c.bin", "C:/c.bin"},
        {"C:/a/", "b\\c", "C:/a/b/c"},
        {"a/", "/b", "a//b"},
        {"a/", "..\\x", "x"},
        {"/home/u/", "../v/x", "/home/v/x"},
        {"/", "../x", "/x"},
        {"/a", "../../x", "/x"},
        {"/usr/", "lib/", "/usr/lib/"},
    };
    for(const JoinCase& testCase : cases)
    {
        EXPECT_EQ(File(testCase.folder).Join(testCase.child).GetPath(), testCase.expected)
            << "'" << testCase.folder << "' joined with '" << testCase.child << "'";
    }
}

TEST(FilePathTest, CollapsingResolvesEachParentReferenceAgainstTheComponentBeforeIt)
{
    // Each '..' followed by a slash removes the component before it. A trailing '..' with no slash
    // after it stays ('a/b/..'), and '.' is never removed. A '..' with nothing left to remove
    // stays in a relative path ('a/../../c' gives '../c'), and a drive counts as an ordinary
    // component ('C:/../x' gives 'x').
    ExpectEach(
        {
            {"a/b/../c", "a/c"},
            {"x/a/../../c", "c"},
            {"b/../c", "c"},
            {"C:/../x", "x"},
            {"a/../../c", "../c"},
            {"a/b/..", "a/b/.."},
            {"./a/./b", "./a/./b"},
            {"no/references/", "no/references/"},
            // A rooted path keeps its root.
            {"/../c", "/c"},
            {"/a/../c", "/c"},
            {"/a/b/../../../c", "/c"},
            {"/usr/lib/../bin/", "/usr/bin/"},
        },
        [](const File& file) { return file.CollapseParentReferences().GetPath(); });
}

TEST(FilePathTest, MakeAbsoluteCollapsesAbsolutePaths)
{
    // Paths that are already absolute only have their parent references collapsed.
    ExpectEach(
        {
            {"C:/a/../b", "C:/b"},
            {"/x", "/x"},
            {"/a/../b/c.bin", "/b/c.bin"},
            {"/", "/"},
        },
        [](const File& file) { return file.MakeAbsolute().GetPath(); });
}

TEST(FilePathTest, MakeAbsoluteJoinsRelativePathsToTheWorkingFolder)
{
    // current_path has no trailing slash except at the root, so one is added to match File's
    // folder-path form.
    std::string workingFolder = std::filesystem::current_path().string();
    if(workingFolder.back() != '/')
    {
        workingFolder += '/';
    }
    EXPECT_EQ(File("data/x.bin").MakeAbsolute().GetPath(), workingFolder + "data/x.bin");
    EXPECT_EQ(File("data\\sub/").MakeAbsolute().GetPath(), workingFolder + "data/sub/");
    // The empty path becomes the working folder itself.
    EXPECT_EQ(File("").MakeAbsolute().GetPath(), workingFolder);
    EXPECT_EQ(File("a/../b").MakeAbsolute().GetPath(), workingFolder + "b");
}

TEST(FilePathTest, ChangeExtensionReplacesTheLastExtension)
{
    struct ExtensionCase
    {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // Replaces the text after the last dot, or adds a dot and the extension when there is none,
    // and an empty extension leaves the dot. Folder paths and the empty path are unchanged, and a
    // backslash in the extension ends up as a slash.
    const ExtensionCase cases[] = {
        {"a/b.tar.gz", "zip", "a/b.tar.zip"},
        {"a/b.tar.gz", "", "a/b.tar."},
        {"name", "bin", "name.bin"},
        {"a/b/", "bin", "a/b/"},
        {"", "bin", ""},
        {"/tmp/.hidden", "x", "/tmp/.x"},
        {"/tmp/run", "a\\b", "/tmp/run.a/b"},
    };
    for(const ExtensionCase& testCase : cases)
    {
        EXPECT_EQ(File(testCase.path).ChangeExtension(testCase.extension).GetPath(), testCase.expected)
            << testCase.path << " with " << testCase.extension;
    }
}

TEST(FilePathTest, MakeValidFileNameReplacesTheTenForbiddenCharacters)
{
    // Each forbidden character becomes one '_', so the length never changes: 'a:b/c?#' keeps its
    // seven characters.
    EXPECT_EQ(File::MakeValidFileName("a:b/c?#"), "a_b_c__");
    // The string holds each forbidden character exactly once, so it gives ten underscores.
    EXPECT_EQ(File::MakeValidFileName("\\/:*?\"<>|#"), "__________");
    EXPECT_EQ(File::MakeValidFileName("plain name (1).txt"), "plain name (1).txt");
    EXPECT_EQ(File::MakeValidFileName(""), "");
}

TEST(FilePathTest, CommonFolderIsTheDeepestSharedFolder)
{
    // Created before the loop so that the final check covers every row: valid inputs log nothing,
    // even when they share no folder.
    LogRecorder log;
    struct CommonCase
    {
        const char* path1;
        const char* path2;
        const char* expected;
    };
    // Folders are compared whole, so 'y' and 'yz' share only 'C:/x/'. Different drives share
    // nothing and give '', and a file path compared with itself gives its folder.
    const CommonCase cases[] = {
        {"C:/x/y/a.bin", "C:/x/yz/b.bin", "C:/x/"},
        {"C:/a/", "D:/a/", ""},
        {"/home/u/a.txt", "/home/v/b.txt", "/home/"},
        {"/a", "/b", "/"},
        {"a/b/", "a/b/", "a/b/"},
        {"a/b/c.txt", "a/b/c.txt", "a/b/"},
    };
    for(const CommonCase& testCase : cases)
    {
        EXPECT_EQ(File::GetCommonFolder(testCase.path1, testCase.path2).GetPath(), testCase.expected)
            << testCase.path1 << " and " << testCase.path2;
    }
    EXPECT_TRUE(log.GetLines().empty());
}

TEST(FilePathTest, CommonFolderOfAPathWithoutSlashIsEmptyAndLogged)
{
    struct InvalidCase
    {
        const char* path1;
        const char* path2;
        const char* message;
    };
    // A path with no slash is invalid. Path1 is checked first, so with 'x' and '' only Path1 is
    // reported, in one line.
    const InvalidCase cases[] = {
        {"name", "C:/a/", "orle::File::GetCommonFolder: : Path1 'name' is not a valid path."},
        {"C:/a/", "name", "orle::File::GetCommonFolder: : Path2 'name' is not a valid path."},
        {"x", "", "orle::File::GetCommonFolder: : Path1 'x' is not a valid path."},
    };
    for(const InvalidCase& testCase : cases)
    {
        LogRecorder log;
        EXPECT_EQ(File::GetCommonFolder(testCase.path1, testCase.path2).GetPath(), "");
        EXPECT_EQ(log.GetLines(), std::vector<LoggedLine>({{"WARN", testCase.message}}));
    }
}

TEST(FilePathTest, RelativePathClimbsFromTheFirstFolderToTheSecondPath)
{
    struct RelativeCase
    {
        const char* from;
        const char* to;
        const char* expected;
    };
    // The result climbs from the first path's folder (a file path's own folder, or a folder path
    // itself) up to the shared folder, then down to the second path: from 'a/b/c/' to 'a/d/y.txt'
    // it climbs two levels, giving '../../d/y.txt'. The same file gives just its name, and
    // different drives give ''. Bytes above 0x7F in folder names compare like any others.
    const RelativeCase cases[] = {
        {"a/b/c/x.txt", "a/d/y.txt", "../../d/y.txt"},
        {"a/b/c/", "a/d/y.txt", "../../d/y.txt"},
        {"a/bc/x", "a/bd/y", "../bd/y"},
        {"a/b.txt", "a/b.txt", "b.txt"},
        {"C:/\xC3\x9Cn\xC3\xAF"
         "code/a/x.bin",
         "C:/\xC3\x9Cn\xC3\xAF"
         "code/b/y.bin",
         "../b/y.bin"},
        {"/home/u/project/a.cpp", "/home/u/doc/b.md", "../doc/b.md"},
        {"C:/a/", "D:/a/", ""},
    };
    for(const RelativeCase& testCase : cases)
    {
        EXPECT_EQ(File::GetRelativePath(testCase.from, testCase.to), testCase.expected)
            << testCase.from << " to " << testCase.to;
    }
}

TEST(FilePathTest, RelativePathOfAnInvalidPathIsEmptyWithOneMessage)
{
    LogRecorder log;
    // 'name' has no slash and is invalid: the result is '', with exactly one logged line.
    EXPECT_EQ(File::GetRelativePath(File("name"), File("a/b")), "");
    EXPECT_EQ(log.GetLines().size(), 1u);
}

// ---- Disk operations ----

class FileDiskTest : public ::testing::Test
{
protected:
    // An empty path means the temporary folder could not be made, and every test below depends on
    // it.
    void SetUp() override { ASSERT_FALSE(m_folder.GetPath().empty()); }

    // A File below the test's folder.
    [[nodiscard]] File At(std::string_view relative) const { return File(m_folder / relative); }

    [[nodiscard]] bool IsFolderOnDisk(std::string_view relative) const
    {
        return std::filesystem::is_directory(m_folder / relative);
    }

    // Declared before m_log, so it is destroyed after the recorder: the folder's removal happens
    // once recording has stopped.
    TemporaryFolder m_folder;
    LogRecorder m_log;
};

TEST_F(FileDiskTest, ExistsFindsFilesAndFoldersOnly)
{
    m_folder.WriteFile("file.txt", "x");
    m_folder.WriteFile("folder/inner.txt", "x");
    // An existing folder is found with or without a trailing slash, but a file named as a folder
    // ('file.txt/') is not, and the empty path never exists.
    const std::vector<std::pair<File, bool>> cases = {
        {File(""), false},          {At("file.txt"), true},  {At("folder/"), true},    {At("folder"), true},
        {At("missing.txt"), false}, {At("missing/"), false}, {At("file.txt/"), false},
    };
    for(const auto& [file, expected] : cases)
    {
        EXPECT_EQ(file.Exists(), expected) << file.GetPath();
    }
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, FileSizeIsTheRegularFileSizeZeroForFolderPathsAndMinusOneOtherwise)
{
    m_folder.WriteFile("five.bin", "12345");
    m_folder.WriteFile("empty.bin", "");
    m_folder.WriteFile("folder/x", "");
    // A link to the five-byte file, to check that the size follows the link.
    std::filesystem::create_symlink(m_folder / "five.bin", m_folder / "link.bin");
    // Folder paths give 0 whether or not they exist, while an existing folder named without a
    // slash gives -1, like a missing file.
    const std::vector<std::pair<File, int64_t>> cases = {
        {File("a/"), 0},     {At("missing/"), 0}, {At("five.bin"), 5}, {At("empty.bin"), 0},
        {At("missing"), -1}, {At("folder"), -1},  {At("link.bin"), 5},
    };
    for(const auto& [file, expected] : cases)
    {
        EXPECT_EQ(file.GetFileSize(), expected) << file.GetPath();
    }
}

TEST_F(FileDiskTest, CreateMakesEveryMissingFolderOfAFolderPathPrivateToTheUser)
{
    // Only 'x' exists, so Create must make 'y' and then 'z'.
    ASSERT_TRUE(std::filesystem::create_directory(m_folder / "x"));
    EXPECT_TRUE(At("x/y/z/").Create());
    EXPECT_TRUE(IsFolderOnDisk("x/y/"));
    EXPECT_TRUE(IsFolderOnDisk("x/y/z/"));
    struct stat status = {};
    ASSERT_EQ(stat((m_folder / "x/y/z").c_str(), &status), 0);
    // Keeps only the permission bits: the owner alone may read, write and enter the new folder
    // (0700).
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, CreateOfAFilePathMakesItsFoldersAndAnEmptyFile)
{
    EXPECT_TRUE(At("x/y/new.bin").Create());
    EXPECT_TRUE(IsFolderOnDisk("x/y/"));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "x/y/new.bin"), 0u);
}

TEST_F(FileDiskTest, CreateLeavesAnExistingFileAsItIs)
{
    m_folder.WriteFile("kept.txt", "contents");
    // Create on an existing file succeeds without truncating it.
    EXPECT_TRUE(At("kept.txt").Create());
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "kept.txt"), "contents");
}

TEST_F(FileDiskTest, CreateOfTheEmptyPathFails)
{
    EXPECT_FALSE(File("").Create());
}

TEST_F(FileDiskTest, CreateOfAFileThatCannotBeMadeFailsWithoutMessage)
{
    // A file path whose folder part is a file: the folder cannot be made (logged by the folder creation), the file
    // cannot be opened (not logged).
    m_folder.WriteFile("blocker", "");
    // Drops anything logged while the blocker was written, so only Create's lines are checked.
    m_log.Clear();
    EXPECT_FALSE(At("blocker/new.bin").Create());
    // The loop passes when there are no lines; any line present must be a folder-creation failure,
    // never one for opening the file.
    for(const LoggedLine& line : m_log.GetLines())
    {
        EXPECT_EQ(line.text.rfind("orle::File::Create: Failed creating '", 0), 0u) << line.text;
    }
}

TEST_F(FileDiskTest, CopyToCopiesAFileOverAnExistingOneAndMakesMissingFolders)
{
    m_folder.WriteFile("source.bin", "new contents");
    m_folder.WriteFile("old/target.bin", "old contents that are longer");
    // The target is longer than the source, so an exact match shows the old tail is gone.
    EXPECT_TRUE(At("source.bin").CopyTo(At("old/target.bin")));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "old/target.bin"), "new contents");
    // Neither 'made/' nor 'made/here/' exists before the copy.
    EXPECT_TRUE(At("source.bin").CopyTo(At("made/here/copy.bin")));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "made/here/copy.bin"), "new contents");
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, CopyToCopiesAFolderTreeIntoTheDestinationReplacingFiles)
{
    m_folder.WriteFile("a/one.txt", "1");
    m_folder.WriteFile("a/sub/two.txt", "2");
    m_folder.WriteFile("b/one.txt", "old");
    m_folder.WriteFile("b/other.txt", "stays");
    // Copying into an existing folder merges the trees: same-named files are replaced and the
    // others stay.
    EXPECT_TRUE(At("a/").CopyTo(At("b/")));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "b/one.txt"), "1");
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "b/sub/two.txt"), "2");
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "b/other.txt"), "stays");
    // A missing destination folder is made along with its parents.
    EXPECT_TRUE(At("a/").CopyTo(At("new/c/")));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "new/c/sub/two.txt"), "2");
}

TEST_F(FileDiskTest, DeleteFileRemovesFilesAndWholeTrees)
{
    m_folder.WriteFile("file.txt", "x");
    m_folder.WriteFile("tree/a/b/c.txt", "x");
    EXPECT_TRUE(At("file.txt").DeleteFile());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "file.txt"));
    EXPECT_TRUE(At("tree/").DeleteFile());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "tree"));
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, DeleteFileOfNothingSucceedsSilently)
{
    // Having nothing to delete counts as success, for files, folders and the empty path alike.
    EXPECT_TRUE(At("missing.txt").DeleteFile());
    EXPECT_TRUE(At("missing/").DeleteFile());
    EXPECT_TRUE(File("").DeleteFile());
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, DeleteFileRemovesADanglingLink)
{
    // The link points nowhere, so filesystem::exists on it would be false; is_symlink checks the
    // link itself.
    std::filesystem::create_symlink(m_folder / "nowhere", m_folder / "dangling");
    EXPECT_TRUE(At("dangling").DeleteFile());
    EXPECT_FALSE(std::filesystem::is_symlink(m_folder / "dangling"));
}

TEST_F(FileDiskTest, DeleteFileOfALinkToAFolderRemovesTheLinkButNotWhatItPointsTo)
{
    m_folder.WriteFile("target/kept.txt", "x");
    std::filesystem::create_directory_symlink(m_folder / "target", m_folder / "link");
    // The trailing slash names the link as a folder, yet only the link is removed and the target's
    // file survives.
    EXPECT_TRUE(At("link/").DeleteFile());
    EXPECT_FALSE(std::filesystem::is_symlink(m_folder / "link"));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "target/kept.txt"), "x");
}

// ---- ScanForChildren ----

class FileScanTest : public FileDiskTest
{
protected:
    void SetUp() override
    {
        FileDiskTest::SetUp();
        // Seven files over three levels: a mixed-case extension, a non-.bin file, one without an
        // extension, and a second extension under 't'.
        for(const char* file :
            {"r/a.bin", "r/B.BIN", "r/c.txt", "r/noext", "r/s/b.bin", "r/s/t/c.bin", "r/s/t/d.osbin"})
        {
            m_folder.WriteFile(file, "x");
        }
    }

    // The scan's results relative to the test's folder, sorted (the listing order is the system's).
    [[nodiscard]] std::vector<std::string> Scan(std::string_view filter, bool recursive) const
    {
        // ScanForChildren gives nullopt when the folder cannot be listed; once the expectation
        // flags that, value_or turns it into an empty list.
        std::optional<std::vector<File>> children = At("r/").ScanForChildren(filter, recursive);
        EXPECT_TRUE(children.has_value());
        std::vector<std::string> relative;
        for(const File& child : children.value_or(std::vector<File>()))
        {
            // Strips the temporary folder's path. That path ends in '/' here, as the expected
            // 'r/...' texts show, since results are the scanned path joined with each child.
            relative.push_back(child.GetPath().substr(m_folder.GetPath().size()));
        }
        std::sort(relative.begin(), relative.end());
        return relative;
    }
};

TEST_F(FileScanTest, FilterSelectsFilesByLowerCaseExtensionAndEmptyFilterSelectsFolders)
{
    struct ScanCase
    {
        const char* filter;
        bool recursive;
        std::vector<std::string> expected;
    };
    // 'bin;' holds an empty entry after the ';', which here selects the extensionless 'noext' but
    // not the folder 's'. The empty filter alone selects only folders, at every level when
    // recursive.
    const ScanCase cases[] = {
        {"bin", false, {"r/B.BIN", "r/a.bin"}},
        {"qqq", false, {}},
        {"", false, {"r/s/"}},
        {"*", false, {"r/B.BIN", "r/a.bin", "r/c.txt", "r/noext"}},
        {"BIN", false, {}},
        {"bin;", false, {"r/B.BIN", "r/a.bin", "r/noext"}},
        {"bin;txt", false, {"r/B.BIN", "r/a.bin", "r/c.txt"}},
        {"bin", true, {"r/B.BIN", "r/a.bin", "r/s/b.bin", "r/s/t/c.bin"}},
        {"", true, {"r/s/", "r/s/t/"}},
        {"*", true, {"r/B.BIN", "r/a.bin", "r/c.txt", "r/noext", "r/s/b.bin", "r/s/t/c.bin", "r/s/t/d.osbin"}},
        {"bin;osbin", true, {"r/B.BIN", "r/a.bin", "r/s/b.bin", "r/s/t/c.bin", "r/s/t/d.osbin"}},
    };
    for(const ScanCase& testCase : cases)
    {
        EXPECT_EQ(Scan(testCase.filter, testCase.recursive), testCase.expected)
            << "filter '" << testCase.filter << "', recursive " << testCase.recursive;
    }
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileScanTest, RecursiveScanListsEachFoldersResultsRightAfterTheFolder)
{
    for(const char* file : {"r/p/q/x.bin", "r/p/y.bin", "r/z/w/v.bin", "r/z/u.bin"})
    {
        m_folder.WriteFile(file, "x");
    }
    // Folders only, recursively: s, s/t, p, p/q, z and z/w make six.
    const std::optional<std::vector<File>> children = At("r/").ScanForChildren("", true);
    ASSERT_TRUE(children.has_value());
    ASSERT_EQ(children->size(), 6u);
    // Whatever order the system lists a folder in, everything below a listed folder directly follows it.
    for(size_t index = 0; index < children->size(); ++index)
    {
        // Folder paths end in '/', so the prefix test below cannot mistake 'r/s/' for the start of
        // a sibling such as 'r/sx/'.
        const std::string& folder = (*children)[index].GetPath();
        size_t next = index + 1;
        // Skips the run of entries that start with this folder's path, which are its descendants.
        while(next < children->size() && (*children)[next].GetPath().rfind(folder, 0) == 0)
        {
            ++next;
        }
        // No entry after that run may lie below the folder again.
        for(size_t later = next; later < children->size(); ++later)
        {
            EXPECT_NE((*children)[later].GetPath().rfind(folder, 0), 0u)
                << (*children)[later].GetPath() << " is separated from " << folder;
        }
    }
}

TEST_F(FileScanTest, ResultsAreThePathJoinedWithTheChildNames)
{
    const std::optional<std::vector<File>> children = At("r/s/t/").ScanForChildren("osbin", false);
    ASSERT_TRUE(children.has_value());
    // The single result equals At of the joined path, compared as File values.
    EXPECT_EQ(*children, std::vector<File>({At("r/s/t/d.osbin")}));
}

TEST_F(FileScanTest, LinksToFoldersAreListedButNotDescendedInto)
{
    // A link inside 'r/s' pointing back to 'r' would make an endless tree if the scan followed it.
    std::filesystem::create_directory_symlink(m_folder / "r", m_folder / "r/s/loop");
    // The link is listed as a folder with a trailing slash, but nothing below it appears.
    EXPECT_EQ(Scan("", true), std::vector<std::string>({"r/s/", "r/s/loop/", "r/s/t/"}));
}

TEST_F(FileScanTest, MissingOrEmptyFolderGivesNoValueSilently)
{
    // Both give no value and log nothing, unlike scanning a file path, which logs an error.
    EXPECT_FALSE(At("missing/").ScanForChildren("bin", false).has_value());
    EXPECT_FALSE(File("").ScanForChildren("bin", true).has_value());
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileScanTest, EmptyExistingFolderGivesAnEmptyList)
{
    ASSERT_TRUE(std::filesystem::create_directory(m_folder / "empty"));
    const std::optional<std::vector<File>> children = At("empty/").ScanForChildren("*", true);
    ASSERT_TRUE(children.has_value());
    EXPECT_TRUE(children->empty());
}

// ---- Messages ----

// Runs one failing operation and compares the lines it logged with the expected ones. The paths in the expected
// lines are built from the test's folder, given as root (ending in '/').
struct MessageCase
{
    const char* name;
    // Prepares the folder before the recorder exists, so the preparation's own lines are not
    // compared.
    std::function<void(const TemporaryFolder& folder)> arrange;
    std::function<bool(const TemporaryFolder& folder)> act; // the operation's result, expected to be a failure
    // Builds the expected lines from the folder path so each case can name its files exactly.
    std::function<std::vector<LoggedLine>(const std::string& root)> expected;
};

std::string ErrorText(int code)
{
    // Turns an errno value into the system's message text, for comparison with logged lines.
    return GetSystemErrorMessage(uint32_t(code));
}

TEST(FileMessageTest, EachFailureLogsItsExactMessage)
{
    // Copying is refused for a missing source and for a file mixed with a folder. The Create case
    // shows one warning for each folder that could not be made: first 'blocker/' with EEXIST, then
    // 'blocker/sub/' with ENOTDIR.
    const std::vector<MessageCase> cases = {
        {"CopyTo of a missing source", [](const TemporaryFolder&) {},
         [](const TemporaryFolder& folder) { return File(folder / "missing.bin").CopyTo(File(folder / "copy.bin")); },
         [](const std::string&)
         {
             return std::vector<LoggedLine>{{"WARN", "orle::File::CopyTo: : Cannot copy a file that doesn't exist."}};
         }},
        {"CopyTo of a file to a folder path", [](const TemporaryFolder& folder) { folder.WriteFile("file.bin", "x"); },
         [](const TemporaryFolder& folder) { return File(folder / "file.bin").CopyTo(File(folder / "dest/")); },
         [](const std::string&)
         {
             return std::vector<LoggedLine>{
                 {"WARN", "orle::File::CopyTo: : Cannot copy files as directories or vice-versa."}};
         }},
        {"CopyTo of a folder to a file path", [](const TemporaryFolder& folder) { folder.WriteFile("folder/x", "x"); },
         [](const TemporaryFolder& folder) { return File(folder / "folder/").CopyTo(File(folder / "dest.bin")); },
         [](const std::string&)
         {
             return std::vector<LoggedLine>{
                 {"WARN", "orle::File::CopyTo: : Cannot copy files as directories or vice-versa."}};
         }},
        {"CopyTo of something that is not a regular file",
         [](const TemporaryFolder& folder) { ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0); },
         [](const TemporaryFolder& folder) { return File(folder / "pipe").CopyTo(File(folder / "copy")); },
         [](const std::string& root)
         {
             // The standard library refuses to copy anything but files, folders and links as an invalid argument.
             const std::error_code error = std::make_error_code(std::errc::invalid_argument);
             return std::vector<LoggedLine>{{"WARN", "orle::File::CopyTo: : Could not copy file '\"" + root +
                                                         "pipe\"' to '\"" + root + "copy\"'. Error " +
                                                         std::to_string(error.value()) + ": " + error.message()}};
         }},
        {"ScanForChildren of a file path", [](const TemporaryFolder& folder) { folder.WriteFile("file.bin", "x"); },
         [](const TemporaryFolder& folder)
         { return File(folder / "file.bin").ScanForChildren("*", false).has_value(); },
         [](const std::string& root)
         {
             // Scanning a file path is logged at ERRR level, unlike the WARN lines of the copy
             // cases.
             return std::vector<LoggedLine>{{"ERRR", "orle::File::ScanForChildren: : '" + root +
                                                         "file.bin' is not a directory, cannot scan for child files"}};
         }},
        {"GetDriveAvailableSpace of a missing path", [](const TemporaryFolder&) {},
         [](const TemporaryFolder& folder) { return File(folder / "missing/x.bin").GetDriveAvailableSpace() != 0; },
         [](const std::string& root)
         {
             // A path under a missing folder reports 0 available bytes, with a warning.
             return std::vector<LoggedLine>{{"WARN", "orle::File::GetDriveAvailableSpace: : Cannot get space info "
                                                     "for file '" +
                                                         root +
                                                         "missing/x.bin'. Reporting as not available for "
                                                         "writing."}};
         }},
        {"Create of a folder below a file", [](const TemporaryFolder& folder) { folder.WriteFile("blocker", "x"); },
         [](const TemporaryFolder& folder) { return File(folder / "blocker/sub/").Create(); },
         [](const std::string& root)
         {
             return std::vector<LoggedLine>{{"WARN", "orle::File::Create: Failed creating '" + root +
                                                         "blocker/' (error: '" + ErrorText(EEXIST) + "')."},
                                            {"WARN", "orle::File::Create: Failed creating '" + root +
                                                         "blocker/sub/' (error: '" + ErrorText(ENOTDIR) + "')."}};
         }},
        {"GetModificationTime of a missing file", [](const TemporaryFolder&) {},
         [](const TemporaryFolder& folder) { return File(folder / "missing.bin").GetModificationTime().has_value(); },
         [](const std::string& root)
         {
             // A missing file gives the ENOENT message.
             return std::vector<LoggedLine>{{"ERRR", "orle::File::GetModificationTime: Failed retreiving attributes "
                                                     "for file '" +
                                                         root + "missing.bin'. Error: " + ErrorText(ENOENT)}};
         }},
        {"ReadAllBytes of a missing file", [](const TemporaryFolder&) {},
         [](const TemporaryFolder& folder) { return File(folder / "missing.bin").ReadAllBytes().has_value(); },
         [](const std::string& root)
         {
             return std::vector<LoggedLine>{
                 {"ERRR", "Reading all contents of file '" + root + "missing.bin' failed, the file is not available."}};
         }},
        {"ReadAllBytes of a folder", [](const TemporaryFolder& folder) { folder.WriteFile("folder/x", "x"); },
         [](const TemporaryFolder& folder) { return File(folder / "folder").ReadAllBytes().has_value(); },
         [](const std::string& root)
         {
             // A folder named without a trailing slash is read as a file and reported as not
             // available, just like a missing file.
             return std::vector<LoggedLine>{
                 {"ERRR", "Reading all contents of file '" + root + "folder' failed, the file is not available."}};
         }},
        {"WriteAllBytes to a path that is a folder",
         [](const TemporaryFolder& folder) { folder.WriteFile("folder/x", "x"); },
         [](const TemporaryFolder& folder) { return File(folder / "folder").WriteAllBytes("abc", 3); },
         [](const std::string& root)
         {
             // Opening the folder for writing fails, so there is no stream to write into.
             return std::vector<LoggedLine>{
                 {"WARN", "Writing contents to file '" + root + "folder' failed, no output stream could be created."}};
         }},
    };
    for(const MessageCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // A fresh folder per case, so one case's files cannot affect the next.
        TemporaryFolder folder;
        ASSERT_FALSE(folder.GetPath().empty());
        testCase.arrange(folder);
        // Started after arrange, so only the lines from act are compared.
        LogRecorder log;
        EXPECT_FALSE(testCase.act(folder));
        // Compares every logged line in order, so an extra line fails the case too.
        EXPECT_EQ(log.GetLines(), testCase.expected(folder.GetPath()));
    }
}

TEST(FileMessageTest, DeleteFileLogsWhatTheSystemRefused)
{
    // Files of the process file system exist but can never be removed, whoever asks.
    if(!File("/proc/self/comm").Exists())
    {
        GTEST_SKIP() << "no /proc";
    }
    LogRecorder log;
    // Removal is refused with operation_not_permitted, and the logged text carries its code and
    // message.
    EXPECT_FALSE(File("/proc/self/comm").DeleteFile());
    const std::error_code error = std::make_error_code(std::errc::operation_not_permitted);
    EXPECT_EQ(log.GetLines(),
              std::vector<LoggedLine>({{"WARN", "orle::File::DeleteFile: : Could not delete file "
                                                "'/proc/self/comm'. Error " +
                                                    std::to_string(error.value()) + ": " + error.message()}}));
}

TEST(FileMessageTest, ScanForChildrenLogsAFolderThatCannotBeListed)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens pipes to check memory while it runs its checks; with every descriptor used up
    // those checks fail and it reports errors of its own.
    GTEST_SKIP() << "needs every file descriptor of the process, which the sanitizer runtime also uses";
#endif
    TemporaryFolder folder;
    folder.WriteFile("r/x.bin", "x");
    // With the descriptor limit used up, the folder cannot be opened for listing, even by root.
    rlimit original = {};
    // Saves the limits so they can be restored once the scan is done.
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    std::vector<int> fillers;
    rlimit lowered = original;
    // A low soft limit makes using up every descriptor quick.
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Duplicates descriptor 0 until dup fails, filling every free slot up to the limit.
    for(int descriptor = dup(0); descriptor >= 0; descriptor = dup(0))
    {
        fillers.push_back(descriptor);
    }
    std::optional<std::vector<File>> children;
    std::vector<LoggedLine> lines;
    {
        // Scoped so the lines are copied out while the recorder still holds them.
        LogRecorder log;
        children = File(folder / "r/").ScanForChildren("bin", false);
        lines = log.GetLines();
    }
    // The descriptors are closed and the limit restored before the results are checked, so the
    // process can open files again whatever the outcome.
    for(int descriptor : fillers)
    {
        close(descriptor);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_FALSE(children.has_value());
    // The error text is the system's message for running out of descriptors.
    EXPECT_EQ(lines, std::vector<LoggedLine>({{"ERRR", "orle::File::ScanForChildren: : Cannot find first child file "
                                                       "in directory '" +
                                                           folder / "r/" + "'. Error: Too many open files"}}));
}

TEST(FileMessageTest, ReadAllBytesLogsAShortRead)
{
    // Files of the kernel's object file system report a size of a whole page but hold less: the read comes short.
    const File shortFile("/sys/kernel/mm/transparent_hugepage/enabled");
    // Runs only where the reported size is positive and larger than what can actually be read.
    if(shortFile.GetFileSize() <= 0 ||
       int64_t(TemporaryFolder::ReadFile(shortFile.GetPath()).size()) >= shortFile.GetFileSize())
    {
        GTEST_SKIP() << "no file whose size exceeds its contents";
    }
    LogRecorder log;
    // A read that falls short of the reported size fails the whole call and logs one line.
    EXPECT_FALSE(shortFile.ReadAllBytes().has_value());
    EXPECT_EQ(log.GetLines(), std::vector<LoggedLine>(
                                  {{"ERRR", "Reading all contents of file '" + shortFile.GetPath() + "' failed."}}));
}

TEST(FileMessageTest, WriteAllBytesLogsAWriteThatNeverReachesTheDisk)
{
    // Every write to this device fails with "no space left", but only once the buffered bytes are flushed.
    if(!File("/dev/full").Exists())
    {
        GTEST_SKIP() << "no /dev/full";
    }
    LogRecorder log;
    // The three bytes never reach the device, and the message names the writing step, unlike the
    // folder case, which fails when opening.
    EXPECT_FALSE(File("/dev/full").WriteAllBytes("abc", 3));
    EXPECT_EQ(log.GetLines(), std::vector<LoggedLine>({{"WARN", "Writing contents to file '/dev/full' failed, error "
                                                                "writing contents."}}));
}

TEST(FileMessageTest, ModificationTimeBeyondTheYearsOfADateTimeIsLogged)
{
    // About the year 70000: more than a DateTime holds. Not every file system keeps such a time (ext4 stops in
    // 2446), but a memory file system does.
    const timespec times[2] = {{0, UTIME_OMIT}, {2'146'000'000'000, 0}};
    // Tries each parent in turn and stops at the first one that stores the far-future time.
    for(const char* parent : {"/tmp/", "/dev/shm/"})
    {
        TemporaryFolder folder(parent);
        // No temporary folder could be made there, so the next parent is tried.
        if(folder.GetPath().empty())
        {
            continue;
        }
        folder.WriteFile("future.bin", "x");
        const std::string path = folder / "future.bin";
        struct stat status = {};
        // Leaves the access time as it is (UTIME_OMIT), and moves on if this file system rejects
        // or alters the modification time.
        if(utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || stat(path.c_str(), &status) != 0 ||
           status.st_mtim.tv_sec != times[1].tv_sec)
        {
            continue;
        }
        LogRecorder log;
        // The stored time lies past what DateTime holds, so conversion fails with EOVERFLOW and
        // gives no value.
        EXPECT_FALSE(File(path).GetModificationTime().has_value());
        EXPECT_EQ(log.GetLines(), std::vector<LoggedLine>({{"ERRR", "orle::File::GetModificationTime: Failed "
                                                                    "converting file time to system time for file '" +
                                                                        path + "'. Error: " + ErrorText(EOVERFLOW)}}));
        // One checked file system is enough.
        return;
    }
    GTEST_SKIP() << "no file system here keeps times that far ahead";
}

// ---- Space, times, whole files, launching ----

TEST_F(FileDiskTest, DriveAvailableSpaceOfAnExistingFileIsWithinItsFileSystem)
{
    m_folder.WriteFile("file.bin", "x");
    struct statvfs space = {};
    // The file system's total size bounds the free space reported for the file.
    ASSERT_EQ(statvfs(m_folder.GetPath().c_str(), &space), 0);
    const uint64_t available = At("file.bin").GetDriveAvailableSpace();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, uint64_t(space.f_blocks) * space.f_frsize);
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, ModificationTimeIsTheLastWriteTimeInUtcToTheMillisecond)
{
    m_folder.WriteFile("file.bin", "x");
    m_folder.WriteFile("folder/x", "x");
    // 2021-06-01T12:34:56.789Z
    const timespec times[2] = {{0, UTIME_OMIT}, {1622550896, 789'654'321}};
    // A file and a folder both carry the set time, and both are read the same way.
    for(const char* relative : {"file.bin", "folder"})
    {
        ASSERT_EQ(utimensat(AT_FDCWD, (m_folder / relative).c_str(), times, 0), 0);
        const std::optional<DateTime> time = At(relative).GetModificationTime();
        ASSERT_TRUE(time.has_value()) << relative;
        // 789'654'321 ns is cut to 789 ms, not rounded to 790, and the result is given in UTC.
        EXPECT_EQ(time->ToString(), "2021-06-01T12:34:56.789Z") << relative;
    }
}

TEST_F(FileDiskTest, ReadAllBytesGivesTheWholeFile)
{
    // An embedded zero and a high byte check that the contents are not treated as text.
    const std::string contents("ab\0cd\xff", 6);
    m_folder.WriteFile("file.bin", contents);
    m_folder.WriteFile("empty.bin", "");
    const std::optional<std::vector<uint8_t>> bytes = At("file.bin").ReadAllBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), contents);
    const std::optional<std::vector<uint8_t>> empty = At("empty.bin").ReadAllBytes();
    ASSERT_TRUE(empty.has_value());
    // An empty file still gives a value, an empty vector, unlike a missing one.
    EXPECT_TRUE(empty->empty());
}

TEST_F(FileDiskTest, ReadAllTextEndsAtTheFirstZeroByte)
{
    m_folder.WriteFile("zero.txt", std::string("ab\0cd", 5));
    m_folder.WriteFile("empty.txt", "");
    m_folder.WriteFile("plain.txt", "line 1\nline 2\n");
    // Text stops at the first zero byte, so the five bytes 'ab', zero, 'cd' read as 'ab'.
    EXPECT_EQ(At("zero.txt").ReadAllText(), std::optional<String>("ab"));
    EXPECT_EQ(At("empty.txt").ReadAllText(), std::optional<String>(""));
    EXPECT_EQ(At("plain.txt").ReadAllText(), std::optional<String>("line 1\nline 2\n"));
    EXPECT_FALSE(At("missing.txt").ReadAllText().has_value());
}

TEST_F(FileDiskTest, WriteAllBytesReplacesTheContentsAndMakesMissingFolders)
{
    m_folder.WriteFile("file.bin", "longer old contents");
    // Shorter new contents replace the longer old ones entirely.
    EXPECT_TRUE(At("file.bin").WriteAllBytes("new", 3));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "file.bin"), "new");
    // The missing folders 'a/b/' are made first; the two bytes include a zero.
    EXPECT_TRUE(At("a/b/c.bin").WriteAllBytes("\0\1", 2));
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "a/b/c.bin"), std::string("\0\1", 2));
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, WriteAllBytesOfNothingLeavesAnEmptyFile)
{
    m_folder.WriteFile("file.bin", "old");
    // A null pointer with length 0 is accepted, and it truncates an existing file or creates an
    // empty one.
    EXPECT_TRUE(At("file.bin").WriteAllBytes(nullptr, 0));
    EXPECT_TRUE(At("new.bin").WriteAllBytes(nullptr, 0));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "file.bin"), 0u);
    EXPECT_EQ(std::filesystem::file_size(m_folder / "new.bin"), 0u);
}

TEST_F(FileDiskTest, LaunchOfAMissingPathFails)
{
    // Both fail without a log line.
    EXPECT_FALSE(At("missing.txt").Launch(""));
    EXPECT_FALSE(File("").Launch(""));
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(FileDiskTest, LaunchRunsAProgramWithItsParametersAsOneUninterpretedArgument)
{
    // The program records its arguments; a shell between the viewer and it would split or expand the parameter.
    m_folder.WriteFile("record.sh",
                       "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
    // Makes the script executable for its owner, so Launch can run it directly.
    std::filesystem::permissions(m_folder / "record.sh", std::filesystem::perms::owner_all);
    // Holds a space, a ';', a variable, backquotes and both kinds of quote, each of which a shell
    // would act on.
    const std::string parameter = "two words; $HOME `id` \"quoted\" 'single'";
    // Success means only that the program was started; its output is awaited below.
    ASSERT_TRUE(At("record.sh").Launch(parameter));
    // Waits for the program's output with a generous limit: it runs on its own, and a loaded machine may be slow.
    const std::string output = m_folder / "record.sh.out";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The script writes to a temporary file and then renames it, so once the output exists it is
    // complete.
    while(!std::filesystem::exists(output) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // '1|' shows the script got exactly one argument, and the rest shows that the argument arrived
    // unchanged.
    EXPECT_EQ(TemporaryFolder::ReadFile(output), "1|" + parameter);
}

} // namespace
} // namespace orle
