#include "Sampler/ModuleUnwindTables.h"

#include "Platform/Clock.h"

#include <elfutils/libdwfl.h>

namespace orle
{

namespace
{

// Separate debug files are looked for only on this machine (by build id under /usr/lib/debug): never through a
// debuginfod server, which the standard search would ask when the environment names one.
char* g_debugInfoPath = nullptr;

const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_build_id_find_debuginfo,
    nullptr,
    &g_debugInfoPath,
};

int CountModule(Dwfl_Module*, void**, const char*, Dwarf_Addr, void* arg)
{
    ++*static_cast<size_t*>(arg);
    return DWARF_CB_OK;
}

} // namespace

std::unique_ptr<ModuleUnwindTables> ModuleUnwindTables::Create(uint64_t pid)
{
    Dwfl* session = dwfl_begin(&kCallbacks);
    if(session == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<ModuleUnwindTables> tables(new ModuleUnwindTables(pid, session));
    if(!tables->ReadModuleList() || tables->GetModuleCount() == 0)
    {
        return nullptr;
    }
    return tables;
}

ModuleUnwindTables::ModuleUnwindTables(uint64_t pid, Dwfl* session)
    : m_pid(pid)
    , m_session(session)
{
}

ModuleUnwindTables::~ModuleUnwindTables()
{
    dwfl_end(m_session);
}

Dwfl_Module* ModuleUnwindTables::FindModule(uint64_t address)
{
    Dwfl_Module* module = dwfl_addrmodule(m_session, address);
    if(module == nullptr && MayReread() && ReadModuleList())
    {
        module = dwfl_addrmodule(m_session, address);
    }
    return module;
}

void ModuleUnwindTables::NoteAddress(uint64_t address)
{
    if(dwfl_addrmodule(m_session, address) == nullptr && MayReread())
    {
        // A failed reread keeps the previous list, which is still the best one known.
        static_cast<void>(ReadModuleList());
    }
}

size_t ModuleUnwindTables::GetModuleCount() const
{
    size_t count = 0;
    dwfl_getmodules(m_session, CountModule, &count, 0);
    return count;
}

bool ModuleUnwindTables::ReadModuleList()
{
    m_lastRead = ReadPerformanceCounter();
    // Modules reported again keep their loaded tables; those no longer mapped are dropped by the end of the report.
    dwfl_report_begin(m_session);
    const int error = dwfl_linux_proc_report(m_session, static_cast<pid_t>(m_pid));
    const bool ended = dwfl_report_end(m_session, nullptr, nullptr) == 0;
    return error == 0 && ended;
}

bool ModuleUnwindTables::MayReread() const
{
    return ReadPerformanceCounter() - m_lastRead >= kRereadInterval;
}

} // namespace orle
