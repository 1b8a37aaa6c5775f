/*
 * Implements the shader-manager double. It joins the engine's garbage bins when constructed and
 * leaves them when destroyed. Collect and Reclaim only count their calls, and Collect also appends
 * to the log when one is set.
 */
#include "Support/ShaderManagerDouble.h"

#include "Engine/GraphicsEngine.h"

namespace orle::engine_test
{

ShaderManagerDouble::ShaderManagerDouble(VulkanDevice& /*device*/, GraphicsEngine& engine, ImageManager& /*images*/)
    : m_engine(&engine)
{
    (void)m_engine->RegisterGarbageBin(*this);
}

ShaderManagerDouble::~ShaderManagerDouble()
{
    m_engine->GetGarbageBins().Unregister(*this);
}

String ShaderManagerDouble::GetStatisticsText()
{
    return "Loaded Modules: 0\nLoaded Programs: 0";
}

void ShaderManagerDouble::Collect()
{
    m_collectCount.fetch_add(1);
    if(m_collectLog != nullptr)
    {
        m_collectLog->push_back("shader");
    }
}

void ShaderManagerDouble::Reclaim()
{
    m_reclaimCount.fetch_add(1);
}

} // namespace orle::engine_test
