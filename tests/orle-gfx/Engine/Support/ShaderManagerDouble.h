#pragma once

#include "Core/String.h"
#include "Engine/EngineShaderManager.h"
#include "Engine/GarbageBin.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orle
{
class GraphicsEngine;
class ImageManager;
class VulkanDevice;
} // namespace orle

namespace orle::engine_test
{

// Stands in for the shader layer's manager in the engine's tests: it loads nothing, so its statistics are always
// zero, but it joins the engine's garbage-bin list as the real manager does (at the front, so it is collected first)
// and leaves it when destroyed, and it counts how often the engine collects and reclaims it. Tests that check the
// order in which the bins are collected give every bin the same log; this one appends "shader" on each Collect.
//
// Points to the engine and, when set, to the collect log, both outliving it. Collect runs on the render thread,
// Reclaim on any thread that runs out of memory; the counters are atomic, the log is not locked (the frame step is
// its only writer).
class ShaderManagerDouble final : public EngineShaderManager, public GarbageBin
{
public:
    ShaderManagerDouble(VulkanDevice& device, GraphicsEngine& engine, ImageManager& images);
    ~ShaderManagerDouble() override;

    ShaderManagerDouble(const ShaderManagerDouble&) = delete;
    ShaderManagerDouble& operator=(const ShaderManagerDouble&) = delete;

    // "Loaded Modules: 0\nLoaded Programs: 0".
    [[nodiscard]] String GetStatisticsText() override;

    void Collect() override;
    void Reclaim() override;

    // Collect appends "shader" to `log` from now on (null: to nothing).
    void SetCollectLog(std::vector<std::string>* log) { m_collectLog = log; }

    [[nodiscard]] uint64_t GetCollectCount() const { return m_collectCount.load(); }
    [[nodiscard]] uint64_t GetReclaimCount() const { return m_reclaimCount.load(); }

private:
    GraphicsEngine* m_engine;                         // not owned
    std::vector<std::string>* m_collectLog = nullptr; // not owned
    std::atomic<uint64_t> m_collectCount{0};
    std::atomic<uint64_t> m_reclaimCount{0};
};

} // namespace orle::engine_test
