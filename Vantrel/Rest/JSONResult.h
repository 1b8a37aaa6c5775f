#pragma once

#include "Core/JSONNode.h"

#include <httplib.h>

#include <utility>

namespace orle
{

// A JSON answer of the REST server: a node (a new empty document unless given one), written as its tab-indented
// text (JSONNode::ToString) with the content type "application/json". Owns its node's handle; used on the handler's
// worker thread only.
class JSONResult
{
public:
    static constexpr const char* kContentType = "application/json";

    JSONResult() = default;
    explicit JSONResult(JSONNode node)
        : m_node(std::move(node))
    {
    }

    [[nodiscard]] JSONNode& GetNode() { return m_node; }

    void WriteTo(httplib::Response& response) const { response.set_content(m_node.ToString(), kContentType); }

private:
    JSONNode m_node;
};

} // namespace orle
