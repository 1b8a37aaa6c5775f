#pragma once

#include "Core/File.h"
#include "Core/InputStream.h"
#include "Core/InputStreamMemory.h"
#include "Core/ZipArchiveReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace orle
{

// An input stream over one entry of a zip archive. The entry is inflated whole into memory when the stream is
// opened, so every read, seek and size is that of a memory stream (all-or-nothing reads, seeks up to the size).
//
// Owns the archive reader, kept open for the stream's life (it holds the archive file open), and the inflated
// block, read through an owned memory view. Used by one thread at a time, like every stream. It exists for the zip
// file system (FileSystemZip::OpenInputStream and CopyToFile).
//
// Archives are outside input: an entry whose declared size exceeds kMaxEntrySize (or the caller's smaller limit) is
// refused before anything is inflated, and inflating never produces more than the declared size.
class InputStreamZip : public InputStream
{
public:
    // The largest entry that is ever inflated. Session files are far smaller; an entry that claims more is a
    // damaged or hostile archive (a zip bomb), not a session.
    static constexpr uint64_t kMaxEntrySize = uint64_t(4) << 30;

    // Opens archive, finds the entry (ASCII letter case ignored, whole name) and inflates it. Empty on failure,
    // logged at ERRR: the archive cannot be opened, the entry is absent, unsupported (compression method,
    // encryption, patch data), larger than min(sizeLimit, kMaxEntrySize), cannot be inflated, or its contents do not
    // match its declared size and checksum. An entry name that leads outside the archive's root is refused too.
    [[nodiscard]] static std::unique_ptr<InputStream> Open(const File& archive, std::string_view entry,
                                                           uint64_t sizeLimit = kMaxEntrySize);

    using InputStream::Read;

    [[nodiscard]] size_t Read(void* destination, size_t count) override { return m_view.Read(destination, count); }
    [[nodiscard]] bool Seek(uint64_t position) override { return m_view.Seek(position); }
    [[nodiscard]] uint64_t GetPosition() const override { return m_view.GetPosition(); }
    [[nodiscard]] uint64_t GetSize() const override { return m_view.GetSize(); }

private:
    InputStreamZip(ZipArchiveReader reader, std::vector<uint8_t> block);

    ZipArchiveReader m_reader;
    InputStreamMemory m_view; // owns the inflated block
};

} // namespace orle
