/*
 * Snapshots application and device facts into DeviceInfo, turns objects and backend errors into
 * readable text, and registers the report models with the script runtime. DumpPublicFields knows
 * nothing of the types it prints: it goes through the JSON service, so its output follows what the
 * writer emits for the object. The two BackendError methods share the separators below and read
 * the same Details map, but lay it out differently, one inline and one a line per message. The
 * text functions build UTF-8 in a std::string and convert to a runtime String at the end.
 */
#include "Backend/Client/BackendReports.h"

#include <string>

#include "Backend/Client/BackendHttp.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"

namespace Backend::Client
{
namespace S = SedgeEngine;

// Each value is copied once, so a second DeviceInfo is needed to see, for instance, a changed
// target frame rate. The constructor assigns neither buildId nor processorFrequencyMHz; both are
// still registered below, so they remain part of the model.
DeviceInfo::DeviceInfo()
{
    productName = S::Application::get_productName();
    version = S::Application::get_version();
    companyName = S::Application::get_companyName();
    // The engine's platform enum is stored as its plain integer, which is the form the field is
    // declared and registered in.
    platform = static_cast<int32_t>(S::Application::get_platform());
    graphicsMultiThreaded = S::SystemInfo::get_graphicsMultiThreaded();
    graphicsDeviceType = S::SystemInfo::get_graphicsDeviceType();
    dataPath = S::Application::get_dataPath();
    persistentDataPath = S::Application::get_persistentDataPath();
    streamingAssetsPath = S::Application::get_streamingAssetsPath();
    targetFrameRate = S::Application::get_targetFrameRate();
    engineVersion = S::Application::get_sedgeVersion();
    runInBackground = S::Application::get_runInBackground();
    deviceModel = S::SystemInfo::get_deviceModel();
    deviceName = S::SystemInfo::get_deviceName();
    deviceType = S::SystemInfo::get_deviceType();
    deviceUniqueId = S::SystemInfo::get_deviceUniqueIdentifier();
    operatingSystem = S::SystemInfo::get_operatingSystem();
    graphicsDeviceId = S::SystemInfo::get_graphicsDeviceID();
    graphicsDeviceName = S::SystemInfo::get_graphicsDeviceName();
    graphicsMemoryMB = S::SystemInfo::get_graphicsMemorySize();
    graphicsShaderLevel = S::SystemInfo::get_graphicsShaderLevel();
    systemMemoryMB = S::SystemInfo::get_physicalMemoryMB();
    processorCount = S::SystemInfo::get_processorCount();
    processorType = S::SystemInfo::get_processorType();
    supportsAccelerometer = S::SystemInfo::get_supportsAccelerometer();
    supportsGyroscope = S::SystemInfo::get_isGyroAvailable();
    supportsLocationService = S::SystemInfo::get_supportsLocationService();
}

String* DumpPublicFields(Object* object)
{
    std::string text = "Public fields:\n";
    // A null object gives the heading alone, and so does an object whose JSON does not read back
    // as a JSON object, because the loop below is then skipped.
    if (object == nullptr)
        return sr::Str(text.c_str());
    // The model writer walks the public fields in declaration order; its tree is read back here.
    auto* tree = sr::As<BackendJsonObject>(BackendJsonService::Deserialize(BackendJsonService::Serialize(object)));
    if (tree != nullptr)
        for (auto& pair : *tree->map)
        {
            // Three cases: a null field keeps "(none)", a string is printed bare without JSON
            // quotes, and anything else is printed as its JSON text. A true runInBackground
            // becomes "  runInBackground: true", and a nested record stays on one line as JSON.
            std::string value = "(none)";
            if (auto* textValue = sr::As<String>(pair.value))
                value = sr::ToUtf8(textValue);
            else if (pair.value != nullptr)
                value = sr::ToUtf8(BackendJsonService::Serialize(pair.value));
            text += "  " + sr::ToUtf8(pair.key) + ": " + value + "\n";
        }
    return sr::Str(text.c_str());
}

namespace
{
const char* const kSeparator = ": ";
const char* const kJoin = ", ";
const char* const kLineEnd = "; ";
const char* const kOpen = " Details: ";
const char* const kClose = ".";
const char* const kLineStart = "\n  ";

// Reads a null String as empty text, so the error messages below can join fields that were never
// set without checking each one.
std::string Utf8(String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }
}

// Builds a one-line message. Details {"Username": ["too short", "taken"]} are collected as
// "Username: too short, taken; " and placed after the status part. A key whose list is null or
// empty still appears, with nothing after its separator.
String* BackendError::ToString()
{
    std::string details;
    if (Details != nullptr)
        for (auto& pair : *Details)
        {
            details += Utf8(pair.key) + kSeparator;
            // The null test sits in the loop condition, so a missing list simply runs zero times.
            for (int32_t i = 0; pair.value != nullptr && i < pair.value->get_Count(); ++i)
                details += (i > 0 ? kJoin : "") + Utf8(pair.value->get_Item(i));
            details += kLineEnd;
        }
    std::string text = "Backend error on " + Utf8(ApiPath) + ": " + std::to_string(ServiceCode) + " " + Utf8(Message) + " (HTTP " +
                       std::to_string(Code) + " " + Utf8(StatusText) + ")";
    // With no details the sentence ends right after the HTTP part; otherwise the heading, the
    // collected details and the closing point follow.
    text += details.empty() ? std::string(kClose) : std::string(kOpen) + details + kClose;
    return sr::Str(text.c_str());
}

// Starts with "path: message" and adds one indented line for each detail message, repeating the
// key every time: two messages under "Username" give two "Username: ..." lines. Unlike ToString, a
// key with a null or empty list leaves no trace, and the codes and status text are left out.
String* BackendError::FormatReport()
{
    // One builder per thread, reused.
    thread_local std::string builder;
    // The string outlives the call, so it must be emptied first or the previous report on this
    // thread would be carried into this one.
    builder.clear();
    builder += Utf8(ApiPath);
    builder += kSeparator;
    builder += Utf8(Message);
    if (Details != nullptr)
        for (auto& pair : *Details)
            for (int32_t i = 0; pair.value != nullptr && i < pair.value->get_Count(); ++i)
            {
                builder += kLineStart;
                builder += Utf8(pair.key);
                builder += kSeparator;
                builder += Utf8(pair.value->get_Item(i));
            }
    return sr::Str(builder.c_str());
}

// Binds each model's members to the names the runtime knows them by. These names are also the JSON
// keys, so renaming one changes what is sent as well as what DumpPublicFields prints.
void RegisterBackendReports(sr::Image* image)
{
    sr::DefineClass<DeviceInfo, BackendRecord>(image, "Backend.Client", "DeviceInfo")
        .Field("productName", &DeviceInfo::productName)
        .Field("buildId", &DeviceInfo::buildId)
        .Field("version", &DeviceInfo::version)
        .Field("companyName", &DeviceInfo::companyName)
        .Field("platform", &DeviceInfo::platform)
        .Field("graphicsMultiThreaded", &DeviceInfo::graphicsMultiThreaded)
        .Field("graphicsDeviceType", &DeviceInfo::graphicsDeviceType)
        .Field("dataPath", &DeviceInfo::dataPath)
        .Field("persistentDataPath", &DeviceInfo::persistentDataPath)
        .Field("streamingAssetsPath", &DeviceInfo::streamingAssetsPath)
        .Field("targetFrameRate", &DeviceInfo::targetFrameRate)
        .Field("engineVersion", &DeviceInfo::engineVersion)
        .Field("runInBackground", &DeviceInfo::runInBackground)
        .Field("deviceModel", &DeviceInfo::deviceModel)
        .Field("deviceName", &DeviceInfo::deviceName)
        .Field("deviceType", &DeviceInfo::deviceType)
        .Field("deviceUniqueId", &DeviceInfo::deviceUniqueId)
        .Field("operatingSystem", &DeviceInfo::operatingSystem)
        .Field("graphicsDeviceId", &DeviceInfo::graphicsDeviceId)
        .Field("graphicsDeviceName", &DeviceInfo::graphicsDeviceName)
        .Field("graphicsMemoryMB", &DeviceInfo::graphicsMemoryMB)
        .Field("graphicsShaderLevel", &DeviceInfo::graphicsShaderLevel)
        .Field("systemMemoryMB", &DeviceInfo::systemMemoryMB)
        .Field("processorCount", &DeviceInfo::processorCount)
        .Field("processorFrequencyMHz", &DeviceInfo::processorFrequencyMHz)
        .Field("processorType", &DeviceInfo::processorType)
        .Field("supportsAccelerometer", &DeviceInfo::supportsAccelerometer)
        .Field("supportsGyroscope", &DeviceInfo::supportsGyroscope)
        .Field("supportsLocationService", &DeviceInfo::supportsLocationService);
    sr::DefineClass<DeviceReportRequest, BackendRequest>(image, "Backend.Client", "DeviceReportRequest").Field("info", &DeviceReportRequest::info);
    // The result adds no fields of its own but is still defined, as a distinct class derived from
    // BackendResult.
    sr::DefineClass<DeviceReportResult, BackendResult>(image, "Backend.Client", "DeviceReportResult");
}
}
