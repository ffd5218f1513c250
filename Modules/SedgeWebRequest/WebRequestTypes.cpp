#include "Modules/SedgeWebRequest/WebRequestTypes.h"

#include <strings.h>

namespace
{
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
}

void HeaderHelper::SetHeader(const std::string& name, const std::string& value, bool replace)
{
    for (auto& header : m_Headers)
    {
        if (!SameName(header.first, name))
            continue;
        if (replace)
            header.second = value;
        else
            header.second += "," + value;
        return;
    }
    m_Headers.emplace_back(name, value);
}

const std::string* HeaderHelper::GetHeader(const std::string& name) const
{
    for (const auto& header : m_Headers)
        if (SameName(header.first, name))
            return &header.second;
    return nullptr;
}

bool IsRedirectResponse(const StatusHelper& response)
{
    switch (response.statusCode)
    {
        case 301: case 302: case 303: case 305: case 307: case 308:
            return true;
        case 300:
            return response.headers.GetHeader("Location") != nullptr;
        default:
            return false;
    }
}
