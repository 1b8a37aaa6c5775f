/*
 * Checks FontManager, which turns a font description into a FontHandle whose id finds an entry
 * holding a glyph provider and its atlas. It can also enumerate font files in given folders and
 * look faces up by family and style name. Log lines are captured with LogRecorder and compared
 * whole, so their order and exact text are checked too. The last test covers VulkanServiceLocator,
 * which keeps one pointer per service type and device.
 */
#include "Draw2DTestSupport.h"

#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// Ends with a slash, since the expected path in the lookup test is this folder followed directly
// by a file name.
constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

// Writes value at offset with its most significant byte first, as font files store numbers; 2
// becomes the bytes 00 00 00 02. The string must already hold offset + 4 bytes.
void WriteBigEndian32(std::string& bytes, size_t offset, uint32_t value)
{
    for(size_t index = 0; index < 4; ++index)
    {
        bytes[offset + index] = char(uint8_t(value >> (24 - 8 * index)));
    }
}

// Reverse of WriteBigEndian32: each byte shifts the value left by 8, so 00 01 00 00 reads as
// 0x00010000.
uint32_t ReadBigEndian32(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for(size_t index = 0; index < 4; ++index)
    {
        value = (value << 8) | uint8_t(bytes[offset + index]);
    }
    return value;
}

// A TrueType collection of two faces: the embedded mono face, then a second "face" of bytes that are no font. In a
// collection every table offset counts from the file's start, so the face's table records are moved by the header.
std::string MakeCollectionWithBrokenSecondFace()
{
    const std::span<const uint8_t> mono = EmbeddedFonts::GetMonoBytes();
    constexpr uint32_t kHeaderSize = 20;
    std::string face(reinterpret_cast<const char*>(mono.data()), mono.size());
    // The face's table count is the 16-bit big-endian number at bytes 4 and 5 of its offset table.
    const uint32_t tableCount = (uint32_t(uint8_t(face[4])) << 8) | uint8_t(face[5]);
    for(uint32_t table = 0; table < tableCount; ++table)
    {
        // Table records follow the 12-byte offset table, 16 bytes each, with the table's offset at
        // byte 8 of its record. Each offset grows by the 20-byte collection header placed before
        // the face.
        const size_t record = 12 + 16 * size_t(table);
        WriteBigEndian32(face, record + 8, ReadBigEndian32(face, record + 8) + kHeaderSize);
    }
    // The collection header holds the 'ttcf' tag, the version, a face count of 2 and the offsets
    // of the two faces. The second offset points past the mono face, at the 256 filler bytes
    // appended after it.
    std::string collection(kHeaderSize, '\0');
    std::memcpy(collection.data(), "ttcf", 4);
    WriteBigEndian32(collection, 4, 0x00010000);
    WriteBigEndian32(collection, 8, 2);
    WriteBigEndian32(collection, 12, kHeaderSize);
    WriteBigEndian32(collection, 16, kHeaderSize + uint32_t(face.size()));
    return collection + face + std::string(256, '\xEE');
}

TEST(FontManagerTest, FontsGetIdsFromOneAndTheSameDescriptionTheSameId)
{
    FontManager manager(nullptr, {});
    struct Case
    {
        const char* name;
        FontSource source;
        int32_t pixelSize;
        uint64_t id;
    };
    // Ids are handed out from 1 in order of first use. Sans at 12 gets 1, sans at 13 gets 2 and
    // the file gets 3. Any later request with an earlier description returns the earlier id.
    const std::vector<Case> cases = {
        {"the embedded sans at 12 pixels", EmbeddedFonts::GetSans(), 12, 1},
        {"the same again", EmbeddedFonts::GetSans(), 12, 1},
        {"another size", EmbeddedFonts::GetSans(), 13, 2},
        {"a file", FontSource::FromFile(draw2d_test::kDejaVuSans), 12, 3},
        {"the same file", FontSource::FromFile(draw2d_test::kDejaVuSans), 12, 3},
        {"the first font once more", EmbeddedFonts::GetSans(), 12, 1},
    };
    for(const Case& testCase : cases)
    {
        const FontHandle handle = manager.GetFont(testCase.source, 0, testCase.pixelSize);

        EXPECT_EQ(handle.GetID(), testCase.id) << testCase.name;
        EXPECT_TRUE(handle.IsUsable()) << testCase.name;
        const FontManager::FontEntry* entry = manager.FindFont(handle);
        ASSERT_NE(entry, nullptr) << testCase.name;
        EXPECT_EQ(entry->provider->GetPixelSize(), testCase.pixelSize) << testCase.name;
        // The entry's atlas is built on the entry's own provider.
        EXPECT_EQ(&entry->atlas->GetProvider(), entry->provider.get()) << testCase.name;
    }
    // Id 0 is the empty handle, and 4 was never given because only three distinct descriptions
    // were requested.
    EXPECT_EQ(manager.FindFont(0), nullptr);
    EXPECT_EQ(manager.FindFont(4), nullptr);
}

TEST(FontManagerTest, ASpreadIsIgnoredWithAWarningOnEveryCall)
{
    FontManager manager(nullptr, {});
    const FontHandle plain = manager.GetFont(EmbeddedFonts::GetSans(), 0, 12);
    // The recorder starts after the plain font exists, so only the two spread calls can log.
    LogRecorder log;

    const FontHandle first = manager.GetFont(EmbeddedFonts::GetSans(), 0, 12, 4);
    const FontHandle second = manager.GetFont(EmbeddedFonts::GetSans(), 0, 12, 4);

    const LoggedLine warning{"WARN", "Bitmap rasterization doesn't support a spread value, ignoring provided value."};
    // The warning is logged on each call, even though the font already exists after the first.
    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{warning, warning}));
    // Both spread requests come back as the plain font, with the same id and spread 0.
    EXPECT_EQ(first.GetID(), plain.GetID());
    EXPECT_EQ(second.GetID(), plain.GetID());
    EXPECT_EQ(first.GetSpread(), 0);
}

TEST(FontManagerTest, AFontThatCannotBeCreatedGivesTheEmptyHandleAfterAnError)
{
    FontManager manager(nullptr, {});
    struct Case
    {
        const char* name;
        FontSource source;
        int32_t pixelSize;
    };
    // Each case fails in glyph provider creation: no source, a path that does not exist, or a
    // pixel size of 0.
    const std::vector<Case> cases = {
        {"no source", FontSource(), 12},
        {"a missing file", FontSource::FromFile("/nonexistent/font.ttf"), 12},
        {"size 0", EmbeddedFonts::GetSans(), 0},
    };
    for(const Case& testCase : cases)
    {
        // A fresh recorder per case, so each case must log exactly its one error.
        LogRecorder log;

        const FontHandle handle = manager.GetFont(testCase.source, 0, testCase.pixelSize);

        EXPECT_EQ(handle.GetID(), 0u) << testCase.name;
        EXPECT_EQ(log.GetLines(),
                  (std::vector<LoggedLine>{{"ERRR", "Glyph provider creation failed, font cannot be created."}}))
            << testCase.name;
    }
    // GetFont drops a spread with a warning, but CreateFontEntry given spread 4 creates no entry
    // at all.
    EXPECT_EQ(manager.CreateFontEntry(EmbeddedFonts::GetSans(), 0, 12, 4), nullptr);
}

TEST(FontManagerTest, AMissingSystemFontIsLoggedOnceAndAnsweredWithTheEmptyHandle)
{
    // Only the DejaVu folder is enumerated, so a family absent from it cannot be found.
    FontManager manager(nullptr, {kDejaVuFolder});
    ASSERT_TRUE(manager.EnumerateSystemFonts());
    LogRecorder log;

    // Three repeated lookups, of which only the first may log the failure.
    for(int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(manager.GetSystemFont("Arial", "Regular", 12).GetID(), 0u) << frame;
    }

    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{{"ERRR", "Failed loading Regular:12 from Arial. The font family / style "
                                                "comination could not be found."}}));
    const FontHandle dejaVu = manager.GetSystemFont("DejaVu Sans", "Book", 12);
    EXPECT_TRUE(dejaVu.IsUsable());
    EXPECT_EQ(dejaVu.GetSource().GetPath(), std::string(kDejaVuFolder) + "DejaVuSans.ttf");
    EXPECT_EQ(manager.GetSystemFont("DejaVu Sans", "Book", 12).GetID(), dejaVu.GetID());
    // Family names match case-sensitively, so the lowercase name finds nothing.
    EXPECT_EQ(manager.GetSystemFont("dejavu sans", "Book", 12).GetID(), 0u);
}

TEST(FontManagerTest, EnumerationLogsWhatItSkipsAndKeepsTheFacesThatOpen)
{
    // The folder holds a file of filler bytes, a collection whose second face is broken, a text
    // file, and a valid font in a subfolder. A second folder that does not exist is enumerated
    // too.
    TemporaryFolder folder;
    folder.WriteFile("broken.ttf", std::string(2048, '\x5A'));
    folder.WriteFile("pair.ttc", MakeCollectionWithBrokenSecondFace());
    folder.WriteFile("notes.txt", "not a font");
    folder.WriteFile("sub/Sans.ttf", TemporaryFolder::ReadFile(draw2d_test::kDejaVuSans));
    const std::string missing = folder / "missing/";
    FontManager manager(nullptr, {String(folder.GetPath()), String(missing)});
    LogRecorder log;

    ASSERT_TRUE(manager.EnumerateSystemFonts());

    const std::string path = folder.GetPath();
    // Three files are counted in the folder: the text file is not among them and the subfolder's
    // font is. The missing folder yields only an info line. The filler file is skipped whole, and
    // the collection loses face 1 but keeps face 0, which leaves 2 faces in 2 files.
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{
                  {"INFO", "Enumerating system fonts"},
                  {"INFO", "Gathering system font files."},
                  {"INFO", "3 fonts found in '" + path + "'."},
                  {"INFO", "No fonts found in '" + missing + "'."},
                  {"INFO", "Done gathering font files, 3 files were viable."},
                  {"INFO", "Successfully opened FreeType library."},
                  {"WARN", "Failed querying number of faces from '" + path + "broken.ttf', ignoring file."},
                  {"WARN", "Failed opening face 1 from '" + path + "pair.ttc', ignoring face."},
                  {"INFO", "Done enumerating fonts, we've found a total of 2 faces in 2 fonts."},
              }));
    const std::vector<FontManager::SystemFontFace> faces = manager.GetSystemFonts();
    ASSERT_EQ(faces.size(), 2u);
    // The collection's face 0 is the embedded mono face, so its family and style come from that
    // face.
    EXPECT_EQ(faces[0].path, path + "pair.ttc");
    EXPECT_EQ(faces[0].faceIndex, 0u);
    EXPECT_EQ(faces[0].familyName, "Noto Mono");
    EXPECT_EQ(faces[0].styleName, "Regular");
    EXPECT_EQ(faces[1].path, path + "sub/Sans.ttf");
    EXPECT_EQ(faces[1].familyName, "DejaVu Sans");
    EXPECT_EQ(faces[1].styleName, "Book");
    EXPECT_TRUE(manager.GetSystemFont("Noto Mono", "Regular", 12).IsUsable());
}

TEST(FontManagerTest, TheDefaultFoldersAreTheSystemsThenTheUsersFontFolders)
{
    // Two fixed system folders come first. The folders after them only have their endings checked.
    const std::vector<String> folders = FontManager::GetDefaultSystemFontFolders();

    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], "/usr/share/fonts/");
    EXPECT_EQ(folders[1], "/usr/local/share/fonts/");
    EXPECT_TRUE(folders[2].EndsWith("/fonts/")) << folders[2];
    EXPECT_TRUE(folders.back().EndsWith("/.fonts/")) << folders.back();
}

TEST(VulkanServiceLocatorTest, ADeviceReadsTheServiceSetForItUntilItIsCleared)
{
    // Two adjacent ints give two distinct addresses to use as devices. The test only compares
    // these pointers and reads nothing through them.
    const int deviceStorage[2] = {};
    const auto* device = reinterpret_cast<const VulkanDevice*>(&deviceStorage[0]);
    const auto* otherDevice = reinterpret_cast<const VulkanDevice*>(&deviceStorage[1]);
    FontManager manager(nullptr, {});
    int otherService = 0;

    // Set and Get are static, so entries outlive a test unless they are cleared, as this test does
    // at its end.
    EXPECT_EQ(VulkanServiceLocator<FontManager>::Get(device), nullptr);
    VulkanServiceLocator<FontManager>::Set(device, &manager);
    // An entry for another service type on the same device, to show that the types keep separate
    // slots.
    VulkanServiceLocator<int>::Set(device, &otherService);
    EXPECT_EQ(VulkanServiceLocator<FontManager>::Get(device), &manager);
    EXPECT_EQ(VulkanServiceLocator<FontManager>::Get(otherDevice), nullptr);
    EXPECT_EQ(VulkanServiceLocator<int>::Get(device), &otherService);

    // Setting nullptr clears the entry; without it the locator would still point at the local
    // manager after that manager is destroyed.
    VulkanServiceLocator<FontManager>::Set(device, nullptr);
    VulkanServiceLocator<int>::Set(device, nullptr);

    EXPECT_EQ(VulkanServiceLocator<FontManager>::Get(device), nullptr);
    EXPECT_EQ(VulkanServiceLocator<int>::Get(device), nullptr);
}

} // namespace
} // namespace orle
