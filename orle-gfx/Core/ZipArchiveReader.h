#pragma once

#include "Core/DateTime.h"
#include "Core/File.h"
#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct zlib_filefunc64_def_s;

namespace orle
{

// An open zip archive read through minizip: its central directory, the attributes of its entries and the inflated
// contents of one entry at a time, handed on in chunks. The zip file system, its input streams and the archive
// extractor read archives through it; nothing else of the program sees minizip's reader.
//
// Owns one minizip reader handle (and through it the archive file, opened close-on-exec) and closes it in its
// destructor or Release. Move-only; a moved-from object holds nothing. Used by one thread at a time; the reader has
// a current entry, so even reading calls change it.
class ZipArchiveReader
{
public:
    // The central-directory record of one entry.
    struct Entry
    {
        String name;                      // as stored: '/' between folders, a folder entry ends in '/'
        uint64_t compressedSize = 0;      // as declared (zip64 sizes included)
        uint64_t uncompressedSize = 0;    // as declared (zip64 sizes included); the archive may lie about it
        uint32_t method = 0;              // 0 stored, 8 deflated, anything else unsupported
        uint32_t flags = 0;               // general purpose bits: 0x01 encrypted, 0x20 patch data, 0x40 strong
        std::optional<DateTime> modified; // the stored local time converted to UTC; none when it is not a time

        // Stored or deflated, not encrypted and not patch data: the entries this reader can inflate.
        [[nodiscard]] bool IsSupported() const;
    };

    // How inflating the current entry ended.
    enum class ExtractResult : uint8_t
    {
        Extracted,       // exactly the declared number of bytes, and their checksum matches
        Failed,          // the entry could not be opened, read or inflated, memory ran out, or the sink stopped it
        ContentMismatch, // the contents do not end at the declared size or do not match the declared checksum
    };

    // Inflated bytes are handed on in chunks of at most this many bytes, through one buffer of that size: memory
    // follows the chunk, never the entry.
    static constexpr size_t kExtractChunkSize = size_t(1) << 20;

    // Receives the next chunk of an entry's inflated bytes and the number of compressed bytes read from the archive
    // for the entry so far. minizip reads compressed bytes ahead in blocks of 16 KiB, so the count may run up to
    // that far ahead of what inflating has used, but never past the compressed size in the entry's header. Returns
    // false to stop.
    using ChunkSink = std::function<bool(std::span<const uint8_t> chunk, uint64_t compressedRead)>;

    ZipArchiveReader() = default;
    ZipArchiveReader(ZipArchiveReader&& other) noexcept;
    ZipArchiveReader& operator=(ZipArchiveReader&& other) noexcept;
    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;
    ~ZipArchiveReader();

    // Opens archive and reads its central directory; invalid when the file is missing or is not a readable zip.
    // Logs nothing: callers report in their own words.
    [[nodiscard]] static ZipArchiveReader Open(const File& archive);

    [[nodiscard]] bool IsValid() const { return m_handle != nullptr; }

    // Closes the archive now (the object becomes invalid).
    void Release();

    // Every entry in central-directory order; the entries read before a damaged record when the directory breaks
    // off.
    [[nodiscard]] std::vector<Entry> GetEntries();

    // Makes the first entry (in central-directory order) whose name equals name the current one and returns it.
    // Letter case of ASCII letters is ignored, every other byte must match; the whole name must match.
    [[nodiscard]] std::optional<Entry> Locate(std::string_view name);

    // Inflates the current entry (the one Locate returned, whose declared size is declaredSize) chunk by chunk into
    // sink. Never produces more than declaredSize bytes: inflating stops there, and more data behind it is a
    // mismatch. The declared size is a claim of the archive, used only as that limit: no memory is reserved from it.
    // The sink sees the bytes before their checksum is known, so its receiver keeps them only when the result is
    // Extracted. When the sink returns false, inflating ends and the result is Failed; the sink knows why.
    [[nodiscard]] ExtractResult ExtractCurrent(uint64_t declaredSize, const ChunkSink& sink);

    // The same into one block that grows as inflated bytes arrive; bytes is empty unless the result is Extracted.
    [[nodiscard]] ExtractResult ExtractCurrent(uint64_t declaredSize, std::vector<uint8_t>& bytes);

    // The file functions of minizip with files opened close-on-exec, so that programs the viewer starts do not
    // inherit archives; the zip writer uses them too.
    static void FillFileFunctions(zlib_filefunc64_def_s& functions);

private:
    explicit ZipArchiveReader(void* handle)
        : m_handle(handle)
    {
    }

    // The record of the current entry.
    [[nodiscard]] std::optional<Entry> ReadCurrentEntry();

    void* m_handle = nullptr; // minizip's unzFile
};

} // namespace orle
