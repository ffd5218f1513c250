// The network manager's matchmaking: its service component, pointed at the
// service's address, and the answers that start a host or a client.
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"

namespace SedgeEngine::Networking
{
namespace
{
// Null becomes the empty text, so the log lines below can append an information or an address
// without a null test of their own.
std::string Text(System::String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }

// Cuts prefix off in place and tells whether it was there; on false the text is untouched. A text
// shorter than the prefix compares unequal and is no error.
bool StripPrefix(std::string& text, const std::string& prefix)
{
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    text.erase(0, prefix.size());
    return true;
}
}

void NetworkManager::OpenMatchService()
{
    LogNetworkDebug("Opening the match service");
    // Port 443 alone asks for TLS here; a secure scheme in the host text asks for it too, inside
    // the call.
    SetMatchServiceHost(m_MatchServiceHost, m_MatchServicePort, m_MatchServicePort == 443);
}

void NetworkManager::SetMatchServiceHost(System::String* host, int32_t port, bool secure)
{
    // The component is added once and kept for later calls, which then only change its address.
    // After CloseMatchService has cleared the field, the next call adds a new one.
    if (m_MatchService == nullptr)
        m_MatchService = sr::As<Match::MatchmakerClient>(get_gameObject()->AddComponent(sr::TypeObjectOf(sr::ClassOf<Match::MatchmakerClient>())));
    std::string name = Text(host);
    if (name == kLocalServiceHost)
        name = kDefaultServerAddress;
    // Only the leading scheme is taken off; an https address always talks TLS, whatever its port.
    StripPrefix(name, kPlainScheme);
    // A plain scheme does not turn secure off: a caller that passed true keeps it.
    if (StripPrefix(name, kSecureScheme))
        secure = true;
    m_MatchServiceHost = sr::Str(name.c_str());
    m_MatchServicePort = port;
    // Host relay with port 443 and secure set gives the secure scheme followed by relay:443.
    const std::string address = std::string(secure ? kSecureScheme : kPlainScheme) + name + ":" + std::to_string(port);
    LogNetworkDebug("Match service at " + address);
    if (m_MatchService != nullptr)
        m_MatchService->set_BaseUri(sr::Str(address.c_str()));
}

void NetworkManager::DropMatchNode()
{
    // Without a service, a current match, a network or a node there is nothing to drop, so
    // CloseMatchService can call this in any state.
    if (m_MatchService == nullptr || m_CurrentMatch == nullptr || m_CurrentMatch->NetworkId == kNoNetwork || m_CurrentMatch->NodeId == 0)
        return;
    m_MatchService->DropNode(m_CurrentMatch->NetworkId, m_CurrentMatch->NodeId, m_CurrentMatch->Domain,
        Match::MatchmakerCallback::New<&NetworkManager::ConnectionDropped>(this));
}

void NetworkManager::CloseMatchService()
{
    // Has to come first: it needs both m_MatchService and m_CurrentMatch, which are cleared below.
    DropMatchNode();
    if (m_MatchService != nullptr)
    {
        Object::Destroy(m_MatchService);
        m_MatchService = nullptr;
    }
    m_CurrentMatch = nullptr;
    m_MatchList = nullptr;
}

void NetworkManager::MatchCreated(bool success, System::String* information, Match::MatchConnectionInfo* match)
{
    LogNetworkDebug("Match created: " + std::string(success ? "yes" : "no") + " " + Text(information) + (match != nullptr ? " " + Text(match->Address) : ""));
    if (success)
        LaunchHost(match);
}

void NetworkManager::MatchListed(bool success, System::String* information, MatchList* matches)
{
    LogNetworkDebug("Matches listed: " + std::string(success ? "yes" : "no") + " " + Text(information) + " " +
                    std::to_string(matches != nullptr ? matches->get_Count() : 0));
    // Taken whatever success says, so a failed answer replaces the earlier list too, with null if
    // that is what came.
    m_MatchList = matches;
}

void NetworkManager::MatchJoined(bool success, System::String* information, Match::MatchConnectionInfo* match)
{
    LogNetworkDebug("Match joined: " + std::string(success ? "yes" : "no") + " " + Text(information));
    if (success)
        LaunchClient(match);
}

// This answer and the two after it write a log line and change no field of the manager.
void NetworkManager::MatchDestroyed(bool success, System::String* information)
{
    LogNetworkDebug("Match destroyed: " + std::string(success ? "yes" : "no") + " " + Text(information));
}

void NetworkManager::ConnectionDropped(bool success, System::String* information)
{
    LogNetworkDebug("Match connection dropped: " + std::string(success ? "yes" : "no") + " " + Text(information));
}

void NetworkManager::MatchAttributesSet(bool success, System::String* information)
{
    LogNetworkDebug("Match attributes set: " + std::string(success ? "yes" : "no") + " " + Text(information));
}
}
