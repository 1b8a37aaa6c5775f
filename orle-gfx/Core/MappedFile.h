#pragma once

#include "Core/File.h"
#include "Core/String.h"

#include <cstdint>
#include <memory>

namespace orle
{

// One file mapped into memory for reading and writing, in which the session store and its string pool keep their
// data and from which data readers read.
//
//   file:    [0 ............................................. size)   grown (never shrunk) to the mapped size
//   memory:  GetData() ---------------------------------------^        MAP_SHARED: writes reach the file
//
// Owns the mapping (released when the object goes) and the path text; the file descriptor is closed as soon as the
// mapping exists, because a long session holds thousands of mappings and descriptors are a scarce resource. Created
// only by Open and held through shared ownership (callers turn the unique result into a std::shared_ptr): to grow a
// file, its owner opens a second, larger mapping of the same path and puts it in place of the old one, and whoever
// still holds the old one (a data reader taken earlier) keeps reading valid memory until it lets go. Both mappings
// see the same bytes.
//
// Open may be called from any thread; the bytes are not synchronised (the store's single writer and its readers
// agree on what is written where). Several mappings of one file may coexist, within the process or across
// processes.
class MappedFile
{
public:
    // Makes sure the folder of path exists, opens the file or creates it (mode 0600), grows it to size bytes when
    // it is shorter (the new bytes read as zero) and maps size bytes of it. A size of 0 maps the whole existing file
    // and fails for an empty one. The disk space for the growth is reserved before the mapping is made, so a full
    // disk fails here instead of raising SIGBUS on a later write. A relative path is resolved against the working
    // folder. Empty on failure, logged at ERRR in the form "orle::MappedFile::Open: ..."; a failed growth leaves the
    // file at its old size.
    [[nodiscard]] static std::unique_ptr<MappedFile> Open(const File& path, uint64_t size);

    // As Open, but maps reservedSize bytes of address space (at least size) of which only the file's size is backed,
    // so that the owner can later grow the file in place with GrowFile instead of making a new mapping for every
    // step: replacing a mapping costs an unmap, whose TLB shootdown reaches every core the process ran on. Bytes at
    // or past the file's size must not be touched (SIGBUS) until GrowFile has covered them; GetSize tells the
    // reserved size.
    [[nodiscard]] static std::unique_ptr<MappedFile> OpenReserved(const File& path, uint64_t size,
                                                                  uint64_t reservedSize);

    // Grows the file to newSize bytes (at most GetSize()), reserving the disk space as Open does; the mapping stays
    // where it is and the new bytes become usable through it. A file already that long is left alone. False, logged
    // at ERRR in the form "orle::MappedFile::GrowFile: ...", when the file cannot be opened or grown (it then keeps
    // its old size).
    [[nodiscard]] bool GrowFile(uint64_t newSize) const;

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The first mapped byte; valid for the object's whole life.
    [[nodiscard]] uint8_t* GetData() const { return m_mapping.GetData(); }

    // The number of mapped bytes.
    [[nodiscard]] uint64_t GetSize() const { return m_mapping.GetSize(); }

    // The path exactly as passed to Open.
    [[nodiscard]] const String& GetPath() const { return m_path; }

private:
    // Faults the pages of [begin, end) in, writable, ahead of the writer.
    void PrefaultForWriting(uint64_t begin, uint64_t end) const;
    // Owns one shared read/write mapping and unmaps it. Move-only; a moved-from object holds nothing.
    class Mapping
    {
    public:
        Mapping() = default;
        Mapping(Mapping&& other) noexcept;
        Mapping& operator=(Mapping&& other) noexcept;
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        ~Mapping();

        // Maps size bytes of the open descriptor from offset 0, shared, for reading and writing; invalid on failure
        // with errno telling why. The descriptor may be closed afterwards.
        [[nodiscard]] static Mapping MapShared(int descriptor, uint64_t size);

        [[nodiscard]] bool IsValid() const { return m_data != nullptr; }
        [[nodiscard]] uint8_t* GetData() const { return m_data; }
        [[nodiscard]] uint64_t GetSize() const { return m_size; }

        // Unmaps now (the object becomes invalid).
        void Release();

    private:
        uint8_t* m_data = nullptr;
        uint64_t m_size = 0;
    };

    MappedFile(Mapping mapping, String path);

    [[nodiscard]] static std::unique_ptr<MappedFile> OpenMapping(const char* functionName, const File& path,
                                                                 uint64_t size, uint64_t mappedSize);

    Mapping m_mapping;
    String m_path;
};

} // namespace orle
