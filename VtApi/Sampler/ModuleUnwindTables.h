#pragma once

#include <cstdint>
#include <memory>

struct Dwfl;
struct Dwfl_Module;

namespace orle
{

// The modules (executable, shared objects, vDSO) mapped into a sampled process, as an elfutils session: their
// symbol tables and their call frame information (.eh_frame and .debug_frame) are read from the module files on
// first use and kept, so a walk never reads unwind data from the target. The list comes from /proc/<pid>/maps and is
// read again when an address turns up that no known module holds (a library loaded after the sampler was made), at
// most once per 100 ms so that code outside every module (generated code) does not make every walk reread the maps.
//
// Owns the elfutils session. The stack sampler attaches its thread callbacks to the session and the symbol reader
// resolves through it; both are used under the process-wide sampling lock, by one thread at a time.
class ModuleUnwindTables
{
public:
    // None when the process's maps cannot be read or list no module.
    [[nodiscard]] static std::unique_ptr<ModuleUnwindTables> Create(uint64_t pid);
    ~ModuleUnwindTables();

    ModuleUnwindTables(const ModuleUnwindTables&) = delete;
    ModuleUnwindTables& operator=(const ModuleUnwindTables&) = delete;

    // The elfutils session (owned by this object).
    [[nodiscard]] Dwfl* GetSession() const { return m_session; }

    // The module whose mapping holds the address, rereading the module list first when none does and the last
    // reading is old enough. Null when no module holds it.
    [[nodiscard]] Dwfl_Module* FindModule(uint64_t address);

    // Whether a known module holds the address, without rereading the list; rereads it (rate-limited) when not, so
    // that the next walk knows the module.
    void NoteAddress(uint64_t address);

    [[nodiscard]] size_t GetModuleCount() const;
    [[nodiscard]] uint64_t GetProcessId() const { return m_pid; }

private:
    // Rereads are at least this far apart, in nanoseconds.
    static constexpr int64_t kRereadInterval = 100'000'000;

    ModuleUnwindTables(uint64_t pid, Dwfl* session);

    [[nodiscard]] bool ReadModuleList();
    [[nodiscard]] bool MayReread() const;

    uint64_t m_pid;
    Dwfl* m_session;
    int64_t m_lastRead = 0;
};

} // namespace orle
