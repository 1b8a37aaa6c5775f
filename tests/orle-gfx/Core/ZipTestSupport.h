#pragma once

#include <minizip/zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace orle::zip_test
{

// Bytes that deflate hardly at all, so that sizes on disk follow the sizes written.
inline std::string MakeNoise(size_t size, uint32_t seed = 12345)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for(char& byte : bytes)
    {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// The CRC-32 that zip archives record for an entry's bytes.
inline uint32_t Crc32(std::string_view bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for(const char byte : bytes)
    {
        crc ^= uint8_t(byte);
        for(int bit = 0; bit < 8; ++bit)
        {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// CRC-32, the checksum of zip entries, of count zero bytes, in time logarithmic in count: the register's step over
// one zero bit is a linear map of 32 bits (a 32 x 32 matrix over GF(2), one column per bit), and count bytes apply
// it 8 * count times, done by repeated squaring.
inline uint32_t Crc32OfZeros(uint64_t count)
{
    using Matrix = std::array<uint32_t, 32>;
    const auto times = [](const Matrix& matrix, uint32_t vector)
    {
        uint32_t product = 0;
        for(size_t column = 0; vector != 0; ++column, vector >>= 1)
        {
            product ^= (vector & 1u) != 0 ? matrix[column] : 0u;
        }
        return product;
    };
    const auto square = [&times](const Matrix& matrix)
    {
        Matrix squared{};
        for(size_t column = 0; column < 32; ++column)
        {
            squared[column] = times(matrix, matrix[column]);
        }
        return squared;
    };
    // One zero bit shifts the reflected register right and adds the polynomial when a one falls out.
    Matrix step{};
    step[0] = 0xEDB88320u;
    for(size_t column = 1; column < 32; ++column)
    {
        step[column] = 1u << (column - 1);
    }
    step = square(square(square(step))); // one zero byte
    uint32_t crc = 0xFFFFFFFFu;
    for(uint64_t remaining = count; remaining != 0; remaining >>= 1)
    {
        if((remaining & 1u) != 0)
        {
            crc = times(step, crc);
        }
        step = square(step);
    }
    return ~crc;
}

// Bits in the order deflate packs them: from the least significant bit of each byte up.
class DeflateBitWriter
{
public:
    // A header field: its count low bits, least significant first.
    void Field(uint32_t value, int count)
    {
        for(int bit = 0; bit < count; ++bit)
        {
            Bit((value >> bit) & 1u);
        }
    }

    // A Huffman code: most significant bit first.
    void Code(uint32_t code, int length)
    {
        for(int bit = length - 1; bit >= 0; --bit)
        {
            Bit((code >> bit) & 1u);
        }
    }

    void ZeroBits(uint64_t count)
    {
        for(; count > 0 && m_usedBits != 0; --count)
        {
            Bit(0);
        }
        m_bytes.append(size_t(count / 8), '\0');
        for(count %= 8; count > 0; --count)
        {
            Bit(0);
        }
    }

    [[nodiscard]] std::string Take() { return std::move(m_bytes); }

private:
    void Bit(uint32_t bit)
    {
        if(m_usedBits == 0)
        {
            m_bytes.push_back('\0');
        }
        m_bytes.back() = char(uint8_t(m_bytes.back()) | (bit << m_usedBits));
        m_usedBits = (m_usedBits + 1) % 8;
    }

    std::string m_bytes;
    int m_usedBits = 0; // of the last byte
};

// A raw deflate stream that inflates to count zero bytes (count >= 1), at about 1032 to 1, written directly, so
// that a stream for gigabytes takes milliseconds instead of deflating every byte. One block with its own codes:
//
//   header            BFINAL 1, BTYPE 2 (dynamic codes), HLIT 29 (286 length codes), HDIST 0 (1 distance code),
//                     HCLEN 14 (18 code length code lengths, in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1)
//   code length code  symbol 18 (a run of 11-138 zeros, 7 extra bits) '0', length 1 '10', length 2 '11'
//   code lengths      literal 0: 2, 1-255: 0, end of block 256: 2, 257-284: 0, 285 (length 258): 1; distance 1: 1
//   codes             length 258 '0', literal 0 '10', end of block '11'; distance 1 '0'
//   data              '10' for the first zero, '0' '0' for each 258 zeros that copy the ones before,
//                     '10' for each zero left over, then '11'
//
// The copies are all zero bits, so the stream is mostly zero bytes.
inline std::string DeflateZeros(uint64_t count)
{
    DeflateBitWriter out;
    out.Field(1, 1);
    out.Field(2, 2);
    out.Field(286 - 257, 5);
    out.Field(1 - 1, 5);
    out.Field(18 - 4, 4);
    constexpr std::array<uint32_t, 18> kCodeLengthCodeLengths = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for(const uint32_t length : kCodeLengthCodeLengths)
    {
        out.Field(length, 3);
    }
    const auto length = [&out](uint32_t value)
    {
        out.Code(value == 1 ? 0b10u : 0b11u, 2);
    };
    const auto zeroLengths = [&out](uint32_t run)
    {
        out.Code(0b0u, 1);
        out.Field(run - 11, 7);
    };
    length(2);
    zeroLengths(138);
    zeroLengths(117);
    length(2);
    zeroLengths(28);
    length(1);
    length(1);

    out.Code(0b10u, 2);
    out.ZeroBits((count - 1) / 258 * 2);
    for(uint64_t rest = (count - 1) % 258; rest > 0; --rest)
    {
        out.Code(0b10u, 2);
    }
    out.Code(0b11u, 2);
    return out.Take();
}

// Adds an entry of count zero bytes (count >= 1) to archive, which is created when missing, through minizip's zip
// writer: the deflated stream of DeflateZeros is streamed in as raw data with its size and checksum, so that no
// gigabytes are ever deflated or held in memory. paddingBytes zero bytes follow the stream inside the entry's
// compressed data, where no reader looks once the stream has ended: they make the declared compressed size as
// large as an archive that wants to pass a check of its declared ratio makes it.
inline bool AddZerosEntry(const std::string& archive, const std::string& name, uint64_t count,
                          uint64_t paddingBytes = 0)
{
    zipFile zip =
        zipOpen64(archive.c_str(), std::filesystem::exists(archive) ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if(zip == nullptr)
    {
        return false;
    }
    zip_fileinfo info{};
    info.tmz_date = tm_zip{0, 0, 12, 1, 0, 2024};
    const std::string deflated = DeflateZeros(count);
    const int zip64 = count >= 0xFFFFFFFFu ? 1 : 0;
    bool ok =
        zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, zip64) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, deflated.data(), unsigned(deflated.size())) == ZIP_OK;
    const std::string padding(size_t(1) << 20, '\0');
    for(uint64_t left = paddingBytes; ok && left > 0;)
    {
        const size_t step = size_t(std::min<uint64_t>(left, padding.size()));
        ok = zipWriteInFileInZip(zip, padding.data(), unsigned(step)) == ZIP_OK;
        left -= step;
    }
    ok = ok && zipCloseFileInZipRaw64(zip, count, Crc32OfZeros(count)) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace orle::zip_test
