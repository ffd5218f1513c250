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
    // What the analytics module does once the script classes are loaded: the
    // reader of script objects from the remote settings gets its commands.
    static void PrepareObjectReads();
    ~AnalyticsNativeRig();
    void StartSession();
    uint64_t SessionId() const;
    // Applies the text as a loaded configuration that answered `code`.
    void ApplyConfig(const char* text, int32_t code);
    bool HasRemoteValues() const;
    // The core the script API's calls reach, until the rig is gone.
    void MakeCurrent();
    void RunMainThreadJobs();

private:
    struct Parts;
    std::unique_ptr<Parts> m_Parts;
};
