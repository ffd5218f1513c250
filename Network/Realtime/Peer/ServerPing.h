#pragma once
// A round trip to a server's UDP ping responder, for comparing regions: a 13-byte
// probe whose last byte is this ping's id goes to the server's ping port, and the
// ping succeeds when 13 bytes with the same last byte come back. BeginPing never
// throws; PollPing answers whether the ping has finished.
#include <cstdint>
#include <string>

namespace Realtime
{
class ServerPing
{
public:
    virtual ~ServerPing() = default;
    // Each answers with a not-implemented error (std::logic_error) on the base.
    virtual bool BeginPing(const std::string& address);
    virtual bool PollPing();
    virtual void ReleasePing();

    bool PingHasResult = false;
    bool PingSucceeded = false;
    uint8_t PingId = 0;
    std::string PingNote;
};

class UdpServerPing : public ServerPing
{
public:
    UdpServerPing();
    ~UdpServerPing() override;
    bool BeginPing(const std::string& address) override;
    bool PollPing() override;
    void ReleasePing() override;

    // The responder's port; the service's default, a setting for other services.
    uint16_t Port = 5055;
    uint8_t Probe[13];

private:
    int m_Socket = -1;
};
}
