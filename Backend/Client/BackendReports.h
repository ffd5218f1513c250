#pragma once
// Facts about the application, the engine and the device in one record (sent
// after a sign-in when the service asks for it, written first in the client's
// log), and the text forms of a record's public fields.
#include "Backend/Client/BackendModels.h"

namespace Backend::Client
{
struct DeviceInfo : BackendRecord
{
    String* productName;
    String* buildId; // not filled here
    String* version;
    String* companyName;
    int32_t platform;
    bool graphicsMultiThreaded;
    int32_t graphicsDeviceType;
    String* dataPath;
    String* persistentDataPath;
    String* streamingAssetsPath;
    int32_t targetFrameRate;
    String* engineVersion;
    bool runInBackground;
    String* deviceModel;
    String* deviceName;
    int32_t deviceType;
    String* deviceUniqueId;
    String* operatingSystem;
    int32_t graphicsDeviceId;
    String* graphicsDeviceName;
    int32_t graphicsMemoryMB;
    int32_t graphicsShaderLevel;
    int32_t systemMemoryMB;
    int32_t processorCount;
    int32_t processorFrequencyMHz; // not filled here
    String* processorType;
    bool supportsAccelerometer;
    bool supportsGyroscope;
    bool supportsLocationService;

    // Every member read from the engine now; later changes are not followed.
    DeviceInfo();
};

struct DeviceReportRequest : BackendRequest
{
    DeviceInfo* info;
};

struct DeviceReportResult : BackendResult
{
};

// A heading, then one "name: value" line per public field, in declaration order.
String* DumpPublicFields(Object* object);

void RegisterBackendReports(sr::Image* image);
}
