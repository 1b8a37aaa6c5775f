#include "Core/ZipArchiveReader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

namespace orle
{

namespace
{

constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflated = Z_DEFLATED;
constexpr uint32_t kUnsupportedFlags = 0x01 | 0x20 | 0x40;

voidpf ZCALLBACK OpenCloseOnExec(voidpf /*opaque*/, const void* fileName, int mode)
{
    const char* openMode = nullptr;
    if((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    {
        openMode = "rbe";
    }
    else if((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0)
    {
        openMode = "r+be";
    }
    else if((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0)
    {
        openMode = "wbe";
    }
    if(fileName == nullptr || openMode == nullptr)
    {
        return nullptr;
    }
    return std::fopen(static_cast<const char*>(fileName), openMode);
}

[[nodiscard]] char ToAsciiLower(char character)
{
    return character >= 'A' && character <= 'Z' ? char(character - 'A' + 'a') : character;
}

[[nodiscard]] bool EqualIgnoringAsciiCase(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                     [](char a, char b) { return ToAsciiLower(a) == ToAsciiLower(b); });
}

// Zip times are local calendar times without a zone, as every zip tool writes them; they are read back as local
// time and converted to UTC.
[[nodiscard]] std::optional<DateTime> ToUtc(const tm_unz& stored)
{
    std::tm local{};
    local.tm_year = int(stored.tm_year) - 1900;
    local.tm_mon = int(stored.tm_mon);
    local.tm_mday = int(stored.tm_mday);
    local.tm_hour = int(stored.tm_hour);
    local.tm_min = int(stored.tm_min);
    local.tm_sec = int(stored.tm_sec);
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    DateTime utc;
    if(seconds == std::time_t(-1) || !DateTime::FromSecondsSinceEpoch(int64_t(seconds), 0, utc))
    {
        return std::nullopt;
    }
    return utc;
}

// A size field of all ones means that the real size is in the zip64 extra field (header 0x0001, which holds the
// uncompressed and then the compressed size, each only when its field is all ones). The minizip of 64-bit Linux
// never reads it, because it compares the field with an all-ones unsigned long of 64 bits, and would report
// 4 GiB - 1 for an entry that claims far more; the sizes are therefore taken from the extra field here.
void ApplyZip64Sizes(const std::vector<uint8_t>& extra, uint64_t& uncompressedSize, uint64_t& compressedSize)
{
    constexpr uint64_t kEscape = 0xFFFFFFFFu;
    if(uncompressedSize != kEscape && compressedSize != kEscape)
    {
        return;
    }
    const auto read = [&extra](size_t offset, size_t count)
    {
        uint64_t value = 0;
        for(size_t index = count; index > 0; --index)
        {
            value = (value << 8) | extra[offset + index - 1];
        }
        return value;
    };
    for(size_t offset = 0; offset + 4 <= extra.size();)
    {
        const uint64_t header = read(offset, 2);
        const size_t length = size_t(read(offset + 2, 2));
        const size_t data = offset + 4;
        if(data + length > extra.size())
        {
            return;
        }
        if(header == 0x0001)
        {
            size_t field = data;
            for(uint64_t* size : {&uncompressedSize, &compressedSize})
            {
                if(*size == kEscape && field + 8 <= data + length)
                {
                    *size = read(field, 8);
                    field += 8;
                }
            }
            return;
        }
        offset = data + length;
    }
}

} // namespace

bool ZipArchiveReader::Entry::IsSupported() const
{
    return (method == kMethodStored || method == kMethodDeflated) && (flags & kUnsupportedFlags) == 0;
}

ZipArchiveReader::ZipArchiveReader(ZipArchiveReader&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

ZipArchiveReader& ZipArchiveReader::operator=(ZipArchiveReader&& other) noexcept
{
    if(this != &other)
    {
        Release();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

ZipArchiveReader::~ZipArchiveReader()
{
    Release();
}

ZipArchiveReader ZipArchiveReader::Open(const File& archive)
{
    if(archive.GetPath().empty() || archive.IsDirectoryPath())
    {
        return ZipArchiveReader();
    }
    zlib_filefunc64_def functions;
    FillFileFunctions(functions);
    return ZipArchiveReader(unzOpen2_64(archive.GetPath().c_str(), &functions));
}

void ZipArchiveReader::Release()
{
    if(m_handle != nullptr)
    {
        unzClose(m_handle);
        m_handle = nullptr;
    }
}

std::vector<ZipArchiveReader::Entry> ZipArchiveReader::GetEntries()
{
    std::vector<Entry> entries;
    if(m_handle == nullptr)
    {
        return entries;
    }
    for(int status = unzGoToFirstFile(m_handle); status == UNZ_OK; status = unzGoToNextFile(m_handle))
    {
        std::optional<Entry> entry = ReadCurrentEntry();
        if(!entry.has_value())
        {
            break;
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<ZipArchiveReader::Entry> ZipArchiveReader::Locate(std::string_view name)
{
    if(m_handle == nullptr)
    {
        return std::nullopt;
    }
    for(int status = unzGoToFirstFile(m_handle); status == UNZ_OK; status = unzGoToNextFile(m_handle))
    {
        std::optional<Entry> entry = ReadCurrentEntry();
        if(!entry.has_value())
        {
            return std::nullopt;
        }
        if(EqualIgnoringAsciiCase(entry->name, name))
        {
            return entry;
        }
    }
    return std::nullopt;
}

ZipArchiveReader::ExtractResult ZipArchiveReader::ExtractCurrent(uint64_t declaredSize, const ChunkSink& sink)
{
    if(m_handle == nullptr || unzOpenCurrentFile(m_handle) != UNZ_OK)
    {
        return ExtractResult::Failed;
    }
    // minizip counts the position of the compressed stream in the archive file, advanced by every block it reads.
    const uint64_t compressedStart = unzGetCurrentFileZStreamPos64(m_handle);
    // An entry that claims to be small gets a small buffer; a claim to be large gets no more than one chunk.
    std::vector<uint8_t> buffer(size_t(std::clamp<uint64_t>(declaredSize, 1, kExtractChunkSize)));

    uint64_t delivered = 0;
    int lastRead = 0;
    while(delivered < declaredSize)
    {
        const uint64_t step = std::min<uint64_t>(declaredSize - delivered, buffer.size());
        lastRead = unzReadCurrentFile(m_handle, buffer.data(), unsigned(step));
        if(lastRead <= 0)
        {
            break;
        }
        delivered += uint64_t(lastRead);
        const uint64_t compressedRead = unzGetCurrentFileZStreamPos64(m_handle) - compressedStart;
        if(!sink(std::span<const uint8_t>(buffer.data(), size_t(lastRead)), compressedRead))
        {
            unzCloseCurrentFile(m_handle);
            return ExtractResult::Failed;
        }
    }
    if(lastRead < 0)
    {
        unzCloseCurrentFile(m_handle);
        return ExtractResult::Failed;
    }
    // Whatever the declared size promised, not a byte more is inflated: one byte of room is offered after it, and
    // receiving it means the contents run on.
    const bool runsOn = delivered == declaredSize && unzReadCurrentFile(m_handle, buffer.data(), 1) != 0;
    // Closing checks the checksum once the whole declared size was read.
    const int closed = unzCloseCurrentFile(m_handle);
    if(delivered != declaredSize || runsOn || closed == UNZ_CRCERROR)
    {
        return ExtractResult::ContentMismatch;
    }
    return closed == UNZ_OK ? ExtractResult::Extracted : ExtractResult::Failed;
}

ZipArchiveReader::ExtractResult ZipArchiveReader::ExtractCurrent(uint64_t declaredSize, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const auto append = [&bytes](std::span<const uint8_t> chunk, uint64_t /*compressedRead*/)
    {
        try
        {
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        catch(const std::exception&)
        {
            // std::bad_alloc, or std::length_error beyond what a vector can hold.
            return false;
        }
        return true;
    };
    const ExtractResult result = ExtractCurrent(declaredSize, append);
    if(result != ExtractResult::Extracted)
    {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

void ZipArchiveReader::FillFileFunctions(zlib_filefunc64_def_s& functions)
{
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenCloseOnExec;
}

std::optional<ZipArchiveReader::Entry> ZipArchiveReader::ReadCurrentEntry()
{
    unz_file_info64 info{};
    if(unzGetCurrentFileInfo64(m_handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    {
        return std::nullopt;
    }
    Entry entry;
    std::vector<uint8_t> extra(info.size_file_extra);
    entry.name.resize(info.size_filename);
    if((info.size_filename > 0 || !extra.empty()) &&
       unzGetCurrentFileInfo64(m_handle, &info, entry.name.data(), uLong(entry.name.size()), extra.data(),
                               uLong(extra.size()), nullptr, 0) != UNZ_OK)
    {
        return std::nullopt;
    }
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    ApplyZip64Sizes(extra, entry.uncompressedSize, entry.compressedSize);
    entry.method = uint32_t(info.compression_method);
    entry.flags = uint32_t(info.flag);
    entry.modified = ToUtc(info.tmu_date);
    return entry;
}

} // namespace orle
