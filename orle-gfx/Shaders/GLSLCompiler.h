#pragma once

#include "Core/ReadWriteLock.h"
#include "Core/String.h"
#include "Core/Version.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// glslang's record of built-in limits (a global type of its public headers); declared here so that users of the
// compiler do not read glslang's headers.
struct TBuiltInResource;

namespace orle
{

class Logger;

// Turns the GLSL text of one shader module into SPIR-V words for Vulkan, with glslang as front end and SPIR-V
// generator. Before compiling it expands "#import <library>" lines from a registry of named GLSL libraries.
//
// Owns the library registry and its lock; points to the logger, which outlives it. The shader manager creates one
// at start-up with the Vulkan API version of the engine and the SPIR-V version it chose for the device, and calls
// Compile whenever a module with GLSL source is loaded or reloaded. Compile keeps no state between calls (each call
// has its own glslang shader and program), so any number of threads may compile at once; the registry is read under
// a shared hold of its lock and written under the exclusive hold.
class GLSLCompiler
{
public:
    // The outcome of one compilation. Empty words mean it failed; the logs are set only for glslang's own failures
    // (warnings of a successful compile are not kept).
    struct Result
    {
        std::vector<uint32_t> words;
        // glslang's information log of a failed parse, without leading and trailing white space.
        String compileLog;
        // glslang's information log of a failed link, trimmed the same way.
        String linkLog;
    };

    // Imports nest at most this deep: a library imported by the module is at depth 1, one it imports at depth 2.
    // The limit is what stops a library that imports itself, directly or through others.
    static constexpr uint32_t kMaxImportDepth = 16;

    // Only the major and minor numbers of the two versions are used: the Vulkan API the code is compiled for and
    // the SPIR-V version to produce. All messages go to `logger`.
    GLSLCompiler(Logger& logger, Version vulkanVersion, Version spirvVersion);
    // No hold of the library lock may exist any more.
    ~GLSLCompiler();

    GLSLCompiler(const GLSLCompiler&) = delete;
    GLSLCompiler& operator=(const GLSLCompiler&) = delete;

    // Sets up glslang's process-wide state the first time it is called in the process and does nothing afterwards;
    // any thread may call it, and it must have been called before the first Compile.
    static void InitializeProcessOnce();

    // Compiles GLSL text (up to its first zero byte) for one Vulkan shader-stage bit (VkShaderStageFlagBits).
    // Bits the compiler does not know compile as a vertex shader. The combined stages AllGraphics and All and the
    // Huawei subpass-shading and cluster-culling stages are refused with a logged error; a failed import is logged
    // too. Both give empty words and empty logs. Text without a "#version" line is GLSL 460.
    [[nodiscard]] Result Compile(uint32_t stage, std::string text) const;

    // Replaces every "#import <name>" line of the text by the text of the library of that name, whose own imports
    // are expanded first. The name is the rest of the line, trimmed, with its double quotes removed (angle brackets
    // stay part of it); what stands before "#import" on its line stays. False after logging the first library that
    // is not registered or that is imported more than kMaxImportDepth levels deep; the text is then partly expanded.
    [[nodiscard]] bool PreprocessImports(std::string& text) const;

    // A copy of the library's text; empty when no library of that name is registered.
    [[nodiscard]] String GetShaderLibrary(const std::string& name) const;

    // Registers a library under a name, replacing the library of that name if there was one. Nothing in the viewer
    // registers libraries, so every "#import" line makes its module fail; tests use it to check the expansion.
    void AddShaderLibrary(const std::string& name, std::string text);

    // The limits of every compile: glslang's default limits, with every mesh- and task-shader limit and the number
    // of dual-source draw buffers set to 0.
    [[nodiscard]] static const TBuiltInResource& GetResourceLimits();

    [[nodiscard]] const Version& GetVulkanVersion() const { return m_vulkanVersion; }
    [[nodiscard]] const Version& GetSpirvVersion() const { return m_spirvVersion; }

private:
    // The named GLSL libraries "#import" lines refer to, keyed by their exact names, and the lock that guards them.
    struct ShaderLibraries
    {
        ReadWriteLock lock{"GLSLCompiler::ShaderLibraries"};
        std::unordered_map<String, String> texts;
    };

    // PreprocessImports for text that is itself imported `depth` levels deep (the module's own text is depth 0).
    [[nodiscard]] bool ExpandImports(String& text, uint32_t depth) const;

    Logger* m_logger; // not owned: the process-wide logger
    Version m_vulkanVersion;
    Version m_spirvVersion;
    mutable ShaderLibraries m_shaderLibraries; // mutable: reading it takes a shared hold of its lock
};

} // namespace orle
