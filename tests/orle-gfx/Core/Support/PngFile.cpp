#include "Support/PngFile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orle::image_test
{

namespace
{

// A stored deflate block holds at most this many bytes (its length field has 16 bits).
constexpr size_t kMaxStoredBlock = 65535;

void AppendBigEndian32(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(uint8_t(value >> 24));
    bytes.push_back(uint8_t(value >> 16));
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

void AppendLittleEndian16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

// The CRC-32 of ISO 3309 that PNG chunks end with (reflected polynomial 0xEDB88320, all bits inverted at both ends).
uint32_t Crc32(std::span<const uint8_t> bytes)
{
    static const std::array<uint32_t, 256> kTable = []
    {
        std::array<uint32_t, 256> table{};
        for(uint32_t index = 0; index < table.size(); ++index)
        {
            uint32_t value = index;
            for(int bit = 0; bit < 8; ++bit)
            {
                value = (value & 1u) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            }
            table[index] = value;
        }
        return table;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for(const uint8_t byte : bytes)
    {
        crc = kTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// The checksum that ends a zlib stream, over the uncompressed bytes.
uint32_t Adler32(std::span<const uint8_t> bytes)
{
    constexpr uint32_t kModulus = 65521;
    uint32_t low = 1;
    uint32_t high = 0;
    for(const uint8_t byte : bytes)
    {
        low = (low + byte) % kModulus;
        high = (high + low) % kModulus;
    }
    return (high << 16) | low;
}

// Length, type, data, and the CRC over type and data.
void AppendChunk(std::vector<uint8_t>& file, const char (&type)[5], std::span<const uint8_t> data)
{
    AppendBigEndian32(file, uint32_t(data.size()));
    const size_t typeStart = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    AppendBigEndian32(file, Crc32(std::span<const uint8_t>(file).subspan(typeStart)));
}

// A zlib stream (no preset dictionary, 32 KiB window) of stored deflate blocks.
std::vector<uint8_t> StoreInZlib(std::span<const uint8_t> raw)
{
    std::vector<uint8_t> stream = {0x78, 0x01};
    size_t offset = 0;
    do
    {
        const size_t length = std::min(kMaxStoredBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        // BFINAL in bit 0, BTYPE 00 (stored) in bits 1-2; the rest of the byte pads to the byte boundary.
        stream.push_back(last ? 1 : 0);
        AppendLittleEndian16(stream, uint16_t(length));
        AppendLittleEndian16(stream, uint16_t(~length));
        stream.insert(stream.end(), raw.begin() + ptrdiff_t(offset), raw.begin() + ptrdiff_t(offset + length));
        offset += length;
    } while(offset < raw.size());
    AppendBigEndian32(stream, Adler32(raw));
    return stream;
}

} // namespace

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba)
{
    const size_t rowBytes = size_t(width) * 4;
    if(width == 0 || height == 0 || rgba.size() != rowBytes * height)
    {
        return {};
    }
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(std::begin(kSignature), std::end(kSignature));

    std::vector<uint8_t> header;
    AppendBigEndian32(header, width);
    AppendBigEndian32(header, height);
    // 8 bits per sample, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    AppendChunk(file, "IHDR", header);

    // Every row starts with its filter type; 0 leaves the bytes as they are.
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * height);
    for(uint32_t row = 0; row < height; ++row)
    {
        raw.push_back(0);
        const auto rowData = rgba.subspan(row * rowBytes, rowBytes);
        raw.insert(raw.end(), rowData.begin(), rowData.end());
    }
    AppendChunk(file, "IDAT", StoreInZlib(raw));
    AppendChunk(file, "IEND", {});
    return file;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba)
{
    const std::vector<uint8_t> bytes = EncodePng(width, height, rgba);
    if(bytes.empty())
    {
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

bool SaveTestImage(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba)
{
    const char* folder = std::getenv("ORLE_TEST_IMAGE_DIR");
    if(folder == nullptr || *folder == '\0')
    {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path path = std::filesystem::path(folder) / (std::string(name) + ".png");
    return WritePng(path.string(), width, height, rgba);
}

} // namespace orle::image_test
