/*
 * Reads and writes the one boolean in the update settings file using tinyxml2. Reading returns
 * true for a missing file, an unparsable document, a wrong root element, or a missing or
 * non-boolean attribute, and logs every case except the missing file. Writing always builds a
 * fresh document with one element. It writes the document next to the target as a .tmp file and
 * uses std::rename to move it over the target, removing the temporary again if either step fails.
 */
#include "Update/UpdateSettings.h"

#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"
#include "Core/XMLHelpers.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace orle
{

namespace
{

constexpr const char* kRootName = "UpdateSettings";
constexpr const char* kAutomaticChecks = "automaticChecks";

} // namespace

bool ReadAutomaticUpdateChecks(const File& file)
{
    if(!file.Exists())
    {
        return true;
    }
    const std::unique_ptr<tinyxml2::XMLDocument> document = FileToXML(file);
    // A null document and a document without a root both lead to the warning branch below.
    const tinyxml2::XMLElement* root = document != nullptr ? document->RootElement() : nullptr;
    bool enabled = true;
    // The checks short-circuit in order: Name() is read only after root is known to be non-null,
    // and the attribute is queried only on a root named UpdateSettings. If the query fails,
    // enabled keeps its true.
    if(root == nullptr || std::strcmp(root->Name(), kRootName) != 0 ||
       root->QueryBoolAttribute(kAutomaticChecks, &enabled) != tinyxml2::XML_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ReadAutomaticUpdateChecks: Cannot read the switch from '",
                                  file.GetPath(), "'; automatic update checks stay on.");
        return true;
    }
    return enabled;
}

bool WriteAutomaticUpdateChecks(const File& file, bool enabled)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement(kRootName);
    document.InsertEndChild(root);
    WriteXMLAttributeBool(root, kAutomaticChecks, enabled, XMLDefault::Write, true);
    const String text = XMLToString(document);

    // The temporary's path comes from the absolute target, so both lie in the same folder. The
    // rename can then replace the file in one step, whatever the working directory is.
    const File target = file.MakeAbsolute();
    const File temporary(target.GetPath() + ".tmp");
    if(!temporary.WriteAllBytes(text.data(), text.size()))
    {
        // WriteAllBytes logged why. Only a file of ours is removed again.
        static_cast<void>(unlink(temporary.GetPath().c_str()));
        return false;
    }
    if(std::rename(temporary.GetPath().c_str(), target.GetPath().c_str()) != 0)
    {
        // errno is saved before unlink runs, because unlink may overwrite it.
        const int error = errno;
        static_cast<void>(unlink(temporary.GetPath().c_str()));
        Logger::GetInstance().Log(LogLevel::WARN, "orle::WriteAutomaticUpdateChecks: Cannot replace '",
                                  target.GetPath(), "' (error: '", GetSystemErrorMessage(uint32_t(error)), "').");
        return false;
    }
    return true;
}

} // namespace orle
