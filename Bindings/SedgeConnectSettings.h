#pragma once
// The cloud services' settings as a global manager (manager slot 17): the
// analytics endpoints and switches and the five service records, stored in the
// global managers file. The services read them through the analytics library's
// getters, which this manager's records back once it is loaded.
#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Runtime/BaseClasses/GameManager.h"

// The stored form of the records: the fields in their stored order.
struct ConnectSettingsStoredForm
{
    SedgeEngine::Analytics::ConnectSettingsRecords& records;
    static const char* GetTypeString() { return "SedgeConnectSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class SedgeConnectSettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(SedgeConnectSettings, GlobalGameManager)
public:
    SedgeConnectSettings(MemLabelId label, ObjectCreationMode mode);
    ~SedgeConnectSettings() override;
    void Reset() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    SedgeEngine::Analytics::ConnectSettingsRecords& Records() { return m_Records; }

private:
    SedgeEngine::Analytics::ConnectSettingsRecords m_Records;
};

// The manager in slot 17, or null when the global managers hold none.
SedgeConnectSettings* GetSedgeConnectSettings();
