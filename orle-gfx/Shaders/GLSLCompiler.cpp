#include "Shaders/GLSLCompiler.h"

#include "Core/Logger.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <vulkan/vulkan_core.h>

#include <mutex>
#include <optional>
#include <string_view>

namespace orle
{
namespace
{

constexpr std::string_view kImportDirective = "#import";
// glslang's parse uses this version when the text has no "#version" line.
constexpr int kDefaultGlslVersion = 460;

// glslang's stage for a Vulkan stage bit; none, after logging why, for the stages that cannot be compiled.
std::optional<EShLanguage> ToGlslangStage(Logger& logger, uint32_t stage)
{
    switch(stage)
    {
        case VK_SHADER_STAGE_VERTEX_BIT:
            return EShLangVertex;
        case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT:
            return EShLangTessControl;
        case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT:
            return EShLangTessEvaluation;
        case VK_SHADER_STAGE_GEOMETRY_BIT:
            return EShLangGeometry;
        case VK_SHADER_STAGE_FRAGMENT_BIT:
            return EShLangFragment;
        case VK_SHADER_STAGE_COMPUTE_BIT:
            return EShLangCompute;
        case VK_SHADER_STAGE_TASK_BIT_EXT:
            return EShLangTask;
        case VK_SHADER_STAGE_MESH_BIT_EXT:
            return EShLangMesh;
        case VK_SHADER_STAGE_RAYGEN_BIT_KHR:
            return EShLangRayGen;
        case VK_SHADER_STAGE_ANY_HIT_BIT_KHR:
            return EShLangAnyHit;
        case VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR:
            return EShLangClosestHit;
        case VK_SHADER_STAGE_MISS_BIT_KHR:
            return EShLangMiss;
        case VK_SHADER_STAGE_INTERSECTION_BIT_KHR:
            return EShLangIntersect;
        case VK_SHADER_STAGE_CALLABLE_BIT_KHR:
            return EShLangCallable;
        // The combined values name several stages at once, so no single glslang stage fits them.
        case VK_SHADER_STAGE_ALL_GRAPHICS:
            logger.Log(LogLevel::ERRR, "Cannot compile shader from", "AllGraphics",
                       ". Please provide a proper shader stage.");
            return std::nullopt;
        case VK_SHADER_STAGE_ALL:
            logger.Log(LogLevel::ERRR, "Cannot compile shader from", "All", ". Please provide a proper shader stage.");
            return std::nullopt;
        // glslang has no stage for these vendor stages.
        case VK_SHADER_STAGE_SUBPASS_SHADING_BIT_HUAWEI:
            logger.Log(LogLevel::ERRR, "Huawei subpass shaders are not supported.");
            return std::nullopt;
        case VK_SHADER_STAGE_CLUSTER_CULLING_BIT_HUAWEI:
            logger.Log(LogLevel::ERRR, "Huawei cluster culling shaders are not supported.");
            return std::nullopt;
        default:
            return EShLangVertex;
    }
}

// glslang's encoding of a Vulkan API version (as VK_MAKE_API_VERSION without the variant and patch).
glslang::EShTargetClientVersion ToGlslangClientVersion(const Version& version)
{
    return glslang::EShTargetClientVersion((uint32_t(version.major) << 22) | (uint32_t(version.minor) << 12));
}

// glslang's encoding of a SPIR-V version, the version word of a SPIR-V header.
glslang::EShTargetLanguageVersion ToGlslangSpirvVersion(const Version& version)
{
    return glslang::EShTargetLanguageVersion((uint32_t(version.major) << 16) | (uint32_t(version.minor) << 8));
}

TBuiltInResource MakeResourceLimits()
{
    TBuiltInResource limits = *GetDefaultResources();
    // The engine never creates mesh or task pipelines, and its blend states never use a second source, so shaders
    // that would need them are refused when they are compiled rather than when a pipeline is made.
    limits.maxMeshOutputVerticesNV = 0;
    limits.maxMeshOutputPrimitivesNV = 0;
    limits.maxMeshWorkGroupSizeX_NV = 0;
    limits.maxMeshWorkGroupSizeY_NV = 0;
    limits.maxMeshWorkGroupSizeZ_NV = 0;
    limits.maxTaskWorkGroupSizeX_NV = 0;
    limits.maxTaskWorkGroupSizeY_NV = 0;
    limits.maxTaskWorkGroupSizeZ_NV = 0;
    limits.maxMeshViewCountNV = 0;
    limits.maxMeshOutputVerticesEXT = 0;
    limits.maxMeshOutputPrimitivesEXT = 0;
    limits.maxMeshWorkGroupSizeX_EXT = 0;
    limits.maxMeshWorkGroupSizeY_EXT = 0;
    limits.maxMeshWorkGroupSizeZ_EXT = 0;
    limits.maxTaskWorkGroupSizeX_EXT = 0;
    limits.maxTaskWorkGroupSizeY_EXT = 0;
    limits.maxTaskWorkGroupSizeZ_EXT = 0;
    limits.maxMeshViewCountEXT = 0;
    limits.maxDualSourceDrawBuffersEXT = 0;
    return limits;
}

} // namespace

GLSLCompiler::GLSLCompiler(Logger& logger, Version vulkanVersion, Version spirvVersion)
    : m_logger(&logger)
    , m_vulkanVersion(vulkanVersion)
    , m_spirvVersion(spirvVersion)
{
}

GLSLCompiler::~GLSLCompiler() = default;

void GLSLCompiler::InitializeProcessOnce()
{
    // glslang's process-wide state (its pool allocators and built-in symbol tables) is never finalised: compiles
    // may happen until the process ends, and the operating system reclaims it then.
    static std::once_flag initialized;
    std::call_once(initialized, [] { glslang::InitializeProcess(); });
}

GLSLCompiler::Result GLSLCompiler::Compile(uint32_t stage, std::string text) const
{
    const std::optional<EShLanguage> language = ToGlslangStage(*m_logger, stage);
    if(!language)
    {
        return {};
    }
    if(!PreprocessImports(text))
    {
        return {};
    }

    glslang::TShader shader(*language);
    const char* source = text.c_str();
    shader.setStrings(&source, 1);
    shader.setEntryPoint("main");
    shader.setEnvClient(glslang::EShClientVulkan, ToGlslangClientVersion(m_vulkanVersion));
    shader.setEnvTarget(glslang::EShTargetSpv, ToGlslangSpirvVersion(m_spirvVersion));

    // Shaders share code through "#import" (expanded above), never through "#include", which the includer refuses.
    glslang::TShader::ForbidIncluder includer;
    const auto messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
    if(!shader.parse(&GetResourceLimits(), kDefaultGlslVersion, ENoProfile, false, false, messages, includer))
    {
        Result result;
        result.compileLog = String::FromUTF8(shader.getInfoLog()).Trim();
        return result;
    }

    glslang::TProgram program;
    program.addShader(&shader);
    if(!program.link(messages))
    {
        Result result;
        result.linkLog = String::FromUTF8(program.getInfoLog()).Trim();
        return result;
    }

    // The reflection of a program reports the names of variables, blocks, members and specialization constants
    // (the generator writes them unless told to strip them) and lists resources that no stage uses. The optimiser
    // would remove such resources, so it stays off, and so does the validator, which has nothing to add to output
    // that glslang's own front end accepted.
    glslang::SpvOptions options;
    options.generateDebugInfo = false;
    options.stripDebugInfo = false;
    options.disableOptimizer = true;
    options.optimizeSize = false;
    options.disassemble = false;
    options.validate = false;
    Result result;
    glslang::GlslangToSpv(*program.getIntermediate(*language), result.words, &options);
    return result;
}

bool GLSLCompiler::PreprocessImports(std::string& text) const
{
    // One shared hold for the whole expansion gives it a consistent view of the registry: a library registered
    // meanwhile cannot change what one module's imports expand to. The lookups take further shared holds, which a
    // reader may always add, even while a writer waits.
    ScopedSharedLock hold(&m_shaderLibraries.lock);
    String expanded(std::move(text));
    const bool succeeded = ExpandImports(expanded, 0);
    text = std::move(expanded);
    return succeeded;
}

bool GLSLCompiler::ExpandImports(String& text, uint32_t depth) const
{
    // Positions are byte offsets: the searched texts are 7-bit, so they cannot start inside a multi-byte character,
    // and byte offsets find the same places as character indexes would.
    size_t position = text.find(kImportDirective);
    while(position != std::string::npos)
    {
        const size_t lineEnd = text.find('\n', position);
        const String importLine(
            text.substr(position, lineEnd == std::string::npos ? std::string::npos : lineEnd - position));
        const String name = String(importLine.substr(kImportDirective.size())).Trim().Replace("\"", "");

        String library = GetShaderLibrary(name);
        if(library.empty())
        {
            m_logger->Log(LogLevel::ERRR, "Shader preprocessing error: Library '", name, "' could not be found.");
            return false;
        }
        if(depth + 1 > kMaxImportDepth)
        {
            m_logger->Log(LogLevel::ERRR, "Shader preprocessing error: Library '", name, "' is imported more than ",
                          kMaxImportDepth, " levels deep.");
            return false;
        }
        // The library's own imports are expanded before it is inserted, so that the depth of each import is known
        // and the inserted text needs no second look.
        if(!ExpandImports(library, depth + 1))
        {
            return false;
        }

        // Every copy of the same line is replaced at once, including copies inside longer lines. Nothing before
        // `position` holds "#import" any more, so the first copy is the one found here.
        text = text.Replace(importLine, library);
        position = text.find(kImportDirective, position + library.size());
    }
    return true;
}

String GLSLCompiler::GetShaderLibrary(const std::string& name) const
{
    ScopedSharedLock hold(&m_shaderLibraries.lock);
    const auto found = m_shaderLibraries.texts.find(String(name));
    return found != m_shaderLibraries.texts.end() ? found->second : String();
}

void GLSLCompiler::AddShaderLibrary(const std::string& name, std::string text)
{
    ScopedExclusiveLock hold(&m_shaderLibraries.lock);
    m_shaderLibraries.texts.insert_or_assign(String(name), String(std::move(text)));
}

const TBuiltInResource& GLSLCompiler::GetResourceLimits()
{
    static const TBuiltInResource limits = MakeResourceLimits();
    return limits;
}

} // namespace orle
