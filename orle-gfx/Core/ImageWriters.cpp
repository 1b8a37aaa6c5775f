#include "Core/ImageWriters.h"

#include "Core/Assert.h"
#include "Core/DateTime.h"
#include "Core/File.h"
#include "Core/OutputStreamFile.h"
#include "Core/String.h"

#include <bit>
#include <cstddef>
#include <memory>

namespace orle
{

namespace
{

// The records below are written with their in-memory bytes, which are the file's little-endian layout only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little, "the image headers are written as little-endian memory");

// ---- TIFF ----
//
// The whole file, with S the number of pixel bytes:
//
//   0        TiffHeader           "II", 42, offset of the directory (8)
//   8        TiffDirectory        16 entries, next directory 0
//   206      4 x u16              bits per sample of red, green, blue, alpha
//   214      S bytes              the pixels, one strip
//   214 + S  TiffRational         X resolution 96/1
//   222 + S  TiffRational         Y resolution 96/1
//   230 + S  18 bytes             "orlend TIFFWriter" and its NUL
//   248 + S  20 bytes             "YYYY:MM:DD HH:MM:SS" and its NUL
//   268 + S                       end of file

#pragma pack(push, 1)

struct TiffHeader
{
    char byteOrder[2];             // "II": little-endian
    uint16_t magic;                // 42
    uint32_t firstDirectoryOffset; // 8
};

// A value of type SHORT sits in the first two bytes of value; the little-endian u32 puts it there.
struct TiffDirectoryEntry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value; // the value itself when it fits in four bytes, otherwise the offset of the values
};

constexpr uint16_t kTiffEntryCount = 16;

struct TiffDirectory
{
    uint16_t entryCount;
    TiffDirectoryEntry entries[kTiffEntryCount];
    uint32_t nextDirectoryOffset; // 0: the only directory
};

struct TiffRational
{
    uint32_t numerator;
    uint32_t denominator;
};

#pragma pack(pop)

static_assert(sizeof(TiffHeader) == 8);
static_assert(sizeof(TiffDirectoryEntry) == 12);
static_assert(sizeof(TiffDirectory) == 198);
static_assert(offsetof(TiffDirectory, entries) == 2);
static_assert(offsetof(TiffDirectory, nextDirectoryOffset) == 194);
static_assert(sizeof(TiffRational) == 8);

constexpr uint16_t kTiffAscii = 2;
constexpr uint16_t kTiffShort = 3;
constexpr uint16_t kTiffLong = 4;
constexpr uint16_t kTiffRational = 5;

constexpr uint32_t kTiffBitsPerSampleOffset = sizeof(TiffHeader) + sizeof(TiffDirectory); // 206
constexpr uint32_t kTiffPixelOffset = kTiffBitsPerSampleOffset + 4 * sizeof(uint16_t);    // 214

constexpr char kTiffSoftware[] = "orlend TIFFWriter";
constexpr uint32_t kTiffSoftwareSize = sizeof(kTiffSoftware); // 18, with the NUL
static_assert(kTiffSoftwareSize == 18);

// "YYYY:MM:DD HH:MM:SS": the length the DateTime tag requires.
constexpr size_t kTiffDateLength = 19;
constexpr uint32_t kTiffDateSize = kTiffDateLength + 1; // 20, with the NUL

// Bytes after the pixels: two rationals, the software text and the date text.
constexpr uint32_t kTiffTrailerSize = 2 * sizeof(TiffRational) + kTiffSoftwareSize + kTiffDateSize;
static_assert(kTiffPixelOffset + kTiffTrailerSize == 268);

TiffDirectory MakeTiffDirectory(uint32_t width, uint32_t height, uint32_t pixelByteCount)
{
    const uint32_t xResolutionOffset = kTiffPixelOffset + pixelByteCount;
    const uint32_t yResolutionOffset = xResolutionOffset + sizeof(TiffRational);
    const uint32_t softwareOffset = yResolutionOffset + sizeof(TiffRational);
    const uint32_t dateOffset = softwareOffset + kTiffSoftwareSize;
    return TiffDirectory{
        kTiffEntryCount,
        {
            {256, kTiffLong, 1, width},                           // ImageWidth
            {257, kTiffLong, 1, height},                          // ImageLength
            {258, kTiffShort, 4, kTiffBitsPerSampleOffset},       // BitsPerSample
            {259, kTiffShort, 1, 1},                              // Compression: none
            {262, kTiffShort, 1, 2},                              // PhotometricInterpretation: RGB
            {273, kTiffLong, 1, kTiffPixelOffset},                // StripOffsets
            {274, kTiffShort, 1, 1},                              // Orientation: top left
            {277, kTiffShort, 1, 4},                              // SamplesPerPixel
            {278, kTiffLong, 1, height},                          // RowsPerStrip: the whole image is one strip
            {279, kTiffLong, 1, pixelByteCount},                  // StripByteCounts
            {282, kTiffRational, 1, xResolutionOffset},           // XResolution
            {283, kTiffRational, 1, yResolutionOffset},           // YResolution
            {296, kTiffShort, 1, 2},                              // ResolutionUnit: inch
            {305, kTiffAscii, kTiffSoftwareSize, softwareOffset}, // Software
            {306, kTiffAscii, kTiffDateSize, dateOffset},         // DateTime
            {338, kTiffShort, 1, 2},                              // ExtraSamples: unassociated alpha
        },
        0,
    };
}

// The current UTC time as the DateTime tag writes it ("2024:05:17 13:45:09"): the ISO text with colons in the date,
// a blank for the "T", and neither milliseconds nor the zone letter.
String MakeTiffDate()
{
    return DateTime::UTCNow().ToString().Replace("T", " ").Replace("-", ":").UpToLastOccurrenceOf(".");
}

// ---- DDS ----
//
//   0    "DDS "          magic
//   4    DdsHeader       124 bytes, with the pixel format at 76
//   128  DdsHeaderDX10   20 bytes: the DXGI format and the texture's shape
//   148  N bytes         the pixels

#pragma pack(push, 1)

struct DdsPixelFormat
{
    uint32_t size;        // 32
    uint32_t flags;       // 4: a four-character code is present
    uint32_t fourCC;      // "DX10": the extended header follows
    uint32_t rgbBitCount; // 0, and the masks too: the DXGI format says it all
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
};

struct DdsHeader
{
    uint32_t size;  // 124
    uint32_t flags; // 0x1007: caps, height, width, pixel format
    uint32_t height;
    uint32_t width;
    uint32_t pitchOrLinearSize;
    uint32_t depth;
    uint32_t mipMapCount;
    uint32_t reserved1[11];
    DdsPixelFormat pixelFormat;
    uint32_t caps; // 0x1000: a texture
    uint32_t caps2;
    uint32_t caps3;
    uint32_t caps4;
    uint32_t reserved2;
};

struct DdsHeaderDX10
{
    uint32_t dxgiFormat;
    uint32_t resourceDimension; // 3: a two-dimensional texture
    uint32_t miscFlag;
    uint32_t arraySize;  // 1
    uint32_t miscFlags2; // 1: straight alpha
};

#pragma pack(pop)

static_assert(sizeof(DdsPixelFormat) == 32);
static_assert(sizeof(DdsHeader) == 124);
static_assert(offsetof(DdsHeader, pixelFormat) == 72); // 76 in the file, after the magic
static_assert(offsetof(DdsHeader, caps) == 104);       // 108 in the file
static_assert(sizeof(DdsHeaderDX10) == 20);

constexpr char kDdsMagic[4] = {'D', 'D', 'S', ' '};

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

uint64_t GetDdsBytesPerPixel(uint32_t format)
{
    switch(format)
    {
        case kDXGIFormatR32G32B32A32Float:
            return 16;
        case kDXGIFormatR32G32Float:
            return 8;
        case kDXGIFormatD32Float:
        case kDXGIFormatR32Float:
            return 4;
        default:
            return 0;
    }
}

DdsHeader MakeDdsHeader(uint32_t width, uint32_t height)
{
    DdsHeader header{};
    header.size = sizeof(DdsHeader);
    header.flags = 0x1007;
    header.height = height;
    header.width = width;
    header.pixelFormat.size = sizeof(DdsPixelFormat);
    header.pixelFormat.flags = 4;
    header.pixelFormat.fourCC = MakeFourCC('D', 'X', '1', '0');
    header.caps = 0x1000;
    return header;
}

} // namespace

bool WriteTIFF(const File& file, uint32_t width, uint32_t height, const void* pixels, uint16_t bitsPerSample)
{
    const uint64_t bytesPerPixel = (uint64_t(bitsPerSample) * 4) / 8;
    const uint64_t pixelByteCount = uint64_t(width) * uint64_t(height) * bytesPerPixel;
    // Every offset in the file is a u32, the last one (the date text) lying 248 bytes past the pixels' start: a
    // larger image cannot be described, so it is refused before anything is created.
    if(pixelByteCount + kTiffPixelOffset + kTiffTrailerSize > UINT32_MAX)
    {
        return false;
    }
    Require(pixels != nullptr || pixelByteCount == 0, "orle::WriteTIFF: no pixels given for a non-empty image");

    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(file);
    if(stream == nullptr)
    {
        return false;
    }
    const String date = MakeTiffDate();
    // A year beyond 9999 would not fit the fixed-size tag; the file stays empty, as it was opened.
    if(date.size() != kTiffDateLength)
    {
        return false;
    }

    const uint32_t pixelBytes = uint32_t(pixelByteCount);
    const TiffHeader header{{'I', 'I'}, 42, sizeof(TiffHeader)};
    const TiffDirectory directory = MakeTiffDirectory(width, height, pixelBytes);
    const uint16_t bitsPerSamples[4] = {bitsPerSample, bitsPerSample, bitsPerSample, bitsPerSample};
    const TiffRational resolution{96, 1};

    struct Block
    {
        const void* data;
        size_t size;
    };
    const Block blocks[] = {
        {&header, sizeof(header)},
        {&directory, sizeof(directory)},
        {bitsPerSamples, sizeof(bitsPerSamples)},
        {pixels, pixelBytes},
        {&resolution, sizeof(resolution)},
        {&resolution, sizeof(resolution)},
        {kTiffSoftware, kTiffSoftwareSize},
        {date.c_str(), kTiffDateSize},
    };
    for(const Block& block : blocks)
    {
        // The stream takes nothing for an empty block, which is then complete all the same.
        if(block.size != 0 && stream->Write(block.data, block.size) != block.size)
        {
            return false;
        }
    }
    // The file is buffered: a full disk may show only when the buffer goes out, so the close has the last word.
    return stream->Close();
}

bool WriteDDS(const File& file, uint32_t width, uint32_t height, uint32_t format, const void* pixels)
{
    const uint64_t pixelByteCount = uint64_t(width) * uint64_t(height) * GetDdsBytesPerPixel(format);
    if(pixelByteCount == 0)
    {
        return false;
    }
    Require(pixels != nullptr, "orle::WriteDDS: no pixels given");

    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(file);
    if(stream == nullptr)
    {
        return false;
    }
    const DdsHeader header = MakeDdsHeader(width, height);
    const DdsHeaderDX10 extendedHeader{format, 3, 0, 1, 1};

    // All four writes are made in any case; the result tells whether every one of them was complete.
    bool complete = stream->Write(kDdsMagic, sizeof(kDdsMagic)) == sizeof(kDdsMagic);
    complete = (stream->Write(&header, sizeof(header)) == sizeof(header)) && complete;
    complete = (stream->Write(&extendedHeader, sizeof(extendedHeader)) == sizeof(extendedHeader)) && complete;
    complete = (stream->Write(pixels, size_t(pixelByteCount)) == pixelByteCount) && complete;
    // The file is buffered: a full disk may show only when the buffer goes out, so the close has the last word.
    const bool closed = stream->Close();
    return complete && closed;
}

} // namespace orle
