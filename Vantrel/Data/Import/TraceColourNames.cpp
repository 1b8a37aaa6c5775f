#include "Data/Import/TraceColourNames.h"

#include <string>
#include <unordered_map>

namespace orle
{

namespace
{

struct NamedColour
{
    const char* name;
    int32_t colour;
};

// The names Chrome's trace viewer reserves, with their colours as 0x00BBGGRR. "cq_build_attempt_runnig" is spelled
// as the trace viewer spells it, since files carry that spelling.
constexpr NamedColour kNamedColours[] = {
    {"thread_state_uninterruptible", 0x008F7DB6},
    {"thread_state_iowait", 0x00008CFF},
    {"thread_state_running", 0x0094C87E},
    {"thread_state_runnable", 0x00D2A085},
    {"thread_state_sleeping", 0x00F0F0F0},
    {"thread_state_unknown", 0x007D9BC7},
    {"background_memory_dump", 0x00B4B400},
    {"light_memory_dump", 0x00B40000},
    {"detailed_memory_dump", 0x00B400B4},
    {"vsync_highlight_color", 0x00FF0000},
    {"generic_work", 0x007D7D7D},
    {"good", 0x00007D00},
    {"bad", 0x00007DB4},
    {"terrible", 0x000000B4},
    {"black", 0x00000000},
    {"grey", 0x00DDDDDD},
    {"white", 0x00FFFFFF},
    {"yellow", 0x0000FFFF},
    {"olive", 0x00006464},
    {"rail_response", 0x00FD8743},
    {"rail_animation", 0x003F4AF4},
    {"rail_idle", 0x00008EEE},
    {"rail_load", 0x0061A80D},
    {"startup", 0x0000E6E6},
    {"heap_dump_stack_frame", 0x00808080},
    {"heap_dump_object_type", 0x00FF0000},
    {"heap_dump_child_node_arrow", 0x000066CC},
    {"cq_build_running", 0x0077FFFF},
    {"cq_build_passed", 0x0066EE99},
    {"cq_build_failed", 0x008888EE},
    {"cq_build_abandoned", 0x00BBBBBB},
    {"cq_build_attempt_runnig", 0x004BDEDE},
    {"cq_build_attempt_passed", 0x0023DA67},
    {"cq_build_attempt_failed", 0x005151C5},
};

const std::unordered_map<std::string_view, int32_t>& GetTable()
{
    // A function-local static is built once, and a concurrent first caller waits for it.
    static const std::unordered_map<std::string_view, int32_t> table = []
    {
        std::unordered_map<std::string_view, int32_t> built;
        for(const NamedColour& entry : kNamedColours)
        {
            built.emplace(entry.name, entry.colour);
        }
        return built;
    }();
    return table;
}

} // namespace

int32_t TraceColourNames::Lookup(std::string_view name)
{
    const auto& table = GetTable();
    const auto found = table.find(name);
    return found == table.end() ? 0 : found->second;
}

} // namespace orle
