/*
 * Moves the connection settings between plain records and their stored form. The manager's
 * Transfer wraps its records in ConnectSettingsStoredForm, which passes the top-level fields and
 * then gives each service record to TransferRecord, where the record's type selects a RecordForm.
 * The same templates serve every transfer kind they are instantiated with, so the order of the
 * calls, the names and the Align steps together are the stored layout. The analytics library may
 * point at this manager's records, which is why the destructor takes them back.
 */
#include "Bindings/SedgeConnectSettings.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace A = SedgeEngine::Analytics;

IMPLEMENT_OBJECT_CLASS(SedgeConnectSettings, kClassSedgeConnectSettings)
IMPLEMENT_OBJECT_SERIALIZE(SedgeConnectSettings)

namespace
{
// The records keep standard strings; the stored form is the engine's.
template<class TransferFunction>
void TransferText(TransferFunction& transfer, std::string& text, const char* name)
{
    // The text goes in and comes back in every transfer, because this code does not know the
    // direction: a read replaces the copy and the new text lands in the record, a write puts the
    // same text back.
    core::string stored(text.c_str(), text.size());
    transfer.Transfer(stored, name);
    text.assign(stored.c_str(), stored.size());
}

// Wraps a record so that the transfer sees a type with a name and a Transfer method, while the
// record itself stays free of both. It holds a reference, so it must not outlive the record.
// Transfer has no body here: a new record type needs its own specialisation.
template<class Record>
struct RecordForm
{
    Record& record;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

template<>
struct RecordForm<A::CrashReportingSettings>
{
    A::CrashReportingSettings& record;
    static const char* GetTypeString() { return "CrashReportingSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferText(transfer, record.m_EventUrl, "m_EventUrl");
        transfer.Transfer(record.m_Enabled, "m_Enabled");
        // Pads after the switch so that the buffer size starts on an aligned position; removing it
        // would shift everything stored behind it.
        transfer.Align();
        transfer.Transfer(record.m_LogBufferSize, "m_LogBufferSize");
        transfer.Align();
    }
};

template<>
struct RecordForm<A::SedgePurchasingSettings>
{
    A::SedgePurchasingSettings& record;
    static const char* GetTypeString() { return "SedgePurchasingSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(record.m_Enabled, "m_Enabled");
        transfer.Transfer(record.m_TestMode, "m_TestMode");
        // One Align closes the whole run of switches. They are stored next to each other, so an
        // Align between them would change the layout.
        transfer.Align();
    }
};

template<>
struct RecordForm<A::SedgeAnalyticsSettings>
{
    A::SedgeAnalyticsSettings& record;
    static const char* GetTypeString() { return "SedgeAnalyticsSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(record.m_Enabled, "m_Enabled");
        transfer.Transfer(record.m_TestMode, "m_TestMode");
        transfer.Transfer(record.m_InitializeOnStartup, "m_InitializeOnStartup");
        transfer.Align();
    }
};

template<>
struct RecordForm<A::SedgeAdsSettings>
{
    A::SedgeAdsSettings& record;
    static const char* GetTypeString() { return "SedgeAdsSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The startup switch comes before the test mode here, the reverse of the analytics record.
        // Keep each record's own order.
        transfer.Transfer(record.m_Enabled, "m_Enabled");
        transfer.Transfer(record.m_InitializeOnStartup, "m_InitializeOnStartup");
        transfer.Transfer(record.m_TestMode, "m_TestMode");
        transfer.Align();
        TransferText(transfer, record.m_GameId, "m_GameId");
    }
};

template<>
struct RecordForm<A::PerformanceReportingSettings>
{
    A::PerformanceReportingSettings& record;
    static const char* GetTypeString() { return "PerformanceReportingSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(record.m_Enabled, "m_Enabled");
        transfer.Align();
    }
};

template<class TransferFunction, class Record>
void TransferRecord(TransferFunction& transfer, Record& record, const char* name)
{
    // The form is a local, but it refers to the caller's record, so values read through it stay
    // after it is gone.
    RecordForm<Record> form {record};
    transfer.Transfer(form, name);
}
}

template<class TransferFunction>
void ConnectSettingsStoredForm::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(records.m_Enabled, "m_Enabled");
    transfer.Transfer(records.m_TestMode, "m_TestMode");
    transfer.Align();
    TransferText(transfer, records.m_EventOldUrl, "m_EventOldUrl");
    TransferText(transfer, records.m_EventUrl, "m_EventUrl");
    TransferText(transfer, records.m_ConfigUrl, "m_ConfigUrl");
    transfer.Transfer(records.m_TestInitMode, "m_TestInitMode");
    transfer.Align();
    TransferRecord(transfer, records.m_CrashReportingSettings, "CrashReportingSettings");
    TransferRecord(transfer, records.m_SedgePurchasingSettings, "SedgePurchasingSettings");
    TransferRecord(transfer, records.m_SedgeAnalyticsSettings, "SedgeAnalyticsSettings");
    TransferRecord(transfer, records.m_SedgeAdsSettings, "SedgeAdsSettings");
    TransferRecord(transfer, records.m_PerformanceReportingSettings, "PerformanceReportingSettings");
}

SedgeConnectSettings::SedgeConnectSettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}

SedgeConnectSettings::~SedgeConnectSettings()
{
    // Withdraws the records only if the library still points at this manager's own; another
    // manager's records, set in the meantime, are left in place. Without this the library would
    // keep a pointer into a destroyed object.
    if (A::GetConnectSettings() == &m_Records)
        A::SetConnectSettings(nullptr);
}

void SedgeConnectSettings::Reset()
{
    Super::Reset();
    m_Records.Reset();
}

template<class TransferFunction>
void SedgeConnectSettings::Transfer(TransferFunction& transfer)
{
    // The base class's data comes first in the stored form. For a remap transfer the branch with
    // the fields is dropped at compile time, so the text helpers are not instantiated for it.
    Super::Transfer(transfer);
    // Nothing here refers to other objects.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        ConnectSettingsStoredForm form {m_Records};
        form.Transfer(transfer);
    }
}

void SedgeConnectSettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void SedgeConnectSettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

SedgeConnectSettings* GetSedgeConnectSettings()
{
    // The slot is typed only as Object, so the class is checked before the cast; an object of
    // another class in the slot also gives null.
    Object* manager = ManagerInstanceAt(kSedgeConnectSettings);
    return manager != nullptr && manager->Is<SedgeConnectSettings>() ? static_cast<SedgeConnectSettings*>(manager) : nullptr;
}
