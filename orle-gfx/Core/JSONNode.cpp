#include "Core/JSONNode.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Core/ToString.h"

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <utility>

namespace orle
{

namespace
{

// Characters of the text shown after a parse error.
constexpr size_t kErrorExcerptCharacters = 64;

// RapidJSON's parse-error codes by their enumerator names: the log shows the name a developer can look up, not
// RapidJSON's English sentence.
constexpr const char* kParseErrorNames[] = {
    "kParseErrorNone",
    "kParseErrorDocumentEmpty",
    "kParseErrorDocumentRootNotSingular",
    "kParseErrorValueInvalid",
    "kParseErrorObjectMissName",
    "kParseErrorObjectMissColon",
    "kParseErrorObjectMissCommaOrCurlyBracket",
    "kParseErrorArrayMissCommaOrSquareBracket",
    "kParseErrorStringUnicodeEscapeInvalidHex",
    "kParseErrorStringUnicodeSurrogateInvalid",
    "kParseErrorStringEscapeInvalid",
    "kParseErrorStringMissQuotationMark",
    "kParseErrorStringInvalidEncoding",
    "kParseErrorNumberTooBig",
    "kParseErrorNumberMissFraction",
    "kParseErrorNumberMissExponent",
    "kParseErrorTermination",
    "kParseErrorUnspecificSyntaxError",
};
static_assert(std::size(kParseErrorNames) == rapidjson::kParseErrorUnspecificSyntaxError + 1);

const char* GetParseErrorName(uint32_t code)
{
    return code < std::size(kParseErrorNames) ? kParseErrorNames[code] : "";
}

// The text from its characterIndex-th character on (the whole text when it is shorter). Characters are counted as
// String counts them: a lead byte and the continuation bytes behind it. RapidJSON reports the error as a byte
// offset; counting it as characters starts the excerpt later than the error in text with multi-byte characters
// before it, which only shifts what the message shows.
const char* SkipCharacters(const char* text, size_t characterIndex)
{
    for(size_t walked = 0; walked < characterIndex && *text != '\0'; ++walked)
    {
        ++text;
        while((uint8_t(*text) & 0xC0) == 0x80)
        {
            ++text;
        }
    }
    return text;
}

// "<name>( <code> ). At: <excerpt>", without the excerpt for an empty document.
String MakeParseErrorText(const char* text, uint32_t code, size_t offset)
{
    String errorText = String(GetParseErrorName(code)) + "( " + orle::ToString(code) + " ). ";
    if(code != rapidjson::kParseErrorDocumentEmpty)
    {
        errorText += "At: ";
        errorText += String::FromUTF8Characters(SkipCharacters(text, offset), kErrorExcerptCharacters);
    }
    return errorText;
}

} // namespace

JSONNode::JSONNode()
    : m_document(std::make_shared<rapidjson::Document>())
    , m_value(m_document.get())
{
}

JSONNode::JSONNode(std::shared_ptr<rapidjson::Document> document, rapidjson::Value* value)
    : m_document(std::move(document))
    , m_value(value)
{
}

bool JSONNode::Parse(const char* text)
{
    const char* source = text != nullptr ? text : "";
    auto document = std::make_shared<rapidjson::Document>();
    document->Parse(source);
    if(document->HasParseError())
    {
        LogParseError(source, uint32_t(document->GetParseError()), document->GetErrorOffset());
        m_document.reset();
        m_value = nullptr;
        return false;
    }
    m_document = std::move(document);
    m_value = m_document.get();
    return true;
}

void JSONNode::LogParseError(const char* text, uint32_t code, size_t offset)
{
    Logger::GetInstance().Log(LogLevel::ERRR, "Loading json failed, parse error: ",
                              MakeParseErrorText(text != nullptr ? text : "", code, offset));
}

JSONNode JSONNode::GetMember(const char* name) const
{
    if(name == nullptr || IsEmpty())
    {
        return *this;
    }
    if(!m_value->IsObject())
    {
        return JSONNode(nullptr, nullptr);
    }
    const auto member = m_value->FindMember(name);
    if(member == m_value->MemberEnd())
    {
        return JSONNode(nullptr, nullptr);
    }
    return JSONNode(m_document, &member->value);
}

JSONNode JSONNode::GetOrAddMember(const char* name)
{
    if(name == nullptr || IsEmpty())
    {
        return *this;
    }
    if(!m_value->IsObject())
    {
        m_value->SetObject();
    }
    auto member = m_value->FindMember(name);
    if(member == m_value->MemberEnd())
    {
        rapidjson::Document::AllocatorType& allocator = m_document->GetAllocator();
        m_value->AddMember(rapidjson::Value(name, allocator), rapidjson::Value(), allocator);
        // The new member is the last one; AddMember may have moved the member storage, so it is looked up again.
        member = m_value->MemberEnd() - 1;
    }
    return JSONNode(m_document, &member->value);
}

const rapidjson::Value* JSONNode::FindValue(const char* name) const
{
    return GetMember(name).m_value;
}

void JSONNode::GetInt64(const char* name, int64_t& result, int64_t defaultValue) const
{
    const rapidjson::Value* value = FindValue(name);
    result = value != nullptr && value->IsInt64() ? value->GetInt64() : defaultValue;
}

void JSONNode::GetFloat(const char* name, float& result, float defaultValue) const
{
    const rapidjson::Value* value = FindValue(name);
    if(value == nullptr || !value->IsNumber())
    {
        result = defaultValue;
        return;
    }
    result = float(std::clamp(value->GetDouble(), double(-FLT_MAX), double(FLT_MAX)));
}

void JSONNode::GetString(const char* name, std::string& result, const std::string& defaultValue) const
{
    const rapidjson::Value* value = FindValue(name);
    // Built from the C string, so the text ends at its first NUL even though RapidJSON keeps a length.
    result = value != nullptr && value->IsString() ? std::string(value->GetString()) : defaultValue;
}

void JSONNode::SetString(const char* name, std::string_view text)
{
    JSONNode member = GetOrAddMember(name);
    if(member.IsEmpty())
    {
        return;
    }
    // A view need not end in a NUL, so the first one is searched for within its bounds.
    const size_t length = std::min(text.size(), text.find('\0'));
    member.m_value->SetString(text.data(), rapidjson::SizeType(length), m_document->GetAllocator());
}

String JSONNode::ToString() const
{
    if(IsEmpty())
    {
        return String();
    }
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent('\t', 1);
    m_value->Accept(writer);
    return String(buffer.GetString(), buffer.GetSize());
}

JSONNode JSONNode::GetHandle(rapidjson::Value& value) const
{
    Require(!IsEmpty(), "orle::JSONNode::GetHandle: called on an empty handle");
    return JSONNode(m_document, &value);
}

} // namespace orle
