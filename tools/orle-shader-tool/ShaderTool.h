#pragma once

#include "Core/File.h"
#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{
class ShaderManager;
}

namespace orle::engine_test
{
class TestEngine;
}

namespace orle::shader_tool
{

// A shader folder set up the way the viewer sets up its own at start-up, on a headless engine: the built-in bin
// first, then a directory bin over the folder, each program preloaded, and changed modules reloaded on a timer. It
// lets a shader author see the compiler's and the linker's messages, and the reloads of edited files, without
// starting the viewer.
//
// Owns the engine, made as the graphics tests make theirs (the software GPU unless the environment names another
// driver, the Khronos validation layer on, the doubles of the frame-graph and pipeline layers) with the real shader
// manager; the engine owns the manager and its bins. The validation layer's errors are counted instead of failing a
// test, and Close reports them. Used by the main thread only.
class ShaderTool
{
public:
    // Null when no engine could be made (its log lines say why).
    [[nodiscard]] static std::unique_ptr<ShaderTool> Open();
    // Closes the engine when Close was not called.
    ~ShaderTool();

    ShaderTool(const ShaderTool&) = delete;
    ShaderTool& operator=(const ShaderTool&) = delete;

    // Adds the built-in bin, then a directory bin over the folder (a folder path, ending in '/') with its
    // "ShaderPrograms.xml", so the folder overrides built-in names, as in the viewer.
    void AddBins(const File& folder);

    // Loads every program the bins define; true when all of them loaded.
    [[nodiscard]] bool PreloadPrograms();

    // "Loaded Modules: <n>\nLoaded Programs: <m>".
    [[nodiscard]] String GetStatisticsText() const;

    // Reloads the changed modules twice a second, the viewer's timer rate, the first time half a second after the
    // call and the last time when the seconds have passed.
    void ReloadChangedModules(uint32_t seconds);

    // Destroys the engine (validation checks its destruction too) and returns the number of validation errors seen
    // since it was made. Only once.
    [[nodiscard]] size_t Close();

private:
    ShaderTool() = default;

    [[nodiscard]] ShaderManager& Manager() const;

    std::unique_ptr<engine_test::TestEngine> m_engine;
};

} // namespace orle::shader_tool
