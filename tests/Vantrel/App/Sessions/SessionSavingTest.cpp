/*
 * Tests that saving a session copies only the data files of a session store into a traces folder,
 * either as one .vtr archive or as a folder named after the session. They also check that the
 * importer and the zip reader and extractor can read the result back. Each test writes a store
 * from two fixed trees, calls SaveSession, and compares the traces folder and archive as
 * path-to-contents maps. Failure cases use SaveSessionProbes callbacks to change the disk during a
 * save, then check the logged error and that the traces folder is unchanged. A final test checks
 * the progress shares reported per file.
 */
#include "App/Sessions/SessionSaving.h"

#include "Core/FileSystem.h"
#include "Core/ZipArchiveExtractor.h"
#include "Core/ZipArchiveReader.h"
#include "Data/Import/ProfilerOutputVtTrace.h"

#include "../../../orle-gfx/Core/FileTestSupport.h"
#include "../../../orle-gfx/Core/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::FileSizeLimit;
using files_test::LogRecorder;
using files_test::TemporaryFolder;
using zip_test::MakeNoise;

// Relative path -> contents.
using Tree = std::map<std::string, std::string>;

// The failure test compares the last logged line with these texts exactly, so they must match
// SaveSession's messages character for character.
constexpr const char* kScanFailed = "Failed saving session. Could not scan cache.";
constexpr const char* kTargetFailed = "Failed saving session. Could not create target file system.";
constexpr const char* kReadFailed = "Failed saving session. Failed reading source file.";
constexpr const char* kWriteFailed = "Failed saving session. Failed creating destination file.";

// A session store with data files at several depths, one of them empty and one larger than the copy buffer, beside
// files that are not the session's data.
const Tree& GetDataFiles()
{
    // The statics are built once and shared by every test. 0.bin is 307200 bytes and large.bin is
    // 2101249 bytes. Only the extensions bin and osbin appear here, which is the filter the
    // importer test lists with.
    static const Tree files = {
        {"0.bin", MakeNoise(300 * 1024, 1)},
        {"empty.bin", ""},
        {"threads/7.osbin", "thread names and stacks"},
        {"threads/deep/large.bin", MakeNoise(2 * 1024 * 1024 + 4097, 2)},
    };
    return files;
}

const Tree& GetOtherFiles()
{
    // These must be skipped: a .txt, a file with no extension, an extension that only begins with
    // bin (.binx), and a file whose whole name is bin. If the saver matched by prefix or by file
    // name, they would break the exact-equality checks.
    static const Tree files = {
        {"log.txt", "not data"},
        {"noextension", "not data"},
        {"threads/index.binx", "not data"},
        {"threads/deep/bin", "not data"},
    };
    return files;
}

// Every file below folder (which ends in '/') with its contents.
Tree ReadTree(const std::string& folder)
{
    Tree tree;
    // A missing folder gives an empty tree, so a target that was never created can still be
    // compared.
    if(!std::filesystem::exists(folder))
    {
        return tree;
    }
    for(const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        const std::string path = entry.path().string();
        // Cutting folder.size() characters relies on folder ending in '/': "traces/" plus "x.vtr"
        // yields "x.vtr".
        const std::string relative = path.substr(folder.size());
        // Directories are keyed with a trailing '/' and empty contents, so a stray empty folder
        // left by a save makes the trees differ.
        tree[entry.is_directory() ? relative + "/" : relative] =
            entry.is_directory() ? std::string() : TemporaryFolder::ReadFile(path);
    }
    return tree;
}

// Every entry of the archive, inflated with the core's reader; a marker entry when it cannot be read.
Tree ReadArchive(const std::string& archive)
{
    ZipArchiveReader reader = ZipArchiveReader::Open(File(archive));
    // An unreadable archive becomes a single marker entry, so the comparison fails with a readable
    // difference instead of aborting.
    if(!reader.IsValid())
    {
        return {{"<unreadable archive>", ""}};
    }
    Tree tree;
    for(const ZipArchiveReader::Entry& entry : reader.GetEntries())
    {
        std::vector<uint8_t> bytes;
        // Short-circuiting skips the extraction when Locate does not find the name, and such an
        // entry gets the marker text instead.
        const bool read =
            reader.Locate(entry.name).has_value() &&
            reader.ExtractCurrent(entry.uncompressedSize, bytes) == ZipArchiveReader::ExtractResult::Extracted;
        tree[entry.name] = read ? std::string(bytes.begin(), bytes.end()) : "<unreadable entry>";
    }
    return tree;
}

// Tests own a folder with a session store ("store/") and a traces folder ("traces/").
class SessionSavingTest : public testing::Test
{
protected:
    // Every fixture test starts with data and non-data files mixed under store/, and with an empty
    // traces/ folder that already exists.
    void SetUp() override
    {
        for(const Tree* files : {&GetDataFiles(), &GetOtherFiles()})
        {
            for(const auto& [path, contents] : *files)
            {
                m_folder.WriteFile("store/" + path, contents);
            }
        }
        std::filesystem::create_directories(GetTraces());
    }

    [[nodiscard]] File GetStore() const { return File(m_folder / "store/"); }
    // The trailing '/' lets tests append a name directly, as in GetTraces() + "x.vtr", and lets
    // ReadTree strip the prefix by its length.
    [[nodiscard]] std::string GetTraces() const { return m_folder / "traces/"; }

    [[nodiscard]] bool Save(const std::string& name, bool archive, const SaveSessionProbes& probes = {})
    {
        return SaveSession(GetStore(), GetTraces(), name, archive, m_progress, probes);
    }

    TemporaryFolder m_folder;
    std::atomic<float> m_progress = 0.0f;
};

TEST_F(SessionSavingTest, AnArchiveHoldsExactlyTheDataFilesAtTheirRelativePaths)
{
    // The archive name is the session name as given, spaces and dots included, with .vtr appended.
    ASSERT_TRUE(Save("My session 1.0", true));

    EXPECT_EQ(ReadArchive(GetTraces() + "My session 1.0.vtr"), GetDataFiles());
    // Comparing against the archive's own bytes checks only that nothing else, such as a folder or
    // temporary file, is left beside it.
    EXPECT_EQ(ReadTree(GetTraces()),
              (Tree{{"My session 1.0.vtr", TemporaryFolder::ReadFile(GetTraces() + "My session 1.0.vtr")}}));
}

TEST_F(SessionSavingTest, AFolderHoldsExactlyTheDataFilesAtTheirRelativePaths)
{
    ASSERT_TRUE(Save("My session", false));

    Tree expected;
    // The subfolders appear as their own entries because ReadTree lists directories, and empty.bin
    // must be present as an empty file.
    expected["My session/"] = "";
    expected["My session/threads/"] = "";
    expected["My session/threads/deep/"] = "";
    for(const auto& [path, contents] : GetDataFiles())
    {
        expected["My session/" + path] = contents;
    }
    EXPECT_EQ(ReadTree(GetTraces()), expected);
}

TEST_F(SessionSavingTest, TheSavedSessionImporterOpensBothForms)
{
    ASSERT_TRUE(Save("archived", true));
    ASSERT_TRUE(Save("folder", false));
    const std::string archive = GetTraces() + "archived.vtr";

    EXPECT_TRUE(ProfilerOutputVtTrace::HasOnlyContainedEntries(File(archive)));
    for(const std::string& path : {archive, GetTraces() + "folder/"})
    {
        // OpenSource accepts either the .vtr file or the folder path with a trailing '/'. The
        // listing is sorted, so the check does not depend on the order GetFiles returns.
        const std::unique_ptr<FileSystem> source = ProfilerOutputVtTrace::OpenSource(File(path));
        ASSERT_NE(source, nullptr) << path;
        std::vector<std::string> listed;
        for(const URI& entry : source->GetFiles("bin;osbin"))
        {
            listed.push_back(entry.GetText());
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{"0.bin", "empty.bin", "threads/7.osbin", "threads/deep/large.bin"}))
            << path;
    }

    // The importer unpacks archives entry by entry with the extractor: every entry, the empty one included, comes
    // out whole.
    ZipArchiveExtractor extractor = ZipArchiveExtractor::Open(File(archive), uint64_t(1) << 30);
    ASSERT_TRUE(extractor.IsValid());
    for(const auto& [path, contents] : GetDataFiles())
    {
        // Each entry is extracted by its relative path into unpacked/ and must read back byte for
        // byte, including the empty file and the nested large one.
        const std::string destination = m_folder / "unpacked/" + path;
        ASSERT_EQ(extractor.ExtractToFile(path, File(destination)), ZipArchiveExtractor::Result::Extracted) << path;
        EXPECT_EQ(TemporaryFolder::ReadFile(destination), contents) << path;
    }
}

TEST_F(SessionSavingTest, AStoreWithoutDataFilesSavesNothingAndSucceeds)
{
    for(const auto& [path, contents] : GetDataFiles())
    {
        // Only the data files are removed, so the save still scans files but finds none to copy.
        std::filesystem::remove(m_folder / "store/" + path);
    }
    ASSERT_TRUE(Save("nothing", false));
    // A folder save of nothing still creates the empty target folder, and nothing more.
    EXPECT_EQ(ReadTree(GetTraces()), (Tree{{"nothing/", ""}}));
}

// One way a save fails: what the test sets up, the error the save must log, and what appears in the traces folder
// while it runs (put there by the test, which the save must leave alone).
struct FailureCase
{
    const char* what;
    bool archive;
    std::string name;
    // This runs after the store is written and before the traces folder is snapshot. It may change
    // the disk directly or set probes that fire during the save.
    std::function<void(TemporaryFolder& folder, SaveSessionProbes& probes)> arrange;
    const char* error;
    // These are files that probes write while the save runs. They are added to the snapshot, which
    // was taken before they existed.
    Tree appeared;
};

TEST_F(SessionSavingTest, AFailedSaveLogsWhyAndLeavesTheTracesFolderAsItWas)
{
    // Without store/, the scan fails before any target is made.
    const auto removeStore = [](TemporaryFolder& folder, SaveSessionProbes&)
    {
        std::filesystem::remove_all(folder / "store/");
    };
    // The cases expect an archive of the name to block a folder save too, and a folder of the name
    // to block an archive save.
    const auto takeArchive = [](TemporaryFolder& folder, SaveSessionProbes&)
    {
        folder.WriteFile("traces/taken.vtr", "an earlier save");
    };
    const auto takeFolder = [](TemporaryFolder& folder, SaveSessionProbes&)
    {
        folder.WriteFile("traces/taken/0.bin", "an earlier save");
    };
    const auto takeBothLate = [](TemporaryFolder& folder, SaveSessionProbes& probes)
    {
        // This fires after the name was found free, so both forms appear in that gap. The save
        // must still refuse and must keep them.
        probes.beforeTargetCreated = [&folder]
        {
            folder.WriteFile("traces/late.vtr", "appeared meanwhile");
            folder.WriteFile("traces/late/0.bin", "appeared meanwhile");
        };
    };
    const auto removeSecondFile = [](TemporaryFolder& folder, SaveSessionProbes& probes)
    {
        // At the second file (index 1), every data file is deleted, so its read fails after the
        // first copy was already written. The expected tree has no "s" target, so that partial
        // output must be gone.
        probes.beforeFileCopied = [&folder](size_t index, float)
        {
            if(index == 1)
            {
                for(const auto& [path, contents] : GetDataFiles())
                {
                    std::filesystem::remove(folder / "store/" + path);
                }
            }
        };
    };
    const auto fillDisk = [](TemporaryFolder&, SaveSessionProbes& probes)
    {
        // The limit on file sizes stands in for a full disk: the large noise file cannot be written.
        auto limit = std::make_shared<std::unique_ptr<FileSizeLimit>>();
        probes.beforeFileCopied = [limit](size_t index, float)
        {
            if(index == 0)
            {
                *limit = std::make_unique<FileSizeLimit>(512 * 1024);
            }
        };
    };
    // "late/" is listed because ReadTree records directories.
    const Tree late = {{"late.vtr", "appeared meanwhile"}, {"late/", ""}, {"late/0.bin", "appeared meanwhile"}};
    // Cases that omit appeared get an empty tree. "../escaped", ".." and "" must all be refused
    // when the target is created.
    const std::vector<FailureCase> cases = {
        {"store missing, archive", true, "s", removeStore, kScanFailed},
        {"store missing, folder", false, "s", removeStore, kScanFailed},
        {"archive of the name exists, saving an archive", true, "taken", takeArchive, kTargetFailed},
        {"archive of the name exists, saving a folder", false, "taken", takeArchive, kTargetFailed},
        {"folder of the name exists, saving an archive", true, "taken", takeFolder, kTargetFailed},
        {"folder of the name exists, saving a folder", false, "taken", takeFolder, kTargetFailed},
        {"target appears after the check, archive", true, "late", takeBothLate, kTargetFailed, late},
        {"target appears after the check, folder", false, "late", takeBothLate, kTargetFailed, late},
        {"name leaves the traces folder", false, "../escaped", nullptr, kTargetFailed},
        {"name is the parent folder", false, "..", nullptr, kTargetFailed},
        {"name is empty", true, "", nullptr, kTargetFailed},
        {"source vanished, archive", true, "s", removeSecondFile, kReadFailed},
        {"source vanished, folder", false, "s", removeSecondFile, kReadFailed},
        {"disk full, archive", true, "s", fillDisk, kWriteFailed},
        {"disk full, folder", false, "s", fillDisk, kWriteFailed},
    };
    for(const FailureCase& failure : cases)
    {
        SCOPED_TRACE(failure.what);
        // Each case uses its own folder holding only data files, so no case affects another or the
        // fixture.
        TemporaryFolder folder;
        for(const auto& [path, contents] : GetDataFiles())
        {
            folder.WriteFile("store/" + path, contents);
        }
        std::filesystem::create_directories(folder / "traces/");
        SaveSessionProbes probes;
        if(failure.arrange)
        {
            failure.arrange(folder, probes);
        }
        // Because the snapshot is taken after arrange, taken.vtr or taken/ must survive unchanged.
        Tree expected = ReadTree(folder / "traces/");
        expected.insert(failure.appeared.begin(), failure.appeared.end());
        std::atomic<float> progress = 0.0f;
        bool saved = true;
        LogRecorder log;
        {
            saved = SaveSession(File(folder / "store/"), folder / "traces/", failure.name, failure.archive, progress,
                                probes);
            probes = {}; // lifts the file size limit
        }

        EXPECT_FALSE(saved);
        const std::vector<files_test::LoggedLine>& lines = log.GetLines();
        ASSERT_FALSE(lines.empty());
        // Only the last line is checked, so the save may log other lines before its final error.
        EXPECT_EQ(lines.back(), (files_test::LoggedLine{"ERRR", failure.error}));
        // What was there before, and what appeared meanwhile, is neither overwritten nor deleted.
        EXPECT_EQ(ReadTree(folder / "traces/"), expected);
        // Nothing was written beside the traces folder either ("../escaped").
        EXPECT_FALSE(std::filesystem::exists(folder / "escaped"));
    }
}

TEST_F(SessionSavingTest, ProgressRunsFromZeroToOneOverTheFiles)
{
    struct ProgressCase
    {
        size_t files;
        std::vector<float> expected;
    };
    // The expectations give index i the share i/(n-1): three files report 0, 0.5 and 1. A single
    // file reports only 0, not a division by zero.
    for(const ProgressCase& progressCase : {ProgressCase{1, {0.0f}}, ProgressCase{3, {0.0f, 0.5f, 1.0f}}})
    {
        SCOPED_TRACE(progressCase.files);
        TemporaryFolder folder;
        for(size_t index = 0; index < progressCase.files; ++index)
        {
            folder.WriteFile("store/" + std::to_string(index) + ".bin", "data");
        }
        std::vector<float> reported;
        // Starting at -1 means a probe that sees share equal to progress proves the share was
        // stored before the probe ran.
        std::atomic<float> progress = -1.0f;
        SaveSessionProbes probes;
        probes.beforeFileCopied = [&](size_t index, float share)
        {
            EXPECT_EQ(index, reported.size());
            EXPECT_EQ(share, progress.load());
            reported.push_back(share);
        };
        // Unlike the fixture, this test never creates traces/, so the archive save must succeed
        // without it.
        ASSERT_TRUE(SaveSession(File(folder / "store/"), folder / "traces/", "p", true, progress, probes));
        EXPECT_EQ(reported, progressCase.expected);
        // The final value is the last share, so a single-file save ends at 0, not 1.
        EXPECT_EQ(progress.load(), progressCase.expected.back());
    }
}

} // namespace
} // namespace orle
