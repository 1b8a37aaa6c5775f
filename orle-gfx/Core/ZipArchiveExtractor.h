#pragma once

#include "Core/File.h"
#include "Core/ZipArchiveReader.h"

#include <cstdint>
#include <string_view>

namespace orle
{

// Unpacks entries of one zip archive into files. Each entry is inflated chunk by chunk straight into its destination
// (ZipArchiveReader::kExtractChunkSize bytes at a time), so no entry is ever held whole in memory, whatever it
// claims or turns out to be. Archives are outside input, and a small one can inflate to fill any disk (a zip bomb),
// so two limits stop it before that happens:
//  - a budget: all entries unpacked through one extractor together may not write more than budgetBytes;
//  - a ratio cap: once more than kRatioFreeBytes of an entry were inflated, its inflated bytes may not exceed
//    kMaxInflationRatio times the compressed bytes read for it so far.
// Both are checked before each chunk is written, so a refused entry never wrote more than they allow. Declared sizes
// are claims of the archive: a claim beyond a limit is refused before anything is written, but what the limits cap
// is the bytes really inflated. An entry that is refused or fails leaves no file behind.
//
// Owns the archive reader (and through it the open archive file) and the count of bytes written. Used by one thread
// at a time: the saved-session importer's thread.
class ZipArchiveExtractor
{
public:
    // The first bytes of an entry that the ratio cap leaves alone: a small session file (a header and a few records,
    // zeros up to the file's first size) deflates far better than real contents do.
    static constexpr uint64_t kRatioFreeBytes = uint64_t(1) << 20;

    // Inflated bytes per compressed byte read. Session records deflate well, but nowhere near this far; runs of
    // zeros, what zip bombs are made of, deflate about a thousand to one.
    static constexpr uint64_t kMaxInflationRatio = 200;

    // How unpacking one entry ended.
    enum class Result : uint8_t
    {
        Extracted, // the destination holds the entry, byte for byte
        Failed,    // this entry could not be read or written; other entries may still be unpacked
        Refused,   // a limit was reached: the archive is not to be unpacked any further
    };

    // An extractor over archive that may write budgetBytes in all. Invalid when the archive cannot be opened (the
    // file is missing or not a readable zip); logs nothing then, callers report in their own words.
    [[nodiscard]] static ZipArchiveExtractor Open(const File& archive, uint64_t budgetBytes);

    [[nodiscard]] bool IsValid() const { return m_reader.IsValid(); }

    // Inflates the entry named entry (found like ZipArchiveReader::Locate: ASCII letter case ignored, whole name)
    // into destination, creating its folders and replacing an existing file. Every outcome but Extracted is logged at
    // ERRR and removes the destination file again. The destination messages are those of FileSystem::CopyToFile.
    [[nodiscard]] Result ExtractToFile(std::string_view entry, const File& destination);

    // The bytes of the files unpacked so far; those of removed files do not count.
    [[nodiscard]] uint64_t GetBytesWritten() const { return m_bytesWritten; }

    [[nodiscard]] uint64_t GetBudgetBytes() const { return m_budgetBytes; }

private:
    ZipArchiveExtractor(ZipArchiveReader reader, File archive, uint64_t budgetBytes);

    // Refuses, before anything is written, an entry whose declared sizes already break a limit.
    [[nodiscard]] bool IsWithinLimitsAsDeclared(const ZipArchiveReader::Entry& entry) const;

    ZipArchiveReader m_reader;
    File m_archive;
    uint64_t m_budgetBytes = 0;
    uint64_t m_bytesWritten = 0;
};

} // namespace orle
