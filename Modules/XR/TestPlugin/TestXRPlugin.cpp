// An XR plug-in of our own for the tests and the player. Its pre-init entry
// registers a provider whose QueryValue answers how many times the entry has
// run; then it connects one input device described by the text file
// "SedgeTestXRDevice.txt" beside the plug-in (a built-in controller when there
// is none), gives it values, haptics that trace each impulse, one statistic,
// and traces what it did. SedgeTestXRPluginDisconnect removes the device.
//
// Description lines: "name|manufacturer|serial <text>", "role <n>",
// "feature <name> <type> [usage...]", "custom <name> <size>",
// "haptics <channels> <rate>". Anything else is traced and skipped.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Modules/XR/XRInputProvider.h"
#include "Modules/XR/XRPreInit.h"
#include "Modules/XR/XRStats.h"
#include "Modules/XR/XRTrace.h"
#include "Runtime/PluginInterface/PluginInterface.h"

namespace
{
// Counts in the library's static memory, so it goes on over repeated calls of the entry.
uint64_t s_EntryCalls = 0;
XRTracePluginInterface* s_Trace = nullptr;
XRInputProviderPluginInterface* s_Input = nullptr;
// Only its address matters: it identifies this plug-in as the owner of its statistics.
int s_StatSource = 0;

// The same format as the file, read by the same code, so it also serves as an example of one.
const char kBuiltinDevice[] =
    "name Sedge Test Controller\n"
    "role 3\n"
    "manufacturer Sedge\n"
    "serial TC-0001\n"
    "feature Trigger 3 Trigger\n"
    "feature Stick 4 Primary2DAxis\n"
    "feature Primary 1 PrimaryButton\n"
    "feature Rotation 6 DeviceRotation\n"
    "feature Tracked 1 IsTracked\n"
    "haptics 1 320\n";

// The file is read as far as this; a longer one is cut.
constexpr size_t kMaxDescription = 16384;

bool QueryEntryCalls(void*, uint64_t* value)
{
    *value = s_EntryCalls;
    return true;
}

bool QuerySum(void*, uint64_t first, uint64_t second, uint64_t* value)
{
    *value = first + second;
    return true;
}

void Trace(const char* text)
{
    // The interface is optional; without it the messages are dropped.
    if (s_Trace != nullptr)
        s_Trace->Trace(0, "test plug-in: %s\n", text);
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size())
    {
        // The carriage return counts as a separator, so files with Windows line ends split into
        // the same words.
        const size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \t\r", start);
        words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

// A whole decimal number not above the limit.
bool Number(const std::string& word, uint32_t limit, uint32_t& value)
{
    // Ten digits are enough for 4294967295, and no ten-digit number can overflow the 64-bit
    // conversion. 4294967296 passes this test and falls to the limit below. On failure the value
    // is left alone.
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long n = std::strtoull(word.c_str(), nullptr, 10);
    if (n > limit)
        return false;
    value = uint32_t(n);
    return true;
}

// Travels through ConnectDevice as the user pointer: Define reads the text and leaves the haptics
// fields for the entry to use once the device is connected.
struct Description
{
    std::string text;
    uint32_t hapticChannels = 0;
    uint32_t hapticRate = 0;
    bool haptics = false;
};

// Runs the description's lines against the engine's device definition.
void Define(ISedgeXRInputDeviceDefinition* definition, void* user)
{
    Description& d = *static_cast<Description*>(user);
    size_t at = 0;
    int lineNumber = 0;
    while (at < d.text.size())
    {
        // The last line may lack its line break; the rest of the text is then taken and the loop
        // ends.
        const size_t end = d.text.find('\n', at);
        const std::string line = d.text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? d.text.size() : end + 1;
        ++lineNumber;
        const std::vector<std::string> w = Words(line);
        // Blank lines are passed over silently but still count, so the number in a trace matches
        // the file.
        if (w.empty())
            continue;
        const std::string rest = w.size() > 1 ? line.substr(line.find(w[1])) : std::string();
        uint32_t a = 0, b = 0;
        bool understood = true;
        if (w[0] == "name" && w.size() > 1)
            definition->SetName(rest.c_str());
        else if (w[0] == "manufacturer" && w.size() > 1)
            definition->SetManufacturer(rest.c_str());
        else if (w[0] == "serial" && w.size() > 1)
            definition->SetSerialNumber(rest.c_str());
        else if (w[0] == "role" && w.size() == 2 && Number(w[1], 0xFFFFFFFFu, a))
            definition->SetRole(a);
        else if (w[0] == "feature" && w.size() >= 3 && Number(w[2], 0xFFFFFFFFu, a))
        {
            // For "feature Trigger 3 Trigger" the name is "Trigger", the type is 3 and the words
            // from the fourth on are usages. An index of 0xFFFFFFFF means the feature was not
            // added, so its usages are left out.
            const uint32_t index = definition->AddFeature(w[1].c_str(), a);
            for (size_t i = 3; i < w.size() && index != 0xFFFFFFFFu; ++i)
                definition->AddUsage(index, w[i].c_str());
        }
        else if (w[0] == "custom" && w.size() == 3 && Number(w[2], 0xFFFFFFFFu, a))
            definition->AddCustomFeature(w[1].c_str(), a);
        else if (w[0] == "haptics" && w.size() == 3 && Number(w[1], 0xFFFFFFFFu, a) && Number(w[2], 0xFFFFFFFFu, b))
        {
            // Only noted here: haptics are set on the connected device, not on its definition.
            d.haptics = true;
            d.hapticChannels = a;
            d.hapticRate = b;
        }
        else
            understood = false;
        if (!understood)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "description line %d not understood; skipped", lineNumber);
            Trace(text);
        }
    }
}

std::string ReadDescription()
{
    Dl_info info{};
    // Any function of this library would do: its address leads to the library's own path, so the
    // file is looked for beside the plug-in and not in the working directory.
    if (dladdr(reinterpret_cast<void*>(&QueryEntryCalls), &info) == 0 || info.dli_fname == nullptr)
        return kBuiltinDevice;
    std::string path = info.dli_fname;
    // A path without a slash has no directory part; the current directory stands in for it.
    const size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/SedgeTestXRDevice.txt";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return kBuiltinDevice;
    std::string text(kMaxDescription, '\0');
    // Shrinks the buffer to the bytes read. An empty file gives an empty description, not the
    // built-in one.
    text.resize(std::fread(text.data(), 1, kMaxDescription, file));
    std::fclose(file);
    return text;
}

// Reached through the haptics table. It moves nothing, but traces the request and reports success.
bool SendImpulse(int32_t device, int32_t channel, float amplitude, float duration)
{
    char text[128];
    std::snprintf(text, sizeof(text), "haptic impulse on device %d channel %d amplitude %.2f for %.2f s", int(device), int(channel),
        double(amplitude), double(duration));
    Trace(text);
    return true;
}

// The table of haptics entry points; the slots that are not filled below stay null.
void* s_Haptics[kXRHapticsRecordSize] = {};

// Pressed, tracked, half-pulled trigger, stick up and to the right: visible on every bridge.
void SetValues()
{
    const float trigger = 0.5f, stick[2] = {0.25f, 0.5f}, rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const uint8_t on = 1;
    // The features' types are not known here, so each index is offered values of 4, 8, 1 and 16
    // bytes until one is accepted. This relies on the engine refusing a size that does not fit: a
    // two-axis feature turns down the 4 bytes and takes the 8. Indices without a feature refuse
    // all four.
    for (uint32_t i = 0; i < 64; ++i)
    {
        if (s_Input->SetFeatureValue(1, i, &trigger, 4) == 0 || s_Input->SetFeatureValue(1, i, stick, 8) == 0 ||
            s_Input->SetFeatureValue(1, i, &on, 1) == 0)
            continue;
        s_Input->SetFeatureValue(1, i, rotation, 16);
    }
}
}

extern "C" __attribute__((visibility("default"))) void XRSDKPreInit(PluginInterfaceRegistry* registry)
{
    // Counted before any look-up, so calls that find no interface count too.
    ++s_EntryCalls;
    auto* preInit = static_cast<XRPreInitPluginInterface*>(
        registry->GetInterfaceSplit(kXRPreInitInterfaceGUIDHigh, kXRPreInitInterfaceGUIDLow));
    if (preInit == nullptr)
        return;
    // Static, so that the registered address stays valid after the entry returns.
    static const XRPreInitProvider provider = {nullptr, &QueryEntryCalls, &QuerySum, nullptr, nullptr};
    preInit->RegisterProvider(&provider);

    s_Trace = static_cast<XRTracePluginInterface*>(registry->GetInterfaceSplit(kXRTraceInterfaceGUIDHigh, kXRTraceInterfaceGUIDLow));
    s_Input = static_cast<XRInputProviderPluginInterface*>(registry->GetInterfaceSplit(kXRInputProviderGUIDHigh, kXRInputProviderGUIDLow));
    auto* stats = static_cast<XRStatsPluginInterface*>(registry->GetInterfaceSplit(kXRStatsInterfaceGUIDHigh, kXRStatsInterfaceGUIDLow));
    // The provider is registered by now, so its queries work even where there is no input
    // interface.
    if (s_Input == nullptr)
        return;
    Description description;
    description.text = ReadDescription();
    // The description lives on this stack frame, and Define must have run by the time the call
    // returns, because its haptics fields are read below. Anything but 0 means a refusal.
    if (s_Input->ConnectDevice(1, &Define, &description) != 0)
    {
        Trace("the device description was refused");
        return;
    }
    SetValues();
    if (description.haptics)
    {
        s_Haptics[kXRHapticsSendImpulse] = reinterpret_cast<void*>(&SendImpulse);
        // Channel count and rate come from the description: "haptics 1 320" gives 1 and 320.
        const XRHapticCapabilities capabilities = {description.hapticChannels, true, false, 0, description.hapticRate, 0, 0};
        s_Input->SetHaptics(1, &capabilities, s_Haptics);
    }
    // Keeps this value when there is no statistics interface or the source is not accepted.
    uint32_t stat = 0xFFFFFFFFu;
    if (stats != nullptr && stats->RegisterStatSource(&s_StatSource) == 0)
    {
        stat = stats->RegisterStatDefinition(&s_StatSource, "TestPlugin.Connected", 0);
        stats->SetStatFloat(stat, 1.0f);
    }
    char text[64];
    std::snprintf(text, sizeof(text), "device connected; statistic %u set", unsigned(stat));
    Trace(text);
}

extern "C" __attribute__((visibility("default"))) void SedgeTestXRPluginDisconnect()
{
    // Harmless before the entry has run, as the interface is still null. Only the device goes; the
    // provider and the statistic stay registered.
    if (s_Input != nullptr && s_Input->DisconnectDevice(1) == 0)
        Trace("device disconnected");
}
