#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orle::bench
{

// A folder of its own under /tmp for one benchmark's files, removed with everything in it at the end. The path is
// empty when the folder could not be made.
class ScratchFolder
{
public:
    // prefix names the benchmark in the folder's name ("/tmp/<prefix>-XXXXXX").
    explicit ScratchFolder(std::string_view prefix)
    {
        std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
        if(mkdtemp(pattern.data()) != nullptr)
        {
            m_root = pattern + "/";
        }
    }
    ~ScratchFolder()
    {
        if(!m_root.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, ending in '/'.
    [[nodiscard]] const std::string& GetPath() const { return m_root; }

private:
    std::string m_root;
};

} // namespace orle::bench
