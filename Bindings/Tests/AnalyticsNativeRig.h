#pragma once
// The native analytics (session service and core, with the scripts' events
// connected) behind a header that does not name them: the script-side classes
// of the same namespace are used beside it.
#include <cstdint>
#include <memory>

class AnalyticsNativeRig
{
public:
    AnalyticsNativeRig();
    ~AnalyticsNativeRig();
    void StartSession();
    uint64_t SessionId() const;
    // Applies the text as a loaded configuration that answered `code`.
    void ApplyConfig(const char* text, int32_t code);
    bool HasRemoteValues() const;
    void RunMainThreadJobs();

private:
    struct Parts;
    std::unique_ptr<Parts> m_Parts;
};
