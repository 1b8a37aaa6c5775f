/*
 * Builds an XML record of the graphics pipelines made on one device and driver so they can be
 * created again ahead of use. The constructor creates the root element and fills it with the
 * version children and the two UUID attributes. Each AddGraphicsPipeline call appends one child
 * element in call order, writing only the parts of the key that differ from their defaults. ToText
 * prints the whole document. m_root is created through m_document, so the document member has to
 * be constructed first; the header declares it first.
 */
#include "FrameGraph/PipelinePreloadConfiguration.h"

#include "Core/ToString.h"
#include "Core/XMLHelpers.h"
#include "FrameGraph/GraphicsPipelineKey.h"

#include <algorithm>

namespace orle
{

namespace
{

void WriteUUID(tinyxml2::XMLElement* element, const char* name, const PipelinePreloadConfiguration::UUID& uuid)
{
    // UUIDToHexString is handed a plain 16-byte array, so the std::array is copied into one first.
    uint8_t bytes[16];
    std::copy(uuid.begin(), uuid.end(), bytes);
    WriteXMLAttributeString(element, name, UUIDToHexString(bytes), XMLDefault::Write, std::string());
}

} // namespace

PipelinePreloadConfiguration::PipelinePreloadConfiguration(const UUID& deviceUUID, const UUID& driverUUID,
                                                           const Version& engineVersion,
                                                           const std::optional<Version>& applicationVersion)
    : m_root(m_document.NewElement("PreloadConfig"))
{
    // NewElement only creates the element, and the document does not yet contain it. Inserting it
    // here makes it the root, so it and everything under it appear in the printed text.
    m_document.InsertEndChild(m_root);
    WriteXMLVersion(m_root->InsertNewChildElement("EngineVersion"), engineVersion, engineVersion);
    if(applicationVersion)
    {
        WriteXMLVersion(m_root->InsertNewChildElement("AppVersion"), *applicationVersion, *applicationVersion);
    }
    // The UUIDs are attributes of the root, not children, so writing them after the version
    // elements does not change where they appear.
    WriteUUID(m_root, "deviceID", deviceUUID);
    WriteUUID(m_root, "driverID", driverUUID);
}

void PipelinePreloadConfiguration::AddGraphicsPipeline(const std::string& programName, const GraphicsPipelineKey& key)
{
    tinyxml2::XMLElement* pipeline = m_root->InsertNewChildElement("GraphicsPipeline");
    // With XMLDefault::Skip and an empty default, an empty program name writes no attribute at
    // all.
    WriteXMLAttributeString(pipeline, "programID", programName, XMLDefault::Skip, std::string());

    // A default-constructed layout is the reference. The element is written only when the key
    // differs from it, and the writer is given the same default.
    const RenderPassLayout defaultLayout;
    if(key.GetLayout() != defaultLayout)
    {
        RenderPassLayoutToXML(key.GetLayout(), pipeline->InsertNewChildElement("RenderPassLayout"), defaultLayout);
    }
    if(!key.GetConstants().constants.empty())
    {
        SpecializationConstantsToXML(key.GetConstants(), pipeline->InsertNewChildElement("SpecializationConstants"));
    }
    for(const VertexStreamFormat& stream : key.GetStreams())
    {
        VertexStreamFormatToXML(stream, pipeline->InsertNewChildElement("VertexStreamFormat"));
    }
    // The same reference comparison decides whether the render state element is written.
    const RenderState defaultState;
    if(key.GetState() != defaultState)
    {
        RenderStateToXML(key.GetState(), pipeline->InsertNewChildElement("RenderState"), defaultState);
    }
}

String PipelinePreloadConfiguration::ToText() const
{
    tinyxml2::XMLPrinter printer;
    m_document.Print(&printer);
    return String(printer.CStr());
}

} // namespace orle
