/*
 * Checks WriteTIFF and WriteDDS byte for byte and by layout, with DateTime's clock pinned so the
 * TIFF date tag is predictable. The fixture installs FixedClock before each test and clears it
 * afterwards. Tests write into the fixture's temporary folder and read the result back as raw
 * bytes. Little-endian readers pull header fields and TIFF directory values out of those bytes, so
 * tests can check fields whose offsets move with the pixel size. Refusal tests tell apart failures
 * that leave no file from those that leave an empty one.
 */
#include "Core/ImageWriters.h"

#include "Core/DateTime.h"
#include "Core/File.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::TemporaryFolder;

// 2024-05-17T13:45:09.250Z, the time every test below writes unless it sets another.
constexpr int64_t kFixedSeconds = 1'715'953'509;
// 10000-01-01T00:00:00Z, whose five-digit year does not fit the TIFF date tag.
constexpr int64_t kYear10000Seconds = 253'402'300'800;

// Clock function handed to DateTime: it reports whatever seconds holds, always with 250
// milliseconds, and never fails; the golden date text shows those milliseconds are dropped.
struct FixedClock
{
    // Shared by all tests through static storage; a test may move it, e.g. to year 10000, which is
    // why SetUp puts it back.
    static inline int64_t seconds = kFixedSeconds;

    static bool Read(int64_t& secondsSinceEpoch, uint16_t& milliseconds)
    {
        secondsSinceEpoch = seconds;
        milliseconds = 250;
        return true;
    }
};

class ImageWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.GetPath().empty());
        // Reset before installing the clock, otherwise a value a previous test set, such as
        // kYear10000Seconds, would leak into this one.
        FixedClock::seconds = kFixedSeconds;
        DateTime::SetClockForTesting(&FixedClock::Read);
    }

    // Clears the clock so nothing run after this fixture reads the pinned time.
    void TearDown() override { DateTime::SetClockForTesting(nullptr); }

    // The whole file as bytes, so the result compares directly with golden vectors.
    [[nodiscard]] std::vector<uint8_t> ReadBytes(const std::string& path) const
    {
        const std::string text = TemporaryFolder::ReadFile(path);
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    TemporaryFolder m_folder;
};

uint16_t ReadU16(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Little-endian, as the "II" header and the DDS fields are; at() throws on a short file
    // instead of reading past its end. E.g. bytes 0xCE 0x00 give 206.
    return uint16_t(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Two little-endian halves, low first: D6 00 00 00 reads as 214.
    return uint32_t(ReadU16(bytes, offset)) | (uint32_t(ReadU16(bytes, offset + 2)) << 16);
}

// The value field of directory entry index (0-based) of a TIFF written by WriteTIFF.
uint32_t ReadTiffEntryValue(const std::vector<uint8_t>& bytes, size_t index)
{
    // The 8 header bytes and the 2-byte entry count put entry 0 at 10; entries are 12 bytes with
    // the value in their last 4. E.g. index 5 (StripOffsets) reads offset 78. This holds only
    // while the directory starts at 8, as in the golden file.
    return ReadU32(bytes, 10 + 12 * index + 8);
}

// ---- TIFF ----

TEST_F(ImageWriterTest, TiffOfTwoByOnePixelsMatchesTheGoldenBytes)
{
    // clang-format off
    const std::vector<uint8_t> expected = {
        // header: "II", 42, directory at 8
        0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
        // 16 directory entries
        0x10, 0x00,
        // ImageWidth: LONG 2
        0x00, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        // ImageLength: LONG 1
        0x01, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        // BitsPerSample: 4 SHORTs at 206
        0x02, 0x01, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0xCE, 0x00, 0x00, 0x00,
        // Compression: none
        0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        // PhotometricInterpretation: RGB
        0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        // StripOffsets: 214
        0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0xD6, 0x00, 0x00, 0x00,
        // Orientation: top left
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        // SamplesPerPixel: 4
        0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        // RowsPerStrip: 1
        0x16, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        // StripByteCounts: 8
        0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
        // XResolution: RATIONAL at 222
        0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0xDE, 0x00, 0x00, 0x00,
        // YResolution: RATIONAL at 230
        0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0xE6, 0x00, 0x00, 0x00,
        // ResolutionUnit: inch
        0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        // Software: 18 ASCII at 238
        0x31, 0x01, 0x02, 0x00, 0x12, 0x00, 0x00, 0x00, 0xEE, 0x00, 0x00, 0x00,
        // DateTime: 20 ASCII at 256
        0x32, 0x01, 0x02, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
        // ExtraSamples: unassociated alpha
        0x52, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        // next directory: none
        0x00, 0x00, 0x00, 0x00,
        // 206: bits per sample 8, 8, 8, 8
        0x08, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00,
        // 214: the pixels
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
        // 222: X resolution 96/1
        0x60, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        // 230: Y resolution 96/1
        0x60, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        // 238: "orlend TIFFWriter"
        0x6F, 0x72, 0x6C, 0x65, 0x6E, 0x64, 0x20, 0x54, 0x49, 0x46, 0x46, 0x57, 0x72, 0x69, 0x74, 0x65,
        0x72, 0x00,
        // 256: "2024:05:17 13:45:09"
        0x32, 0x30, 0x32, 0x34, 0x3A, 0x30, 0x35, 0x3A, 0x31, 0x37, 0x20, 0x31, 0x33, 0x3A, 0x34, 0x35,
        0x3A, 0x30, 0x39, 0x00,
    };
    // clang-format on
    ASSERT_EQ(expected.size(), 276u);
    // Two pixels of four 8-bit samples, matching the four BitsPerSample values and the
    // StripByteCounts of 8.
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    // The last argument is bits per sample, not a byte count.
    ASSERT_TRUE(WriteTIFF(File(m_folder / "golden.tif"), 2, 1, pixels, 8));

    EXPECT_EQ(ReadBytes(m_folder / "golden.tif"), expected);
}

TEST_F(ImageWriterTest, TiffLayoutFollowsTheImageSizeAndBitsPerSample)
{
    // pixelBytes is width × height × 4 samples × bitsPerSample / 8, e.g. 3 × 2 × 4 × 2 = 48; the
    // zero-size cases give an empty strip that WriteTIFF still accepts.
    struct Case
    {
        uint32_t width;
        uint32_t height;
        uint16_t bitsPerSample;
        uint32_t pixelBytes; // S
    };
    const Case cases[] = {
        {2, 1, 8, 8}, {2, 1, 16, 16}, {3, 2, 16, 48}, {0, 5, 8, 0}, {4, 0, 16, 0},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bitsPerSample << " bits");
        std::vector<uint8_t> pixels(c.pixelBytes);
        for(size_t i = 0; i < pixels.size(); ++i)
        {
            // Distinct bytes per position, so a strip copied to the wrong place or cut short fails
            // the comparison.
            pixels[i] = uint8_t(0xA0 + i);
        }
        // The same path in every case: each write must replace the previous file.
        const std::string path = m_folder / "layout.tif";
        ASSERT_TRUE(WriteTIFF(File(path), c.width, c.height, pixels.data(), c.bitsPerSample));

        const std::vector<uint8_t> bytes = ReadBytes(path);
        const uint32_t s = c.pixelBytes;
        // Everything after the pixel strip moves by its size; the 276-byte golden file with its
        // 8-byte strip gives 268 plus the strip.
        ASSERT_EQ(bytes.size(), 268u + s);
        EXPECT_EQ(ReadTiffEntryValue(bytes, 0), c.width);
        EXPECT_EQ(ReadTiffEntryValue(bytes, 1), c.height);
        // One strip holds the whole image, so rows per strip equals the height.
        EXPECT_EQ(ReadTiffEntryValue(bytes, 8), c.height);  // RowsPerStrip
        EXPECT_EQ(ReadTiffEntryValue(bytes, 9), s);         // StripByteCounts
        // With s = 8 these offsets are 222, 230, 238 and 256, the golden ones.
        EXPECT_EQ(ReadTiffEntryValue(bytes, 10), 214u + s); // XResolution
        EXPECT_EQ(ReadTiffEntryValue(bytes, 11), 222u + s); // YResolution
        EXPECT_EQ(ReadTiffEntryValue(bytes, 13), 230u + s); // Software
        EXPECT_EQ(ReadTiffEntryValue(bytes, 14), 248u + s); // DateTime
        for(size_t sample = 0; sample < 4; ++sample)
        {
            // Four SHORTs at 206, one per sample including alpha, all equal to the requested
            // depth.
            EXPECT_EQ(ReadU16(bytes, 206 + 2 * sample), c.bitsPerSample);
        }
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 214, bytes.begin() + 214 + s), pixels);
        EXPECT_EQ(ReadU32(bytes, 214 + s), 96u);
        EXPECT_EQ(ReadU32(bytes, 218 + s), 1u);
        EXPECT_EQ(ReadU32(bytes, 222 + s), 96u);
        EXPECT_EQ(ReadU32(bytes, 226 + s), 1u);
        // Reads up to the NUL the writer stores after each ASCII value.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 230 + s), "orlend TIFFWriter");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 248 + s), "2024:05:17 13:45:09");
    }
}

TEST_F(ImageWriterTest, TiffDateTextHasColonsOneBlankAndNoMillisecondsOrZone)
{
    // Uses the real clock, so the text's shape is checked rather than a pinned value.
    DateTime::SetClockForTesting(nullptr);
    const uint8_t pixels[4] = {};
    const std::string path = m_folder / "now.tif";
    ASSERT_TRUE(WriteTIFF(File(path), 1, 1, pixels, 8));

    const std::vector<uint8_t> bytes = ReadBytes(path);
    // 1×1 at 8 bits is a 4-byte strip, so the file is 268 + 4 bytes and the date starts at 248 + 4
    // = 252.
    ASSERT_EQ(bytes.size(), 272u);
    const std::string date(bytes.begin() + 252, bytes.end());
    ASSERT_EQ(date.size(), 20u);
    // "YYYY:MM:DD HH:MM:SS" and the NUL.
    const std::string shape = "dddd:dd:dd dd:dd:dd";
    for(size_t i = 0; i < shape.size(); ++i)
    {
        if(shape[i] == 'd')
        {
            EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << "at " << i << " in " << date;
        }
        else
        {
            EXPECT_EQ(date[i], shape[i]) << "at " << i << " in " << date;
        }
    }
    EXPECT_EQ(date[19], '\0');
}

TEST_F(ImageWriterTest, TiffWithAFiveDigitYearIsRefusedAndLeavesTheFileEmpty)
{
    // Year 10000 makes the text one character longer than the 19 characters plus NUL that the tag
    // holds.
    FixedClock::seconds = kYear10000Seconds;
    const uint8_t pixels[8] = {};
    const std::string path = m_folder / "future.tif";

    EXPECT_FALSE(WriteTIFF(File(path), 2, 1, pixels, 8));

    // The writer has opened the file before it fails on the date, so this refusal leaves an empty
    // file behind, unlike the size check below.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(ImageWriterTest, TiffTooLargeForThirtyTwoBitOffsetsIsRefusedWithoutAFile)
{
    // 65536 x 65536 pixels of 4 bytes: 16 GiB, far beyond the format's offsets. The pixels are never read.
    const uint8_t pixels[4] = {};
    const std::string path = m_folder / "huge.tif";

    // 65536 × 65536 × 4 bytes is 2^34, past what 32-bit offsets reach; the refusal must come
    // before the file is opened.
    EXPECT_FALSE(WriteTIFF(File(path), 65536, 65536, pixels, 8));

    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---- DDS ----

TEST_F(ImageWriterTest, DdsOfThreeByTwoFloatsMatchesTheGoldenBytes)
{
    // clang-format off
    const std::vector<uint8_t> expected = {
        // magic "DDS "
        0x44, 0x44, 0x53, 0x20,
        // size 124, flags 0x1007, height 2, width 3
        0x7C, 0x00, 0x00, 0x00, 0x07, 0x10, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
        // pitch, depth, mipmap count
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // reserved (11 x u32)
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // pixel format: size 32, flags 4, "DX10"
        0x20, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x44, 0x58, 0x31, 0x30,
        // bit count and masks
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        // caps 0x1000, caps 2 to 4, reserved
        0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        // DXGI format 41, dimension 3, misc 0, array size 1, misc 2 = 1
        0x29, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00,
        // pixels
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
    };
    // clang-format on
    ASSERT_EQ(expected.size(), 148u + 24u);
    // Bytes 0 to 23 make the copied order visible in the golden data; 3 × 2 R32 floats take 24
    // bytes.
    std::vector<uint8_t> pixels(24);
    for(size_t i = 0; i < pixels.size(); ++i)
    {
        pixels[i] = uint8_t(i);
    }

    // Arguments are width, height, format, then pixels.
    ASSERT_TRUE(WriteDDS(File(m_folder / "golden.dds"), 3, 2, kDXGIFormatR32Float, pixels.data()));

    EXPECT_EQ(ReadBytes(m_folder / "golden.dds"), expected);
}

TEST_F(ImageWriterTest, DdsSizeAndFormatFieldFollowTheFormat)
{
    // bytesPerPixel is what the writer must copy for one pixel of that format, so the file is 148
    // plus 15 × bytesPerPixel.
    struct Case
    {
        uint32_t format;
        uint32_t bytesPerPixel;
    };
    const Case cases[] = {
        {kDXGIFormatR32G32B32A32Float, 16},
        {kDXGIFormatR32G32Float, 8},
        {kDXGIFormatD32Float, 4},
        {kDXGIFormatR32Float, 4},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const std::vector<uint8_t> pixels(5 * 3 * c.bytesPerPixel, 0x5A);
        const std::string path = m_folder / "format.dds";
        ASSERT_TRUE(WriteDDS(File(path), 5, 3, c.format, pixels.data()));

        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_EQ(bytes.size(), 148u + pixels.size());
        // Height at 12 and width at 16 follow the 4-byte magic, the header size and the flags.
        EXPECT_EQ(ReadU32(bytes, 12), 3u); // height
        EXPECT_EQ(ReadU32(bytes, 16), 5u); // width
        // 128 = 4 magic bytes + 124 header bytes, the first field of the DX10 extension.
        EXPECT_EQ(ReadU32(bytes, 128), c.format);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 148, bytes.end()), pixels);
    }
}

TEST_F(ImageWriterTest, DdsOfAnUnsupportedFormatOrAnEmptyImageIsRefusedWithoutAFile)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        uint32_t format;
    };
    // Unlike WriteTIFF, WriteDDS refuses a zero width or height as well as any format outside the
    // four float ones.
    const Case cases[] = {
        {3, 2, 28}, // R8G8B8A8_UNORM: not a float format
        {3, 2, 0},  {3, 2, 1}, {3, 2, 42}, {0, 2, kDXGIFormatR32Float}, {3, 0, kDXGIFormatR32G32B32A32Float},
    };
    // 96 bytes cover the largest case, 3 × 2 pixels at 16 bytes.
    const uint8_t pixels[16 * 6] = {};
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        const std::string path = m_folder / "refused.dds";

        EXPECT_FALSE(WriteDDS(File(path), c.width, c.height, c.format, pixels));

        // Validation happens before the file is created, so no refused case leaves one.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// ---- Both writers ----

TEST_F(ImageWriterTest, WritersCreateMissingFoldersAndReplaceExistingFiles)
{
    const uint8_t pixels[16] = {};
    // Two folder levels that do not exist yet.
    const std::string tiffPath = m_folder / "new/folders/image.tif";
    const std::string ddsPath = m_folder / "old/image.dds";
    // A 1000-byte file that the DDS write must truncate, not overwrite in place.
    m_folder.WriteFile("old/image.dds", std::string(1000, 'x'));

    ASSERT_TRUE(WriteTIFF(File(tiffPath), 2, 1, pixels, 8));
    ASSERT_TRUE(WriteDDS(File(ddsPath), 1, 1, kDXGIFormatR32G32B32A32Float, pixels));

    EXPECT_EQ(std::filesystem::file_size(tiffPath), 276u);
    // 164 rather than 1000 shows the old content is gone; one R32G32B32A32 pixel is 16 bytes.
    EXPECT_EQ(std::filesystem::file_size(ddsPath), 148u + 16u);
}

TEST_F(ImageWriterTest, WritersReportAFileThatCannotBeCreated)
{
    // A regular file stands where a folder would have to be.
    m_folder.WriteFile("blocker", "x");
    const uint8_t pixels[16] = {};

    // The folder "blocker" cannot be made because a file has that name; both writers must return
    // false.
    EXPECT_FALSE(WriteTIFF(File(m_folder / "blocker/image.tif"), 2, 1, pixels, 8));
    EXPECT_FALSE(WriteDDS(File(m_folder / "blocker/image.dds"), 1, 1, kDXGIFormatR32G32B32A32Float, pixels));
}

TEST_F(ImageWriterTest, WritersReportAFullDiskWhetherTheWriteOrTheCloseFails)
{
    // /dev/full accepts the open and refuses every byte that reaches it: small images fail only when the file's
    // buffer is flushed at the close, large ones already in the pixel write.
    if(!std::filesystem::exists("/dev/full"))
    {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // Both writers get the same File, and the open succeeds, so only their later error checks can
    // catch the refused bytes.
    const File full("/dev/full");
    // 1 MiB covers 512 × 512 pixels at 4 bytes each, both for an 8-bit four-sample TIFF and for an
    // R32 DDS.
    const std::vector<uint8_t> pixels(1 << 20, 0x11);
    struct Case
    {
        const char* name;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {"small", 1, 1}, {"large", 512, 512}, // 1 MiB of pixels at 4 bytes each
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WriteTIFF(full, c.width, c.height, pixels.data(), 8));
        EXPECT_FALSE(WriteDDS(full, c.width, c.height, kDXGIFormatR32Float, pixels.data()));
    }
}

} // namespace
} // namespace orle
