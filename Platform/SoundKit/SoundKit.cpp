/*
 * Mixes sounds in software by pulling fixed-size blocks through a graph of units: the soundcard
 * unit pulls the master group, groups pull their children and channels, and a channel resamples,
 * pans and attenuates its sound into its own buffer. Control calls and the mixer share one
 * recursive lock per system, so a setting changes between blocks and not inside one. Output,
 * speaker mode, rate and block size must be chosen before init, because the buffers are sized from
 * them. A channel that runs out inside the mixer is only marked and queued; update() then calls
 * its owner back and frees the slot, while stop() does both at once. Named calls can be made to
 * fail through a table shared by all systems.
 */
#include "Platform/SoundKit/SoundKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SoundKit
{
namespace
{
// Guards g_Injected, which is shared by all systems and so cannot rely on the lock of one of them.
std::mutex g_InjectMutex;
// Call name to the result it returns and how many calls still fail. A count of 2 fails the next
// two calls and then lets them pass, 0 is used up, and a negative count lasts until the table is
// cleared.
std::map<std::string, std::pair<Result, int>> g_Injected;

// Indexed by the numeric result code, so the order here must follow the Result values. A line
// added in the middle shifts the texts after it, and a line too few leaves a null pointer at the
// end, which ResultString would hand out.
const char* const kErrorTexts[kResultCount] = {
    "No errors.",
    "Tried to call lock a second time before unlock was called.",
    "Tried to call a function on a complex object that failed (bad index).",
    "A tag could not be read.",
    "Error trying to initialize the CD drive.",
    "The CD drive is in use.",
    "The CD drive could not be found.",
    "The CD drive is not ready.",
    "The CD drive could not seek.",
    "Communication with the CD drive failed.",
    "No free channel could be allocated.",
    "Error initializing the output device to the requested format.",
    "The codec is not supported.",
    "The requested DMA channel is not available.",
    "Invalid DSP connection.",
    "The DSP unit is not connected to the graph.",
    "A DSP unit could not be found.",
    "A DSP unit is already running.",
    "The DSP unit has too many inputs.",
    "Error loading or reading a file.",
    "A file could not be seeked.",
    "Media was ejected while reading.",
    "End of file reached while reading.",
    "The file was not found.",
    "Unwanted file access occurred.",
    "Unsupported file or audio format.",
    "A HTTP error occurred.",
    "The server asked for access credentials.",
    "Proxy authentication is needed.",
    "A HTTP server error occurred.",
    "The HTTP request timed out.",
    "The sound kit was not initialized correctly.",
    "Cannot call this command after the system was initialized.",
    "An internal sound kit error occurred.",
    "Invalid buffer size.",
    "Value passed in was a NaN, an infinity or a denormal.",
    "An invalid object handle was used.",
    "An invalid parameter was passed to this function.",
    "An invalid seek position was passed.",
    "An invalid speaker was passed.",
    "The syncpoint did not come from this sound.",
    "The vectors passed in are not unit length or perpendicular.",
    "Reached the maximum count of audible playbacks.",
    "Not enough memory or resources.",
    "Cannot use point memory here.",
    "Not enough memory or resources on the device.",
    "The needed 3D setting was not enabled.",
    "Tried to use a feature that needs hardware support.",
    "A network error occurred.",
    "Could not connect to the server.",
    "A socket error occurred.",
    "The requested network address is unavailable.",
    "The network operation would block.",
    "The operation could not complete because of an unknown reason.",
    "The operation could not be performed because the object is not ready yet.",
    "Could not allocate an output resource.",
    "Could not create an output resource.",
    "The output device has no control panel.",
    "The output device is not enabled.",
    "The output driver call failed.",
    "The output could not be initialized.",
    "The output format is not supported by the device.",
    "The output device is already in use.",
    "The output could not be created.",
    "An error occurred in the output plug-in.",
    "The output plug-in's settings are invalid.",
    "The plug-in is missing.",
    "The plug-in could not be loaded.",
    "The plug-in's instance count was exceeded.",
    "The plug-in version is not supported.",
    "A record-time operation failed.",
    "The reverb instance could not be created.",
    "The subsound is in use.",
    "The subsound was allocated already.",
    "The subsound cannot be used here.",
    "The subsound is of a different format.",
    "The tag was not found.",
    "Too many channels were requested.",
    "Something in the kit is not implemented.",
    "The kit was not initialized.",
    "The call is not supported by this output or this kind of object.",
    "An update was missing.",
    "The version of the data is not supported.",
    "An event failed.",
    "An event property was invalid.",
    "An event is at its instance limit.",
    "An event was not found.",
    "An event is not yet loaded.",
    "A music cue is not found.",
    "A music entity is not found.",
    "A music parameter is not found.",
    "A music segment is not found.",
    "A music internal error occurred.",
    "The music file is invalid.",
    "Not enough memory for the music system.",
    "A music operation is pending.",
};

// A NaN fails both comparisons and comes back unchanged, so a caller that needs a finite number
// has to test for it first.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Links `input` into `dsp` and returns the connection. The system owns the connection and
// Disconnect does not take it out of that list, so a pointer handed out earlier still leads to an
// object after the link is cut. No check is made for a second link between the same two units; it
// simply adds the input twice.
DSPConnection* ConnectBetween(DSP* dsp, DSP* input)
{
    auto connection = std::make_unique<DSPConnection>();
    connection->m_System = dsp->m_System;
    connection->m_Input = input;
    connection->m_Output = dsp;
    DSPConnection* made = connection.get();
    if (dsp->m_System)
        dsp->m_System->m_Connections.push_back(std::move(connection));
    else
        connection.release(); // a unit outside any system is never made
    // m_Inputs and m_InputConnections run in parallel: entry k of one belongs to entry k of the
    // other. PullDSP finds the mix of an input by that index, so code that adds or removes in one
    // must do the same in the other.
    dsp->m_Inputs.push_back(input);
    dsp->m_InputConnections.push_back(made);
    input->m_Outputs.push_back(dsp);
    return made;
}

// Cuts every link from `input` to `output`, and does nothing when there is none. The walk goes
// backwards so that an erase does not move entries still to be visited.
void Disconnect(DSP* output, DSP* input)
{
    auto& ins = output->m_Inputs;
    auto& connections = output->m_InputConnections;
    for (size_t i = ins.size(); i-- > 0;)
        if (ins[i] == input)
        {
            // A null input marks the connection as cut. The object lives on in the system's list,
            // and its unit getters answer kErrInvalidHandle from here on.
            connections[i]->m_Input = nullptr;
            ins.erase(ins.begin() + std::ptrdiff_t(i));
            connections.erase(connections.begin() + std::ptrdiff_t(i));
        }
    auto& outs = input->m_Outputs;
    // The loop above removed each link between the two, so all mentions of `output` go too, not
    // just the first.
    outs.erase(std::remove(outs.begin(), outs.end(), output), outs.end());
}

// Makes `replacement` the input of `output` where `previous` was, keeping the connection and its mix.
void ReplaceInput(DSP* output, DSP* previous, DSP* replacement)
{
    // Touches the input side alone. The m_Outputs lists of `previous` and `replacement` are left
    // to the caller, as InsertAbove and DSP::remove do.
    for (size_t i = 0; i < output->m_Inputs.size(); ++i)
        if (output->m_Inputs[i] == previous)
        {
            output->m_Inputs[i] = replacement;
            output->m_InputConnections[i]->m_Input = replacement;
        }
}

// Puts `dsp` above `head`: it takes over head's outputs (in place, keeping order) and pulls head.
void InsertAbove(DSP* head, DSP* dsp)
{
    // With a group G pulling head H, the chain G <- H becomes G <- dsp <- H. ReplaceInput does not
    // change head's output list, so walking that list here stays valid.
    for (DSP* out : head->m_Outputs)
    {
        ReplaceInput(out, head, dsp);
        dsp->m_Outputs.push_back(out);
    }
    // Cleared before the new link is made, so that afterwards `dsp` is the one output head has.
    head->m_Outputs.clear();
    ConnectBetween(dsp, head);
}

// Works out the coefficients of a second-order low-pass or high-pass filter from parameter 0, the
// cutoff in Hz, and parameter 1, the Q. A unit with fewer parameters gets 5000 Hz and 0.7071.
// Types other than low-pass take the high-pass branch, so callers must pass one of these two.
void ComputeBiquad(DSP& dsp, int rate)
{
    float cutoff = dsp.m_Params.size() > 0 ? dsp.m_Params[0] : 5000.0f;
    float q = dsp.m_Params.size() > 1 ? dsp.m_Params[1] : 0.70710678f;
    // The cutoff has to stay under half the rate for the filter to make sense. At 48000 Hz the
    // upper limit is 23520 Hz.
    cutoff = Clamp(cutoff, 10.0f, rate * 0.49f);
    // Q divides below, so a Q of zero must not get through. The smallest value used is 0.1.
    q = std::max(q, 0.1f);
    double w0 = 2.0 * M_PI * cutoff / rate;
    double c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    double a0 = 1.0 + alpha;
    double b0, b1, b2;
    if (dsp.m_Type == kDSPTypeLowPass)
    {
        // At 0 Hz the b terms add up to 2(1 - c), which is also the sum of the a terms, so a
        // steady signal passes with gain 1. In the high-pass branch the b terms add up to zero and
        // a steady signal is removed.
        b0 = (1.0 - c) / 2.0; b1 = 1.0 - c; b2 = b0;
    }
    else
    {
        b0 = (1.0 + c) / 2.0; b1 = -(1.0 + c); b2 = b0;
    }
    // Everything is divided by a0 here, so the loop in RunBiquad needs no division per sample.
    dsp.m_B0 = float(b0 / a0); dsp.m_B1 = float(b1 / a0); dsp.m_B2 = float(b2 / a0);
    dsp.m_A1 = float(-2.0 * c / a0); dsp.m_A2 = float((1.0 - alpha) / a0);
    // Remembers the rate the coefficients belong to. RunBiquad compares it, and setParameter sets
    // it to 0 to have them worked out again.
    dsp.m_FilterRate = rate;
}

// Filters interleaved samples, one channel after the other. Four floats per channel carry over
// from block to block: the last two inputs, then the last two outputs. Without them each block
// would start from silence and click at its edge.
void RunBiquad(DSP& dsp, const float* in, float* out, unsigned frames, int channels, int rate)
{
    if (dsp.m_FilterRate != rate)
        ComputeBiquad(dsp, rate);
    // A new channel count makes the old history meaningless, so it restarts at zero. This also
    // sets up the history on the first block.
    if (dsp.m_FilterState.size() != size_t(channels) * 4)
        dsp.m_FilterState.assign(size_t(channels) * 4, 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        float* s = &dsp.m_FilterState[size_t(c) * 4];
        for (unsigned i = 0; i < frames; ++i)
        {
            float x = in[size_t(i) * channels + c];
            float y = dsp.m_B0 * x + dsp.m_B1 * s[0] + dsp.m_B2 * s[1] - dsp.m_A1 * s[2] - dsp.m_A2 * s[3];
            // The older value has to move before the newer one overwrites it: s[1] takes s[0]
            // before s[0] takes x, and likewise for the outputs.
            s[1] = s[0]; s[0] = x; s[3] = s[2]; s[2] = y;
            out[size_t(i) * channels + c] = y;
        }
    }
}

Vector Sub(const Vector& a, const Vector& b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector Cross(const Vector& a, const Vector& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
} // namespace

// Takes a plain int so that a number outside the table can be asked about too; it gives the
// "Unknown error." text.
const char* ResultString(int result)
{
    if (result < 0 || result >= kResultCount)
        return "Unknown error.";
    return kErrorTexts[result];
}

// Constant-power panning: the squares of the two gains add up to 1, so a sound keeps its loudness
// as it moves. Pan -1 gives left 1 and right 0, and pan 0 gives about 0.707 on both sides. Values
// beyond -1 and 1 count as those ends.
void PanGains(float pan, float& left, float& right)
{
    float a = (Clamp(pan, -1.0f, 1.0f) + 1.0f) * float(M_PI) / 4.0f;
    left = std::cos(a);
    right = std::sin(a);
}

// A second call with the same name replaces the first entry and its count. The entry applies to
// whichever system makes that call next.
void System::InjectFailure(const std::string& call, Result result, int count)
{
    std::lock_guard<std::mutex> lock(g_InjectMutex);
    g_Injected[call] = { result, count };
}

void System::ClearInjectedFailures()
{
    std::lock_guard<std::mutex> lock(g_InjectMutex);
    g_Injected.clear();
}

// Answers whether the named call should fail now, and takes one off a positive count. `result` is
// written only when the answer is true.
bool System::CheckInjected(const char* call, Result* result)
{
    if (m_InternalCalls > 0)
        return false; // the kit's own use of its calls is not what a test fails
    std::lock_guard<std::mutex> lock(g_InjectMutex);
    auto it = g_Injected.find(call);
    // A used-up entry stays in the table with count 0 and has no further effect.
    if (it == g_Injected.end() || it->second.second == 0)
        return false;
    // Negative counts are not lowered, which is why they last until ClearInjectedFailures.
    if (it->second.second > 0)
        --it->second.second;
    *result = it->second.first;
    return true;
}

// Leaves the calling method with the injected result. It uses CheckInjected without an object, so
// it works inside System methods only; Channel::setPosition asks its system directly instead.
#define SK_INJECT(name) \
    do { Result injected_; if (CheckInjected(name, &injected_)) return injected_; } while (0)
// Holds the lock to the end of the enclosing scope. The mutex is recursive because these methods
// call each other with it held, as playDSP calls playSound and createDSPByType calls createDSP.
#define SK_LOCK std::lock_guard<std::recursive_mutex> lock_(m_Mutex)
// The same lock for objects that belong to a system. The mutex lives in the system, so it outlasts
// a unit or group that deletes itself while holding it.
#define SK_SYSLOCK std::lock_guard<std::recursive_mutex> lock_(m_System->m_Mutex)

namespace
{
// Atomic because it is read and set without a system's lock: the default belongs to the whole
// program.
std::atomic<int> s_DefaultOutput{ kOutputSDL };
}

void SetDefaultOutput(OutputType type)
{
    // Auto-detect and unknown become SDL. setOutput falls back on this value when it is asked to
    // detect, so it has to name a real output and not auto-detect again.
    s_DefaultOutput = type == kOutputAutoDetect || type == kOutputUnknown ? kOutputSDL : type;
}

OutputType GetDefaultOutput() { return OutputType(s_DefaultOutput.load()); }

Result System_Create(System** system)
{
    if (!system)
        return kErrInvalidParam;
    Result injected;
    // CheckInjected is a member, so a short-lived system is made just to ask. It is not the one
    // handed out.
    System probe;
    if (probe.CheckInjected("System_Create", &injected))
    {
        *system = nullptr;
        return injected;
    }
    *system = new System();
    return kOK;
}

// ---------------------------------------------------------------- System: set-up

std::string Output::DriverName(int index) const
{
    return index == 0 ? "Default output" : "Output " + std::to_string(index);
}

// Picks the output, before init only. Auto-detect is settled first: SEDGE_AUDIO_OUTPUT decides
// when set, with a name it does not know meaning SDL, and otherwise the program's default is used.
Result System::setOutput(OutputType output)
{
    SK_LOCK;
    if (m_Initialized)
        return kErrUnsupported;
    SK_INJECT("setOutput");
    if (output == kOutputAutoDetect)
    {
        const char* env = std::getenv("SEDGE_AUDIO_OUTPUT");
        if (env)
        {
            std::string name = env;
            output = name == "wav" ? kOutputWavWriter : name == "manual" ? kOutputManual
                : name == "nosound" ? kOutputNoSound : kOutputSDL;
        }
        else
            output = GetDefaultOutput();
    }
    // A second injection point, named after the output finally chosen. A test can fail one kind of
    // output this way and let the fallback to another succeed.
    SK_INJECT(("setOutput:" + std::to_string(int(output))).c_str());
    std::unique_ptr<Output> created = CreateOutput(output);
    if (!created)
        return kErrInvalidParam;
    // The old output is replaced only once the new one exists, so a failed call leaves the earlier
    // choice in place.
    m_Output = std::move(created);
    m_OutputType = output;
    // A driver index belongs to one output, so the choice starts again at the first driver.
    m_Driver = 0;
    return kOK;
}

Result System::getOutput(OutputType* output)
{
    SK_LOCK;
    if (output)
        *output = m_OutputType;
    return kOK;
}

Result System::getNumDrivers(int* count)
{
    SK_LOCK;
    SK_INJECT("getNumDrivers");
    // Drivers can be counted before an output was chosen; one is then chosen by auto-detect. If
    // that fails, the call still returns kOK with a count of 0.
    if (!m_Output)
        setOutput(kOutputAutoDetect);
    if (count)
        *count = m_Output ? m_Output->DriverCount() : 0;
    return kOK;
}

Result System::getDriver(int* driver)
{
    SK_LOCK;
    SK_INJECT("getDriver");
    if (driver)
        *driver = m_Driver;
    return kOK;
}

Result System::setDriver(int driver)
{
    SK_LOCK;
    SK_INJECT("setDriver");
    int count = m_Output ? m_Output->DriverCount() : 0;
    // With no output yet, or one without drivers, index 0 is still accepted as the default; any
    // other index is refused.
    if (driver < 0 || driver >= std::max(count, 1))
        return kErrInvalidParam;
    m_Driver = driver;
    return kOK;
}

Result System::getDriverInfo(int index, char* name, int nameLength, uint8_t guid[16])
{
    SK_LOCK;
    SK_INJECT("getDriverInfo");
    int count = m_Output ? m_Output->DriverCount() : 0;
    if (index < 0 || index >= count)
        return kErrInvalidParam;
    if (name && nameLength > 0)
        snprintf(name, size_t(nameLength), "%s", m_Output->DriverName(index).c_str());
    if (guid)
    {
        // Identifiers are stable per driver index: the index in the last byte.
        std::memset(guid, 0, 16);
        guid[0] = 'S';
        guid[1] = 'K';
        // One more than the index, so driver 0 ends in 1 and driver 2 in 3.
        guid[15] = uint8_t(index + 1);
    }
    return kOK;
}

Result System::getDriverCaps(int index, unsigned* caps, int* rate, int* speakerMode)
{
    SK_LOCK;
    SK_INJECT("getDriverCaps");
    if (!m_Output || index < 0 || index >= m_Output->DriverCount())
        return kErrInvalidParam;
    if (caps)
        *caps = 0;
    if (rate)
        *rate = m_Output->DriverRate();
    if (speakerMode)
    {
        // The variable overrides the reported speaker mode, for which 2 is the normal answer. atoi
        // turns text that is not a number into 0.
        const char* env = std::getenv("SEDGE_AUDIO_DRIVER_SPEAKERMODE");
        *speakerMode = env ? std::atoi(env) : 2;
    }
    return kOK;
}

namespace
{
// Interleaved channel count for a speaker mode. Modes 2 and 7 have no case of their own and give
// two channels.
int ChannelsForSpeakerMode(int mode)
{
    switch (mode)
    {
    case 1: return 1;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 8;
    default: return 2;
    }
}
} // namespace

// Refused after init, because the buffers of the units and the scratch buffers are sized from the
// channel count. The second injection name carries the mode, so a test can refuse mode 6, say, and
// accept the others.
Result System::setSpeakerMode(int mode)
{
    SK_LOCK;
    if (m_Initialized)
        return kErrUnsupported;
    SK_INJECT("setSpeakerMode");
    SK_INJECT(("setSpeakerMode:" + std::to_string(mode)).c_str());
    if (mode < 1 || mode > 7)
        return kErrInvalidParam;
    m_SpeakerMode = mode;
    m_OutputChannels = ChannelsForSpeakerMode(mode);
    return kOK;
}

Result System::getSpeakerMode(int* mode)
{
    SK_LOCK;
    if (mode)
        *mode = m_SpeakerMode;
    return kOK;
}

Result System::setDSPBufferSize(unsigned length, int count)
{
    SK_LOCK;
    if (m_Initialized)
        return kErrUnsupported;
    SK_INJECT("setDSPBufferSize");
    // A block has 64 to 8192 frames. The length sets how often the mixer looks at changed
    // settings: 1024 frames at 48000 Hz is about 21 ms.
    if (length < 64 || length > 8192 || count < 2)
        return kErrInvalidParam;
    m_BlockLength = length;
    m_BlockCount = count;
    return kOK;
}

Result System::getDSPBufferSize(unsigned* length, int* count)
{
    SK_LOCK;
    SK_INJECT("getDSPBufferSize");
    if (length)
        *length = m_BlockLength;
    if (count)
        *count = m_BlockCount;
    return kOK;
}

Result System::setSoftwareFormat(int rate, SoundFormat format, int, int, int)
{
    SK_LOCK;
    if (m_Initialized)
        return kErrUnsupported;
    SK_INJECT("setSoftwareFormat");
    // The rate is part of this name, so one rate can be made to fail while a retry with another
    // goes through.
    SK_INJECT(("setSoftwareFormat:" + std::to_string(rate)).c_str());
    if (rate < 8000 || rate > 192000)
        return kErrInvalidParam;
    m_Rate = rate;
    m_Format = format;
    return kOK;
}

Result System::getSoftwareFormat(int* rate, SoundFormat* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits)
{
    SK_LOCK;
    SK_INJECT("getSoftwareFormat");
    if (rate)
        *rate = m_Rate;
    if (format)
        *format = m_Format;
    if (outputChannels)
        *outputChannels = m_OutputChannels;
    if (maxInputChannels)
        *maxInputChannels = 8;
    if (resampler)
        *resampler = 1; // linear
    if (bits)
        *bits = 16;
    return kOK;
}

Result System::setSoftwareChannels(int count)
{
    SK_LOCK;
    if (m_Initialized)
        return kErrUnsupported;
    SK_INJECT("setSoftwareChannels");
    if (count < 0 || count > 4095)
        return kErrInvalidParam;
    // How many channels are really heard at a time; UpdateVoices makes the rest virtual. With 0,
    // every channel is virtual and the sounds advance in silence.
    m_SoftwareChannels = count;
    return kOK;
}

Result System::setStreamBufferSize(unsigned, TimeUnit)
{
    SK_INJECT("setStreamBufferSize");
    return kOK;
}

Result System::setAdvancedSettings(void*)
{
    SK_INJECT("setAdvancedSettings");
    return kOK;
}

Result System::setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read, FileSeekCallback seek, void*, void*, int)
{
    SK_LOCK;
    SK_INJECT("setFileSystem");
    m_FileOpen = open;
    m_FileClose = close;
    m_FileRead = read;
    m_FileSeek = seek;
    return kOK;
}

Result System::setCallback(SystemCallback callback)
{
    SK_LOCK;
    SK_INJECT("setCallback");
    m_Callback = callback;
    return kOK;
}

Result System::set3DRolloffCallback(RolloffCallback callback)
{
    SK_LOCK;
    SK_INJECT("set3DRolloffCallback");
    // When set, ProduceChannel asks this callback for the attenuation in place of the built-in
    // distance curve. Null brings the built-in curve back.
    m_Rolloff = callback;
    return kOK;
}

Result System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    SK_LOCK;
    SK_INJECT("set3DSettings");
    m_DopplerScale = dopplerScale;
    m_DistanceFactor = distanceFactor;
    m_RolloffScale = rolloffScale;
    return kOK;
}

Result System::set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity, const Vector* forward, const Vector* up)
{
    SK_LOCK;
    // There is one listener, index 0. Null arguments leave the stored vector as it was, so a
    // caller can move the listener without turning it.
    if (listener != 0)
        return kErrInvalidParam;
    if (position) m_ListenerPos = *position;
    if (velocity) m_ListenerVel = *velocity;
    if (forward) m_ListenerForward = *forward;
    if (up) m_ListenerUp = *up;
    return kOK;
}

Result System::getVersion(unsigned* version)
{
    if (version)
        *version = 0x00010000;
    return kOK;
}

// Builds the fixed part of the graph, then opens the output. The soundcard unit is the root, and
// the master group and the reverb unit feed it. If the output does not open, everything is torn
// down through close() and the result is kErrOutputInit, whatever the output reported.
Result System::init(int maxChannels, unsigned, void*)
{
    // A unique_lock and not SK_LOCK, because the failure path below has to let go of it early.
    std::unique_lock<std::recursive_mutex> lock(m_Mutex);
    if (m_Initialized)
        return kErrUnsupported;
    SK_INJECT("init");
    if (maxChannels < 1 || maxChannels > 4095)
        return kErrInvalidParam;
    // No output was chosen beforehand, so the stored type decides. It may be auto-detect, which
    // setOutput settles.
    if (!m_Output)
    {
        Result r = setOutput(m_OutputType);
        if (r != kOK)
            return r;
    }
    m_MaxChannels = maxChannels;
    // Channels are made as sounds first need them (a game asks for thousands and
    // plays a few); the room is kept so that one added during a walk of the list
    // (a callback that plays a sound) leaves the walk's iterators valid.
    m_Channels.clear();
    m_Channels.reserve(size_t(maxChannels));
    m_Scratch.assign(size_t(m_BlockLength) * m_OutputChannels, 0.0f);
    m_ChannelScratch.assign(size_t(m_BlockLength) * m_OutputChannels, 0.0f);
    m_Clock = 0;

    // The root has no owner and no read callback, so PullDSP hands on the plain sum of its inputs.
    // It is in m_DSPs, which close() deletes.
    m_Soundcard = new DSP();
    m_Soundcard->m_System = this;
    snprintf(m_Soundcard->m_Desc.name, sizeof(m_Soundcard->m_Desc.name), "Soundcard");
    m_Soundcard->m_Buffer.assign(size_t(m_BlockLength) * m_OutputChannels, 0.0f);
    m_DSPs.push_back(m_Soundcard);

    ChannelGroup* master = nullptr;
    // While this is above zero, CheckInjected lets everything pass. A failure meant for a test's
    // own createChannelGroup call is then not used up here, where the results are not looked at.
    ++m_InternalCalls;
    // m_Master is still null at this point, so the new group gets no parent. That is right for the
    // master, which is linked to the soundcard by hand below.
    createChannelGroup("master", &master);
    master->m_IsMaster = true;
    ConnectBetween(m_Soundcard, master->m_Head);
    m_Master = master;

    createDSPByType(kDSPTypeSFXReverb, &m_Reverb);
    --m_InternalCalls;
    ConnectBetween(m_Soundcard, m_Reverb);

    // Set before the output opens. An output with its own thread may ask for blocks at once and
    // would get silence otherwise, and close() returns without doing anything on a system that is
    // not initialized.
    m_Initialized = true;
    Result opened = m_Output->Open(*this);
    if (opened != kOK)
    {
        // close() must not run with the lock held here: it closes the output, whose thread may be
        // waiting for this same lock to mix a block.
        lock.unlock();
        close();
        return kErrOutputInit;
    }
    return kOK;
}

// Takes the system apart in a fixed order: output, loader threads, channels, sounds, groups,
// units, reverbs. Pointers to any of them are dead afterwards. The system itself stays and can be
// set up again with init; a call on one that is not initialized just returns kOK.
Result System::close()
{
    std::unique_ptr<Output> output;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (!m_Initialized)
            return kOK;
        // Moved out under the lock and closed after it is released, so that the output's thread
        // can finish its last block.
        output = std::move(m_Output);
    }
    // The output's thread takes the lock per block: close it outside.
    if (output)
        output->Close();
    // Loads still running finish first; they take the lock to add subsounds.
    std::vector<Sound*> sounds;
    {
        SK_LOCK;
        // A copy, so that the loaders can be waited for without the lock they need to finish.
        sounds = m_Sounds;
    }
    for (Sound* sound : sounds)
        if (sound->m_Loader.joinable())
            sound->m_Loader.join();
    SK_LOCK;
    for (auto& channel : m_Channels)
        if (channel->m_InUse)
        {
            // Owners are not told about channels ended by a shutdown; the callback is dropped
            // before FinishChannel could call it.
            channel->m_Callback = nullptr;
            FinishChannel(*channel, true);
        }
    m_PendingEnds.clear();
    // Walks a copy, so a release that changes m_Sounds does not upset the loop. Subsounds are
    // skipped here and not released on their own.
    for (Sound* sound : std::vector<Sound*>(m_Sounds))
        if (!sound->m_Parent)
            sound->release();
    // Deleting a group leaves its unit alone, because the unit is in m_DSPs and goes with the loop
    // below.
    for (ChannelGroup* group : m_Groups)
        delete group;
    m_Groups.clear();
    for (DSP* dsp : m_DSPs)
    {
        // The release callback runs before the unit is deleted, since it still gets the unit's
        // state.
        if (dsp->m_Desc.release && !dsp->m_Released)
            dsp->m_Desc.release(&dsp->m_State);
        delete dsp;
    }
    m_DSPs.clear();
    for (Reverb* reverb : m_Reverbs)
        delete reverb;
    m_Reverbs.clear();
    m_Channels.clear();
    m_Master = nullptr;
    m_Soundcard = nullptr;
    m_Reverb = nullptr;
    m_Initialized = false;
    // Back to auto-detect, so a later init without setOutput looks at the environment and the
    // default again.
    m_OutputType = kOutputAutoDetect;
    return kOK;
}

Result System::registerOutput(const OutputDescription* description, unsigned* handle)
{
    SK_LOCK;
    SK_INJECT("registerOutput");
    if (description == nullptr || description->create == nullptr || handle == nullptr)
        return kErrInvalidParam;
    // The description is copied into the list, and the handle is its position counted from 1. The
    // first one registered gets 1, which leaves 0 as an invalid handle.
    m_OutputPlugins.push_back(*description);
    *handle = unsigned(m_OutputPlugins.size());
    return kOK;
}

Result System::createOutputByPlugin(unsigned handle, Output** output)
{
    SK_LOCK;
    if (output == nullptr)
        return kErrInvalidParam;
    *output = nullptr;
    SK_INJECT("createOutputByPlugin");
    // Handles start at 1, hence the test for 0 and the index handle - 1 below. The output pointer
    // was already set to null, so a refused handle leaves null there.
    if (handle == 0 || handle > m_OutputPlugins.size())
        return kErrInvalidHandle;
    *output = m_OutputPlugins[handle - 1].create();
    return *output != nullptr ? kOK : kErrMemory;
}

Result System::release()
{
    close();
    // The object deletes itself, so the caller's pointer must not be used after this call.
    delete this;
    return kOK;
}

// Meant to be called regularly by the program. Channels that ended in the mixer keep their slot,
// and count as in use, until this call finishes them.
Result System::update()
{
    SK_LOCK;
    if (!m_Initialized)
        return kErrUnsupported;
    SK_INJECT("update");
    // Channels that ended in the mixer tell their owners here, on the caller's thread.
    std::vector<Channel*> ended;
    // The list is taken over whole before any callback runs. Callbacks may stop or start channels,
    // which changes m_PendingEnds, and the walk below must not see that.
    ended.swap(m_PendingEnds);
    // Checked again for each channel: a callback for an earlier one may have stopped this one, or
    // even started a new sound in its slot, which then has not ended.
    for (Channel* channel : ended)
        if (channel->m_InUse && channel->m_Ended)
            FinishChannel(*channel, false);
    if (m_Callback && m_DriversChangedNotice > 0)
    {
        // One notice per update, so a count of 3 takes three updates to deliver.
        --m_DriversChangedNotice;
        m_Callback(this, 0, nullptr, nullptr);
    }
    return kOK;
}

Result System::getMasterChannelGroup(ChannelGroup** group)
{
    SK_LOCK;
    SK_INJECT("getMasterChannelGroup");
    if (!m_Initialized || !group)
        return kErrInvalidParam;
    *group = m_Master;
    return kOK;
}

// Makes a group with a unit of its own. Channels and child groups feed m_Unit, and the group's
// sound leaves from m_Head. The two are the same unit until addDSP puts effects above it.
Result System::createChannelGroup(const char* name, ChannelGroup** group)
{
    SK_LOCK;
    SK_INJECT("createChannelGroup");
    if (!group)
        return kErrInvalidParam;
    auto* created = new ChannelGroup();
    created->m_System = this;
    created->m_Name = name ? name : "";
    DSP* unit = new DSP();
    unit->m_System = this;
    snprintf(unit->m_Desc.name, sizeof(unit->m_Desc.name), "%s", created->m_Name.c_str());
    // The owner makes PullDSP apply the group's volume and mute to this unit, and makes
    // DSP::release refuse it, so that it lives as long as the group.
    unit->m_OwnerGroup = created;
    unit->m_Buffer.assign(size_t(m_BlockLength) * m_OutputChannels, 0.0f);
    m_DSPs.push_back(unit);
    created->m_Unit = created->m_Head = unit;
    m_Groups.push_back(created);
    // A new group plays into the master until it is added elsewhere.
    if (m_Master)
    {
        created->m_Parent = m_Master;
        m_Master->m_Children.push_back(created);
        ConnectBetween(m_Master->m_Unit, created->m_Head);
    }
    *group = created;
    return kOK;
}

// Makes a unit from a copy of the description. It is connected to nothing at first and is heard
// once it is added to a group, a channel or another unit, or played with playDSP.
Result System::createDSP(const DSPDescription* description, DSP** dsp)
{
    SK_LOCK;
    SK_INJECT("createDSP");
    if (!description || !dsp)
        return kErrInvalidParam;
    DSP* created = new DSP();
    created->m_System = this;
    created->m_Desc = *description;
    created->m_State.instance = created;
    // Parameters start at 0 and a negative count means none. Units that need other defaults have
    // to set them, as createDSPByType does for its filters.
    created->m_Params.assign(size_t(std::max(0, description->numParameters)), 0.0f);
    created->m_Buffer.assign(size_t(m_BlockLength) * m_OutputChannels, 0.0f);
    created->m_UserData = description->userData;
    // State and user data are filled in before the create callback, which gets the state and may
    // read both.
    created->m_State.pluginData = description->userData;
    // A unit whose create callback fails is never handed out (nor released).
    if (created->m_Desc.create)
    {
        const Result result = created->m_Desc.create(&created->m_State);
        if (result != kOK)
        {
            delete created;
            *dsp = nullptr;
            return result;
        }
    }
    // Listed only after the create callback succeeded, so close() does not call release for a unit
    // that never came to life.
    m_DSPs.push_back(created);
    *dsp = created;
    return kOK;
}

Result System::createReverb(Reverb** reverb)
{
    SK_LOCK;
    SK_INJECT("createReverb");
    if (!reverb)
        return kErrInvalidParam;
    if (!m_Initialized)
        return kErrUnsupported;
    Reverb* created = new Reverb();
    created->m_System = this;
    // A new reverb starts with preset 0, the generic room.
    created->m_Properties = ReverbPreset(0);
    m_Reverbs.push_back(created);
    *reverb = created;
    return kOK;
}

Result Reverb::release()
{
    SK_SYSLOCK;
    auto& list = m_System->m_Reverbs;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The lock is still held here. That works because the mutex belongs to the system and not to
    // the object being deleted.
    delete this;
    return kOK;
}

Result Reverb::setActive(bool active)
{
    SK_SYSLOCK;
    m_Active = active;
    return kOK;
}

Result Reverb::getActive(bool* active)
{
    SK_SYSLOCK;
    if (active)
        *active = m_Active;
    return kOK;
}

Result Reverb::set3DAttributes(const Vector* position, float minDistance, float maxDistance)
{
    SK_SYSLOCK;
    // Written as negated comparisons so that a NaN is refused too: NaN >= 0 is false. Equal
    // distances are allowed.
    if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance))
        return kErrInvalidParam;
    if (position)
        m_Position = *position;
    m_MinDistance = minDistance;
    m_MaxDistance = maxDistance;
    return kOK;
}

Result Reverb::get3DAttributes(Vector* position, float* minDistance, float* maxDistance)
{
    SK_SYSLOCK;
    if (position)
        *position = m_Position;
    if (minDistance)
        *minDistance = m_MinDistance;
    if (maxDistance)
        *maxDistance = m_MaxDistance;
    return kOK;
}

Result Reverb::setProperties(const ReverbProperties* properties)
{
    SK_SYSLOCK;
    if (!properties)
        return kErrInvalidParam;
    m_Properties = *properties;
    return kOK;
}

Result Reverb::getProperties(ReverbProperties* properties)
{
    SK_SYSLOCK;
    if (!properties)
        return kErrInvalidParam;
    *properties = m_Properties;
    return kOK;
}

namespace
{
// Our presets: the character of each environment from its decay, its
// brightness (HF level and ratio) and the strength and timing of its early and
// late parts.
ReverbProperties MakePreset(int environment, float envDiffusion, int roomHF, float decay, float hfRatio, int reflections,
    float reflectionsDelay, int reverb, float reverbDelay, float diffusion, float density, unsigned flags)
{
    // Values the presets have in common are set here, the rest come from the arguments. The braces
    // set any field not named below to zero.
    ReverbProperties p {};
    p.instance = 0;
    p.environment = environment;
    p.environmentDiffusion = envDiffusion;
    p.room = -1000;
    p.roomHF = roomHF;
    p.roomLF = 0;
    p.decayTime = decay;
    p.decayHFRatio = hfRatio;
    p.decayLFRatio = 1.0f;
    p.reflections = reflections;
    p.reflectionsDelay = reflectionsDelay;
    p.reverb = reverb;
    p.reverbDelay = reverbDelay;
    p.modulationTime = 0.25f;
    p.modulationDepth = 0.0f;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.diffusion = diffusion;
    p.density = density;
    p.flags = flags;
    return p;
}
}

// The table is built on the first call and lives to the end of the program, so the reference can
// be kept. A row's place must equal its environment number, since the number is used as the index.
const ReverbProperties& ReverbPreset(int environment)
{
    static const ReverbProperties kPresets[kReverbPresetCount] = {
        MakePreset(0, 1.0f, -100, 1.5f, 0.8f, -2600, 0.007f, 200, 0.011f, 100, 100, 0x3f),    // generic
        MakePreset(1, 1.0f, -6000, 0.2f, 0.1f, -1200, 0.001f, 200, 0.002f, 100, 100, 0x3f),   // padded cell
        MakePreset(2, 1.0f, -450, 0.4f, 0.8f, -1650, 0.002f, 50, 0.003f, 100, 100, 0x3f),     // room
        MakePreset(3, 1.0f, -1200, 1.5f, 0.5f, -400, 0.007f, 1000, 0.011f, 100, 60, 0x3f),    // bathroom
        MakePreset(4, 1.0f, -6000, 0.5f, 0.1f, -1400, 0.003f, -1100, 0.004f, 100, 100, 0x1f), // living room
        MakePreset(5, 1.0f, -300, 2.3f, 0.6f, -700, 0.012f, 80, 0.017f, 100, 100, 0x3f),      // stone room
        MakePreset(6, 1.0f, -480, 4.3f, 0.6f, -800, 0.020f, -300, 0.030f, 100, 100, 0x3f),    // auditorium
        MakePreset(7, 1.0f, -500, 3.9f, 0.7f, -1200, 0.020f, 0, 0.029f, 100, 100, 0x3f),      // concert hall
        MakePreset(8, 1.0f, 0, 2.9f, 1.3f, -600, 0.015f, -300, 0.022f, 100, 100, 0x1f),       // cave
        MakePreset(9, 1.0f, -700, 7.2f, 0.3f, -1200, 0.020f, 20, 0.030f, 100, 100, 0x3f),     // arena
        MakePreset(10, 1.0f, -1000, 10.0f, 0.2f, -600, 0.020f, 200, 0.030f, 100, 100, 0x3f),  // hangar
        MakePreset(11, 1.0f, -4000, 0.3f, 0.1f, -1800, 0.002f, -1600, 0.030f, 100, 100, 0x3f), // carpeted hallway
        MakePreset(12, 1.0f, -300, 1.5f, 0.6f, -1200, 0.007f, 440, 0.011f, 100, 100, 0x3f),   // hallway
        MakePreset(13, 1.0f, -240, 2.7f, 0.8f, -1200, 0.013f, 400, 0.020f, 100, 100, 0x3f),   // stone corridor
        MakePreset(14, 0.3f, -270, 1.5f, 0.9f, -1200, 0.007f, 0, 0.011f, 100, 100, 0x3f),    // alley
        MakePreset(15, 0.3f, -3300, 1.5f, 0.5f, -2500, 0.160f, -230, 0.090f, 80, 100, 0x3f),  // forest
        MakePreset(16, 0.5f, -800, 1.5f, 0.7f, -2300, 0.007f, -1700, 0.011f, 50, 100, 0x3f),  // city
        MakePreset(17, 0.3f, -2500, 1.5f, 0.2f, -2800, 0.300f, -1400, 0.100f, 30, 100, 0x1f), // mountains
        MakePreset(18, 1.0f, -1000, 1.5f, 0.8f, -10000, 0.060f, 500, 0.025f, 100, 100, 0x3f), // quarry
        MakePreset(19, 0.2f, -2000, 1.5f, 0.5f, -2500, 0.180f, -1900, 0.100f, 20, 100, 0x3f), // plain
        MakePreset(20, 1.0f, 0, 1.7f, 1.5f, -1400, 0.008f, -1150, 0.012f, 100, 100, 0x1f),    // parking lot
        MakePreset(21, 0.8f, -1000, 2.8f, 0.1f, 430, 0.014f, 1000, 0.021f, 80, 60, 0x3f),     // sewer pipe
        MakePreset(22, 1.0f, -4000, 1.5f, 0.1f, -450, 0.007f, 1700, 0.011f, 100, 100, 0x3f),  // underwater
        MakePreset(23, 0.5f, 0, 8.4f, 1.4f, -115, 0.002f, 985, 0.030f, 100, 100, 0x1f),       // drugged
        MakePreset(24, 0.6f, -400, 17.2f, 0.6f, -1700, 0.020f, -600, 0.030f, 100, 100, 0x1f), // dizzy
        MakePreset(25, 0.5f, -150, 7.6f, 0.9f, -600, 0.020f, 770, 0.030f, 100, 100, 0x1f),    // psychotic
    };
    // Numbers outside the table give the nearest end: -1 gives the generic preset, and one too
    // large gives the last row.
    return kPresets[std::clamp(environment, 0, kReverbPresetCount - 1)];
}

// Fills in a description for one of the built-in types and passes it to createDSP, so a failure
// injected for "createDSP" also reaches this call. Types without a case are kErrUnsupported.
Result System::createDSPByType(DSPType type, DSP** dsp)
{
    SK_LOCK;
    SK_INJECT("createDSPByType");
    if (!dsp)
        return kErrInvalidParam;
    DSPDescription desc;
    switch (type)
    {
    case kDSPTypeLowPass:
        snprintf(desc.name, sizeof(desc.name), "Lowpass");
        desc.numParameters = 2;
        break;
    case kDSPTypeHighPass:
        snprintf(desc.name, sizeof(desc.name), "Highpass");
        desc.numParameters = 2;
        break;
    case kDSPTypeSFXReverb:
        snprintf(desc.name, sizeof(desc.name), "SFX Reverb");
        desc.numParameters = 0;
        break;
    default:
        return kErrUnsupported;
    }
    Result r = createDSP(&desc, dsp);
    if (r != kOK)
        return r;
    (*dsp)->m_Type = type;
    // createDSP left the parameters at 0. ComputeBiquad uses its own defaults only when parameters
    // are absent, so real values have to be written here; a cutoff of 0 would be raised to 10 Hz
    // and let next to nothing through a low-pass.
    if (type == kDSPTypeLowPass || type == kDSPTypeHighPass)
    {
        // Parameter 0 cutoff in Hz, parameter 1 the filter's Q.
        (*dsp)->m_Params[0] = type == kDSPTypeLowPass ? 5000.0f : 5000.0f;
        (*dsp)->m_Params[1] = 0.70710678f;
    }
    return kOK;
}

// Starts a sound on a channel and connects it to the master group. The first argument is ignored;
// the slot is a free one, then a new one up to m_MaxChannels, then one taken from a less or
// equally important channel. Everything is set up under the lock, so the mixer does not see a
// half-made channel. To set more up before the first block, start it paused.
Result System::playSound(int, Sound* sound, bool paused, Channel** channel)
{
    SK_LOCK;
    SK_INJECT("playSound");
    if (!m_Initialized)
        return kErrUnsupported;
    if (!sound || sound->m_Released)
        return kErrInvalidHandle;
    // Atomic, since the sound may still be loading on its own thread. A loading sound is
    // kErrNotReady and can be tried again; a failed one is kErrFormat.
    if (sound->m_OpenState.load() == kOpenStateLoading)
        return kErrNotReady;
    if (sound->m_OpenState.load() == kOpenStateError)
        return kErrFormat;
    Channel* free = nullptr;
    for (auto& c : m_Channels)
        if (!c->m_InUse)
        {
            free = c.get();
            break;
        }
    if (!free && int(m_Channels.size()) < m_MaxChannels)
    {
        // Stays within the room reserved by init, so the vector does not move while another method
        // walks it.
        m_Channels.push_back(std::make_unique<Channel>());
        free = m_Channels.back().get();
    }
    if (!free)
    {
        // Steal the least important channel when it is no more important than the new one.
        Channel* victim = nullptr;
        // A higher number is less important, and the first of equals is kept. With channels at 64,
        // 128 and 128 the first 128 is picked; a new sound at 128 takes it, while one at 200 gets
        // kErrChannelAlloc.
        for (auto& c : m_Channels)
            if (!victim || c->m_Priority > victim->m_Priority)
                victim = c.get();
        if (!victim || victim->m_Priority < sound->m_DefaultPriority)
            return kErrChannelAlloc;
        // The old owner gets its end callback here, before the slot is used for the new sound.
        victim->stop();
        free = victim;
    }
    Channel& c = *free;
    // Wipes what the last sound left in the slot: delays, 3D settings, callback, position. The
    // system and the index are wiped too, so they are set again below.
    c = Channel();
    c.m_System = this;
    for (size_t i = 0; i < m_Channels.size(); ++i)
        if (m_Channels[i].get() == free)
            c.m_Index = int(i);
    c.m_InUse = true;
    c.m_Sound = sound;
    c.m_Paused = paused;
    c.m_Volume = sound->m_DefaultVolume;
    c.m_Frequency = sound->m_Frequency;
    c.m_Pan = sound->m_DefaultPan;
    c.m_Priority = sound->m_DefaultPriority;
    c.m_Mode = sound->m_Mode;
    // -1 loops for ever and 0 plays once. WrapIntoLoop reads the count this way.
    c.m_LoopCount = (sound->m_Mode & (kModeLoopNormal | kModeLoopBidi)) ? -1 : 0;
    DSP* unit = new DSP();
    unit->m_System = this;
    snprintf(unit->m_Desc.name, sizeof(unit->m_Desc.name), "Channel");
    // The owner is what makes PullDSP call ProduceChannel for this unit.
    unit->m_OwnerChannel = &c;
    unit->m_Buffer.assign(size_t(m_BlockLength) * m_OutputChannels, 0.0f);
    m_DSPs.push_back(unit);
    c.m_Unit = c.m_Head = unit;
    c.m_Group = m_Master;
    ConnectBetween(m_Master->m_Unit, unit);
    // Counted down again in FinishChannel.
    ++sound->m_Playing;
    if (channel)
        *channel = &c;
    return kOK;
}

Result System::playDSP(int index, DSP* dsp, bool paused, Channel** channel)
{
    SK_LOCK;
    SK_INJECT("playDSP");
    if (!dsp)
        return kErrInvalidParam;
    // A unit plays through a silent carrier sound of no length that loops forever.
    static_assert(sizeof(float) == 4);
    // Every channel needs a sound, so a small one is made just for this. It is listed with the
    // others, and FinishChannel releases it when the channel ends.
    Sound* carrier = new Sound();
    carrier->m_System = this;
    carrier->m_Format = kFormatPCMFloat;
    carrier->m_Channels = 1;
    carrier->m_Frequency = float(m_Rate);
    carrier->m_Mode = kModeLoopNormal | kMode2D;
    carrier->m_Name = "DSP carrier";
    m_Sounds.push_back(carrier);
    Channel* c = nullptr;
    Result r = playSound(index, carrier, paused, &c);
    if (r != kOK)
    {
        // The carrier has no channel to release it in this case.
        carrier->release();
        return r;
    }
    // From here on ProduceChannel reads the unit in place of the carrier. The lock has been held
    // since before playSound, so no block is mixed in between.
    c->m_PlayDSP = dsp;
    c->m_Mode = kModeLoopNormal | kMode2D;
    c->m_LoopCount = -1;
    if (channel)
        *channel = c;
    return kOK;
}

Result System::getDSPClock(unsigned* hi, unsigned* lo)
{
    SK_INJECT("getDSPClock");
    // Read once, without the lock, so both halves belong to the same moment. A clock of 4294967301
    // gives hi 1 and lo 5. At 48000 Hz the low half alone starts over after about 24.9 hours, so
    // callers need both.
    uint64_t clock = m_Clock.load();
    if (hi)
        *hi = unsigned(clock >> 32);
    if (lo)
        *lo = unsigned(clock & 0xffffffffu);
    return kOK;
}

Result System::getChannelsPlaying(int* count)
{
    SK_LOCK;
    int n = 0;
    for (auto& c : m_Channels)
        n += c->m_InUse ? 1 : 0;
    if (count)
        *count = n;
    return kOK;
}

// ---------------------------------------------------------------- mixing

Result System::mixBlocks(unsigned blocks)
{
    if (m_Output && m_Output->Threaded())
        return kErrUnsupported; // that output mixes from its own thread
    std::vector<float> block(size_t(m_BlockLength) * m_OutputChannels);
    for (unsigned i = 0; i < blocks; ++i)
    {
        {
            // Taken anew for each block, so other threads can get their calls in between. That is
            // also why the initialized flag is tested again each time: close() may have run since
            // the last block.
            SK_LOCK;
            if (!m_Initialized)
                return kErrUnsupported;
            MixBlock(block.data());
            if (m_Output)
                m_Output->Write(block.data(), m_BlockLength, m_OutputChannels);
        }
    }
    return kOK;
}

// Mixes one block of m_BlockLength frames into `out`, which must have room for that many times
// m_OutputChannels floats. Without a running system it writes silence, so an output does not play
// what was left in its buffer.
void System::MixBlock(float* out)
{
    SK_LOCK;
    size_t samples = size_t(m_BlockLength) * m_OutputChannels;
    if (!m_Initialized || !m_Soundcard)
    {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    UpdateVoices();
    PullDSP(*m_Soundcard, out);
    // The clock moves last. During the block it is the start time that delays are measured from,
    // and the mark by which PullDSP knows what it has already mixed.
    m_Clock += m_BlockLength;
}

void System::UpdateVoices()
{
    // The most important (lowest priority number, then loudest) channels stay real.
    std::vector<Channel*> playing;
    for (auto& c : m_Channels)
        if (c->m_InUse)
            playing.push_back(c.get());
    // Loudness is the m_Audibility that ProduceChannel left from an earlier block. The sort is
    // stable, so channels that tie keep their order and do not swap between real and virtual from
    // block to block.
    std::stable_sort(playing.begin(), playing.end(), [](Channel* a, Channel* b) {
        if (a->m_Priority != b->m_Priority)
            return a->m_Priority < b->m_Priority;
        return a->m_Audibility > b->m_Audibility;
    });
    // With m_SoftwareChannels at 32, places 0 to 31 are heard. The others are virtual: they add no
    // sound but keep moving through theirs, so they come back at the right spot.
    for (size_t i = 0; i < playing.size(); ++i)
        playing[i]->m_Virtual = int(i) >= m_SoftwareChannels;
}

// Fills the unit's buffer for the current block by first pulling its inputs, then applying what
// the unit does: a channel adds its sound, a group scales, a filter or callback processes. `out`
// may be null when the caller reads m_Buffer itself, as the recursion does.
void System::PullDSP(DSP& dsp, float* out)
{
    size_t samples = size_t(m_BlockLength) * m_OutputChannels;
    uint64_t clock = m_Clock.load();
    if (dsp.m_Buffer.size() != samples)
        dsp.m_Buffer.assign(samples, 0.0f);
    // A unit that feeds two others is worked out once per block and its buffer read twice. Without
    // this test a channel pulled twice would play at double speed.
    if (dsp.m_MixedClock != clock)
    {
        dsp.m_MixedClock = clock;
        float* buf = dsp.m_Buffer.data();
        std::fill(buf, buf + samples, 0.0f);
        // The buffer was cleared above, so an inactive unit gives silence and its inputs are not
        // pulled through it. A bypassed unit differs: it passes its inputs on unchanged.
        if (dsp.m_Active)
        {
            // A copy, because callbacks run during the pull may change the graph. The connections
            // are read live, hence the size test before each mix.
            const std::vector<DSP*> inputs = dsp.m_Inputs;
            for (size_t k = 0; k < inputs.size(); ++k)
            {
                const float mix = k < dsp.m_InputConnections.size() ? dsp.m_InputConnections[k]->m_Mix : 1.0f;
                PullDSP(*inputs[k], nullptr);
                const float* in = inputs[k]->m_Buffer.data();
                // The two cases give the same sum; a mix of 1 just saves the multiplication. At a
                // mix of 0 nothing is added, but the input was pulled all the same and its sounds
                // keep advancing.
                if (mix == 1.0f)
                    for (size_t i = 0; i < samples; ++i)
                        buf[i] += in[i];
                else if (mix != 0.0f)
                    for (size_t i = 0; i < samples; ++i)
                        buf[i] += in[i] * mix;
            }
            if (dsp.m_OwnerChannel)
                ProduceChannel(*dsp.m_OwnerChannel, buf);
            else if (dsp.m_OwnerGroup)
            {
                // Group volume acts on the summed buffer here. ProduceChannel uses it for the
                // audibility ranking only, so it is not applied twice.
                float gain = dsp.m_OwnerGroup->m_Mute ? 0.0f : dsp.m_OwnerGroup->m_Volume;
                if (gain != 1.0f)
                    for (size_t i = 0; i < samples; ++i)
                        buf[i] *= gain;
            }
            else if (!dsp.m_Bypass)
            {
                // The filter and the callback read from one buffer and write to another. The
                // inputs have all been pulled by now, so no deeper unit still needs the shared
                // scratch buffer.
                std::copy(buf, buf + samples, m_Scratch.begin());
                if (dsp.m_Type == kDSPTypeLowPass || dsp.m_Type == kDSPTypeHighPass)
                    RunBiquad(dsp, m_Scratch.data(), buf, m_BlockLength, m_OutputChannels, m_Rate);
                else if (dsp.m_Desc.read)
                {
                    Result r = dsp.m_Desc.read(&dsp.m_State, m_Scratch.data(), buf, m_BlockLength, m_OutputChannels, m_OutputChannels);
                    // A callback that fails may have written half a block; silence is used in its
                    // place.
                    if (r != kOK)
                        std::fill(buf, buf + samples, 0.0f);
                }
            }
        }
    }
    if (out)
        std::copy(dsp.m_Buffer.begin(), dsp.m_Buffer.end(), out);
}

// Asks the sound's read callback for `frames` more frames and appends them to m_StreamBuffer as
// floats. It runs inside the mixer with the lock held, so a slow callback holds up the output and
// the control calls alike.
void System::FillUserStream(Sound& sound, unsigned frames)
{
    // The user's read callback fills the sound's block buffer in its own format.
    size_t bytesPerFrame = size_t(sound.m_Channels) * (sound.m_Format == kFormatPCM8 ? 1 : sound.m_Format == kFormatPCM16 ? 2
        : sound.m_Format == kFormatPCM24 ? 3 : 4);
    // Two channels of 16-bit samples make 4 bytes per frame, so 100 frames are 400 bytes. The
    // buffer starts as zeros, which is what remains where the callback writes less.
    std::vector<uint8_t> raw(frames * bytesPerFrame);
    if (!raw.empty())
        sound.m_PCMRead(&sound, raw.data(), unsigned(raw.size()));
    // A temporary sound wrapped around the raw bytes, so that SampleAt does the conversion for
    // each format as it does for loaded sounds.
    Sound view;
    view.m_Format = sound.m_Format;
    view.m_Channels = sound.m_Channels;
    view.m_Data = std::move(raw);
    view.m_Frames = frames;
    for (unsigned f = 0; f < frames; ++f)
        for (int c = 0; c < sound.m_Channels; ++c)
            sound.m_StreamBuffer.push_back(view.SampleAt(f, c));
}

namespace
{
// Brings a position that ran past the loop's end back into the loop. One step of a
// sound played far above the mixer's rate can be longer than the whole loop, so
// the position wraps by the loop's length, each pass counting as one loop. False
// when the loops run out first: the channel ends there.
bool WrapIntoLoop(double& position, unsigned loopStart, unsigned loopEnd, bool loops, int& loopCount)
{
    // A count of 0 means no passes are left, and an empty or reversed loop would divide by zero or
    // less below.
    if (!loops || loopCount == 0 || loopEnd <= loopStart)
        return false;
    const double length = double(loopEnd - loopStart);
    const double over = position - double(loopEnd);
    // For a loop from 100 to 200 and a position of 450, `over` is 250 and that makes 3 passes. A
    // loop count of 5 drops to 2, and the position becomes 150.
    const double passes = std::floor(over / length) + 1.0;
    // A negative count loops for ever and is not counted down.
    if (loopCount > 0)
    {
        if (passes > double(loopCount))
            return false;
        loopCount -= int(passes);
    }
    position = double(loopStart) + std::fmod(over, length);
    // Rounding can land exactly on the end.
    if (!(position < double(loopEnd)))
        position = double(loopStart);
    return true;
}
} // namespace

// Adds one block of the channel's sound to `out`, moving through the sound by interpolation at the
// channel's frequency. It works out pause, pitch and loudness from the groups, the frames in which
// the channel may sound, then gain and pan, and then takes one of three ways: a played unit, a
// direct loop for common 16-bit sounds, or the general loop. It does not finish the channel
// itself; it sets m_Ended and queues it for update().
void System::ProduceChannel(Channel& ch, float* out)
{
    if (!ch.m_InUse || ch.m_Ended || !ch.m_Sound)
        return;
    bool paused = ch.m_Paused;
    float pitch = 1.0f;
    float audibility = 1.0f;
    // Walks up to the master, so a pause anywhere above holds the channel, and pitches multiply: 2
    // in a group inside one of 0.5 gives 1.
    for (ChannelGroup* g = ch.m_Group; g; g = g->m_Parent)
    {
        paused = paused || g->m_Paused;
        pitch *= g->m_Pitch;
        audibility *= g->m_Mute ? 0.0f : g->m_Volume * g->m_Audibility;
    }
    // A paused channel keeps its position. Its end clock is not looked at either, so a channel
    // whose end passes during a pause ends after it is resumed.
    if (paused)
        return;
    const unsigned len = m_BlockLength;
    const uint64_t blockStart = m_Clock.load();
    // The frames of this block in which the channel sounds, from `first` up to but not including
    // `last`. For a block starting at clock 4096, a start clock of 4196 makes `first` 100.
    unsigned first = 0, last = len;
    if (ch.m_StartClock > blockStart)
    {
        if (ch.m_StartClock >= blockStart + len)
            return;
        first = unsigned(ch.m_StartClock - blockStart);
    }
    bool endsHere = false;
    // An end clock of 0 means none is set. With the block at 4096 and an end clock of 4196, `last`
    // is 100 and the channel ends in this block; an end already past gives 0 and no sound.
    if (ch.m_EndClock != 0 && ch.m_EndClock < blockStart + len)
    {
        last = ch.m_EndClock > blockStart ? unsigned(ch.m_EndClock - blockStart) : 0;
        endsHere = true;
    }
    const int outCh = m_OutputChannels;

    // A played unit: its output is the channel's signal.
    if (ch.m_PlayDSP)
    {
        DSP& unit = *ch.m_PlayDSP;
        float gain = ch.m_Mute ? 0.0f : ch.m_Volume;
        std::fill(m_ChannelScratch.begin(), m_ChannelScratch.end(), 0.0f);
        // The unit is read even when the channel is virtual, so it keeps its own time; only the
        // adding is left out. Volume and mute apply here, while pan, frequency and 3D settings do
        // not.
        if (unit.m_Desc.read && !unit.m_Bypass && unit.m_Active)
        {
            std::vector<float> silence(m_ChannelScratch.size(), 0.0f);
            if (unit.m_Desc.read(&unit.m_State, silence.data(), m_ChannelScratch.data(), len, outCh, outCh) != kOK)
                std::fill(m_ChannelScratch.begin(), m_ChannelScratch.end(), 0.0f);
        }
        if (!ch.m_Virtual)
            for (unsigned i = first; i < last; ++i)
                for (int c = 0; c < outCh; ++c)
                    out[size_t(i) * outCh + c] += m_ChannelScratch[size_t(i) * outCh + c] * gain;
        // A played unit has no length, so the end clock is the one thing that ends it from inside
        // the mixer.
        if (endsHere)
        {
            ch.m_Ended = true;
            m_PendingEnds.push_back(&ch);
        }
        return;
    }

    Sound& sound = *ch.m_Sound;
    float gain = ch.m_Mute ? 0.0f : ch.m_Volume;
    float pan = ch.m_Pan;
    if (ch.m_Mode & kMode3D)
    {
        Vector rel = Sub(ch.m_Pos3D, m_ListenerPos);
        float distance = std::sqrt(Dot(rel, rel));
        float attenuation;
        if (m_Rolloff)
            attenuation = m_Rolloff(&ch, distance);
        else
        {
            // Inverse distance curve: full level up to the minimum distance, then falling, and no
            // further fall past the maximum. With a minimum of 1 and a rolloff scale of 1, a
            // distance of 4 gives 0.25.
            float d = Clamp(distance, ch.m_MinDistance, ch.m_MaxDistance);
            float denominator = ch.m_MinDistance + m_RolloffScale * (d - ch.m_MinDistance);
            // Guards the division when the minimum distance is 0 and the sound is right there.
            attenuation = denominator > 0 ? ch.m_MinDistance / denominator : 1.0f;
        }
        float pan3D = 0.0f;
        // A sound at the listener's own place has no direction and stays in the centre.
        if (distance > 1e-6f)
        {
            // Up (0,1,0) and forward (0,0,1) give right (1,0,0). The order of the two matters:
            // swapped, left and right would change places. The length is divided out below, so the
            // listener's vectors need not be unit length.
            Vector right = Cross(m_ListenerUp, m_ListenerForward);
            float rightLength = std::sqrt(Dot(right, right));
            if (rightLength > 1e-6f)
                pan3D = Clamp(Dot(rel, right) / (rightLength * distance), -1.0f, 1.0f);
        }
        float level = Clamp(ch.m_PanLevel3D, 0.0f, 1.0f);
        pan = (1.0f - level) * pan + level * pan3D;
        // The pan level blends between flat and 3D. At level 0.5 an attenuation of 0.2 gives 1 +
        // 0.5 * (0.2 - 1) = 0.6.
        gain *= 1.0f + level * (attenuation - 1.0f);
    }
    // Kept for the ranking in UpdateVoices at the next block. Group volumes count here, although
    // the sound itself gets them later in the groups' units.
    ch.m_Audibility = gain * audibility;

    float left, right;
    PanGains(pan, left, right);
    float gains[8];
    const int srcCh = std::max(1, sound.m_Channels);
    for (int c = 0; c < 8; ++c)
        gains[c] = 1.0f;
    if (outCh >= 2)
    {
        // A mono source is spread over two speakers at constant power. A stereo source is balanced
        // instead: in the centre 1.414 * 0.707 gives 1 on both sides, and panning left lowers the
        // right side while the left stays at 1.
        if (srcCh == 1)
        {
            gains[0] = left;
            gains[1] = right;
        }
        else
        {
            gains[0] = std::min(1.0f, float(M_SQRT2) * left);
            gains[1] = std::min(1.0f, float(M_SQRT2) * right);
        }
    }

    // Source frames per output frame. A 22050 Hz sound in a 44100 Hz mixer has a step of 0.5, and
    // a group pitch of 2 brings it to 1.
    const double step = double(ch.m_Frequency) * pitch / double(m_Rate);
    const bool userStream = sound.m_PCMRead && (sound.m_Mode & kModeCreateStream);
    // A stream fed by the user's callback has no known end, so its length is set to the largest
    // number.
    const unsigned frames = userStream ? ~0u : sound.m_Frames;
    // An empty sound ends at once, unless it loops: then the channel stays, silent, until it is
    // stopped.
    if (!userStream && frames == 0)
    {
        if (!(ch.m_Mode & kModeLoopNormal))
        {
            ch.m_Ended = true;
            m_PendingEnds.push_back(&ch);
        }
        return;
    }
    if (userStream)
    {
        // Read ahead what this block consumes, plus one frame for interpolation.
        size_t have = sound.m_StreamBuffer.size() / size_t(srcCh);
        // From position 0.5 with a step of 0.5, a block of 1024 frames last reads at 512 and
        // interpolates towards 513. The formula gives 514 frames, just enough for that.
        size_t need = size_t(std::floor(ch.m_Position + step * (last - first))) + 2;
        if (need > have)
            FillUserStream(sound, unsigned(need - have));
    }
    unsigned loopStart = sound.m_LoopStart;
    // Loop points that make no sense for this sound are replaced by its full length. A sound that
    // does not loop also ends at loopEnd, not at its last frame.
    unsigned loopEnd = sound.m_LoopEnd > loopStart && sound.m_LoopEnd <= frames ? sound.m_LoopEnd : frames;
    // The common case, 16-bit mono or stereo PCM into two or more outputs, reads
    // its samples directly; the arithmetic is the general loop's, so the result is too.
    if (!userStream && !sound.m_Cursor && sound.m_Format == kFormatPCM16 && srcCh <= 2 && outCh >= 2
        && !ch.m_Virtual && gain != 0.0f && ch.m_Position < double(loopEnd) && sound.m_Data.size() >= size_t(frames) * srcCh * 2)
    {
        const uint8_t* bytes = sound.m_Data.data();
        auto sampleAt = [bytes](size_t index) {
            // Copied byte by byte since the data need not be aligned for 16-bit reads. The scale
            // maps -32768 to -1 and 16384 to 0.5.
            int16_t v;
            std::memcpy(&v, bytes + index * 2, 2);
            return v * (1.0f / 32768.0f);
        };
        const bool loops = (ch.m_Mode & kModeLoopNormal) != 0;
        // Locals, not the channel's members: the output stores cannot then force reloads.
        double position = ch.m_Position;
        int loopCount = ch.m_LoopCount;
        bool ended = false;
        const float g0 = gains[0], g1 = gains[1];
        for (unsigned i = first; i < last; ++i)
        {
            const unsigned i0 = unsigned(position);
            const double frac = position - i0;
            // The frame to interpolate towards. Past the end it is the first frame of the loop,
            // which makes the seam smooth, or the last frame again when the sound does not loop.
            unsigned next = i0 + 1;
            if (next >= loopEnd)
                next = loops ? loopStart : i0;
            float* o = out + size_t(i) * outCh;
            if (srcCh == 1)
            {
                // Position 10.25 gives three quarters of frame 10 and one quarter of frame 11.
                const float a = sampleAt(i0), b = sampleAt(next);
                const float v = float(a + (b - a) * frac) * gain;
                o[0] += v * g0;
                o[1] += v * g1;
            }
            else
            {
                const float a0 = sampleAt(size_t(i0) * 2), b0 = sampleAt(size_t(next) * 2);
                const float a1 = sampleAt(size_t(i0) * 2 + 1), b1 = sampleAt(size_t(next) * 2 + 1);
                o[0] += float(a0 + (b0 - a0) * frac) * gain * g0;
                o[1] += float(a1 + (b1 - a1) * frac) * gain * g1;
            }
            position += step;
            // The position has to be back below loopEnd before the next pass, because it is used
            // as an index there without a further test.
            if (position >= loopEnd && !WrapIntoLoop(position, loopStart, loopEnd, loops, loopCount))
            {
                ended = true;
                break;
            }
        }
        ch.m_Position = position;
        ch.m_LoopCount = loopCount;
        if (ended)
            ch.m_Ended = true;
        if (endsHere)
            ch.m_Ended = true;
        // Tested once, after both reasons to end, so a channel that runs out in the very block of
        // its end clock is queued a single time.
        if (ch.m_Ended)
            m_PendingEnds.push_back(&ch);
        return;
    }
    for (unsigned i = first; i < last; ++i)
    {
        unsigned i0 = unsigned(ch.m_Position);
        double frac = ch.m_Position - i0;
        // Virtual or silent channels skip the samples but not the step below, so they stay in time
        // with the others.
        if (!ch.m_Virtual && gain != 0.0f)
        {
            for (int c = 0; c < srcCh; ++c)
            {
                float a, b;
                if (userStream)
                {
                    a = sound.m_StreamBuffer[size_t(i0) * srcCh + c];
                    size_t nextIndex = (size_t(i0) + 1) * srcCh + c;
                    // If the callback gave no frame to interpolate towards, the current one is
                    // used twice.
                    b = nextIndex < sound.m_StreamBuffer.size() ? sound.m_StreamBuffer[nextIndex] : a;
                }
                else
                {
                    a = sound.SampleAt(i0, c);
                    unsigned next = i0 + 1;
                    if (next >= loopEnd)
                        next = (ch.m_Mode & kModeLoopNormal) ? loopStart : i0;
                    b = sound.SampleAt(next, c);
                }
                float v = float(a + (b - a) * frac) * gain;
                // Into a mono output a stereo pair is averaged: 0.6 and 0.2 give 0.4. With two or
                // more outputs, source channels beyond the output count are left out.
                if (outCh == 1)
                    out[i] += srcCh == 1 ? v : v * 0.5f;
                else if (srcCh == 1)
                {
                    out[size_t(i) * outCh + 0] += v * gains[0];
                    out[size_t(i) * outCh + 1] += v * gains[1];
                }
                else if (c < outCh)
                    out[size_t(i) * outCh + c] += v * (c < 2 ? gains[c] : 1.0f);
            }
        }
        ch.m_Position += step;
        // Streams neither loop nor run out here; they end by their end clock or by stop().
        if (userStream)
            continue;
        if (ch.m_Position >= loopEnd && !WrapIntoLoop(ch.m_Position, loopStart, loopEnd, (ch.m_Mode & kModeLoopNormal) != 0, ch.m_LoopCount))
        {
            ch.m_Ended = true;
            break;
        }
    }
    if (userStream)
    {
        // Drop the frames consumed; keep the fraction.
        size_t consumed = size_t(ch.m_Position);
        size_t have = sound.m_StreamBuffer.size() / size_t(srcCh);
        consumed = std::min(consumed, have);
        // At position 512.75 this drops 512 frames and leaves 0.75, so the next block goes on
        // without a jump. The position of such a stream therefore counts from the front of its
        // buffer.
        sound.m_StreamBuffer.erase(sound.m_StreamBuffer.begin(), sound.m_StreamBuffer.begin() + ptrdiff_t(consumed * srcCh));
        ch.m_Position -= double(consumed);
    }
    if (endsHere)
        ch.m_Ended = true;
    if (ch.m_Ended)
        m_PendingEnds.push_back(&ch);
}

// The one place where a channel ends: tells the owner, takes the channel's unit out of the graph,
// empties the slot and lets go of the sound. The lock must be held. A channel not in use is left
// alone, so a second call does no harm.
void System::FinishChannel(Channel& ch, bool)
{
    if (!ch.m_InUse)
        return;
    // The owner hears of the end while the channel's user data still reads.
    ChannelCallback callback = ch.m_Callback;
    // Cleared before the call, so a callback that stops this channel is not called a second time
    // from inside itself.
    ch.m_Callback = nullptr;
    if (callback)
        callback(&ch, kChannelCallbackEnd, nullptr, nullptr);
    // The callback may have stopped the channel, in which case the nested call has done all the
    // rest.
    if (!ch.m_InUse)
        return;
    DSP* head = ch.m_Head;
    // Copies are walked because Disconnect edits the list. The head is cut from the group first,
    // then the channel's own unit from the effects above it. Effects the user added are not
    // deleted.
    for (DSP* out : std::vector<DSP*>(head->m_Outputs))
        Disconnect(out, head);
    DSP* unit = ch.m_Unit;
    for (DSP* out : std::vector<DSP*>(unit->m_Outputs))
        Disconnect(out, unit);
    DeleteDSP(unit);
    Sound* sound = ch.m_Sound;
    bool carrier = ch.m_PlayDSP != nullptr;
    ch.m_InUse = false;
    ch.m_Ended = false;
    ch.m_Sound = nullptr;
    ch.m_PlayDSP = nullptr;
    ch.m_Unit = ch.m_Head = nullptr;
    ch.m_UserData = nullptr;
    // The slot may be reused before the next update, which must not then find it in the list of
    // ended channels.
    m_PendingEnds.erase(std::remove(m_PendingEnds.begin(), m_PendingEnds.end(), &ch), m_PendingEnds.end());
    if (sound)
    {
        --sound->m_Playing;
        // A carrier made by playDSP has no other user, so it goes with its channel. Other sounds
        // belong to whoever created them.
        if (carrier)
            sound->release();
    }
}

// Only unlists and deletes. The caller must have cut the links first, or other units would keep
// pointers to it, and must have run the release callback if one is due.
void System::DeleteDSP(DSP* dsp)
{
    m_DSPs.erase(std::remove(m_DSPs.begin(), m_DSPs.end(), dsp), m_DSPs.end());
    delete dsp;
}

// ---------------------------------------------------------------- DSP

Result DSP::release()
{
    SK_SYSLOCK;
    // The units of groups and channels are deleted with their owner and cannot be released by
    // hand.
    if (m_OwnerGroup || m_OwnerChannel)
        return kErrInvalidParam;
    // remove() comes before disconnectAll so that the units on either side are joined while the
    // links are still known. The other way round the chain would fall silent.
    remove();
    disconnectAll(true, true);
    if (m_Desc.release && !m_Released)
        m_Desc.release(&m_State);
    m_Released = true;
    m_System->DeleteDSP(this);
    return kOK;
}

Result DSP::reset()
{
    SK_SYSLOCK;
    // Forgets the filter's past samples, as after a jump in the sound. The coefficients stay.
    std::fill(m_FilterState.begin(), m_FilterState.end(), 0.0f);
    return m_Desc.reset ? m_Desc.reset(&m_State) : kOK;
}

Result DSP::remove()
{
    SK_SYSLOCK;
    // Joins the unit's inputs to its outputs, so a chain closes over it.
    for (ChannelGroup* g : m_System->m_Groups)
        if (g->m_Head == this)
            g->m_Head = m_Inputs.empty() ? g->m_Unit : m_Inputs[0];
    // A channel or group whose chain began with this unit must get a new head, or m_Head would
    // lead to a unit outside the chain.
    for (auto& c : m_System->m_Channels)
        if (c->m_InUse && c->m_Head == this)
            c->m_Head = m_Inputs.empty() ? c->m_Unit : m_Inputs[0];
    std::vector<DSP*> inputs = m_Inputs, outputs = m_Outputs;
    // Joining works for exactly one input: G <- E <- H becomes G <- H, and G's connection keeps
    // its mix. With none or several, the links are left as they are, which is why callers follow
    // up with disconnectAll.
    if (inputs.size() == 1)
    {
        DSP* in = inputs[0];
        Disconnect(this, in);
        for (DSP* out : outputs)
        {
            ReplaceInput(out, this, in);
            in->m_Outputs.push_back(out);
        }
        m_Outputs.clear();
    }
    return kOK;
}

Result DSP::setBypass(bool bypass) { SK_SYSLOCK; m_Bypass = bypass; return kOK; }
Result DSP::getBypass(bool* bypass) { SK_SYSLOCK; if (bypass) *bypass = m_Bypass; return kOK; }
Result DSP::setActive(bool active) { SK_SYSLOCK; m_Active = active; return kOK; }
Result DSP::getActive(bool* active) { SK_SYSLOCK; if (active) *active = m_Active; return kOK; }

Result DSP::setParameter(int index, float value)
{
    SK_SYSLOCK;
    if (index < 0 || size_t(index) >= m_Params.size())
        return kErrInvalidParam;
    if (!std::isfinite(value))
        return kErrInvalidFloat;
    m_Params[size_t(index)] = value;
    // No rate accepted by setSoftwareFormat is 0, so the filter works out its coefficients again
    // at the next block.
    m_FilterRate = 0;
    // The value is already stored at this point and stays stored even if the callback returns an
    // error.
    if (m_Desc.setParameter)
        return m_Desc.setParameter(&m_State, index, value);
    return kOK;
}

Result DSP::getParameter(int index, float* value, char* valueText, int valueTextLength)
{
    SK_SYSLOCK;
    if (index < 0 || size_t(index) >= m_Params.size())
        return kErrInvalidParam;
    if (m_Desc.getParameter)
    {
        // The callback writes its text into this buffer, so it has 32 bytes including the final
        // zero. The caller's buffer may be shorter and gets what fits.
        char text[32] = {};
        Result r = m_Desc.getParameter(&m_State, index, value, text);
        if (valueText && valueTextLength > 0)
            snprintf(valueText, size_t(valueTextLength), "%s", text);
        return r;
    }
    if (value)
        *value = m_Params[size_t(index)];
    if (valueText && valueTextLength > 0)
        snprintf(valueText, size_t(valueTextLength), "%g", double(m_Params[size_t(index)]));
    return kOK;
}

Result DSP::getNumParameters(int* count) { if (count) *count = int(m_Params.size()); return kOK; }
// Also copied into the state, which is what the unit's callbacks receive.
Result DSP::setUserData(void* userData) { SK_SYSLOCK; m_UserData = userData; m_State.pluginData = userData; return kOK; }
Result DSP::getUserData(void** userData) { if (userData) *userData = m_UserData; return kOK; }

Result DSP::getInfo(char* name, unsigned* version, int* channels, int* configWidth, int* configHeight)
{
    // Copies the full name field, so the caller's buffer must be at least as large as the name in
    // DSPDescription.
    if (name)
        std::memcpy(name, m_Desc.name, sizeof(m_Desc.name));
    if (version) *version = m_Desc.version;
    if (channels) *channels = m_Desc.channels;
    if (configWidth) *configWidth = 0;
    if (configHeight) *configHeight = 0;
    return kOK;
}

Result DSP::getNumInputs(int* count) { SK_SYSLOCK; if (count) *count = int(m_Inputs.size()); return kOK; }
Result DSP::getNumOutputs(int* count) { SK_SYSLOCK; if (count) *count = int(m_Outputs.size()); return kOK; }

Result DSP::getInput(int index, DSP** input, DSPConnection** connection)
{
    SK_SYSLOCK;
    if (index < 0 || size_t(index) >= m_Inputs.size())
        return kErrInvalidParam;
    if (input)
        *input = m_Inputs[size_t(index)];
    if (connection)
        *connection = m_InputConnections[size_t(index)];
    return kOK;
}

Result DSP::getOutput(int index, DSP** output, DSPConnection** connection)
{
    SK_SYSLOCK;
    if (index < 0 || size_t(index) >= m_Outputs.size())
        return kErrInvalidParam;
    DSP* out = m_Outputs[size_t(index)];
    if (output)
        *output = out;
    if (connection)
    {
        *connection = nullptr;
        // Outputs are kept without their connections, so the connection is looked up among the
        // inputs of the unit on the other side. If the two are linked twice, the first link is
        // returned.
        for (size_t i = 0; i < out->m_Inputs.size(); ++i)
            if (out->m_Inputs[i] == this)
            {
                *connection = out->m_InputConnections[i];
                break;
            }
    }
    return kOK;
}

Result DSPConnection::setMix(float volume)
{
    SK_SYSLOCK;
    // A NaN would spread through the whole sum of the output unit, so anything not finite counts
    // as silence. The call still returns kOK.
    m_Mix = std::isfinite(volume) ? volume : 0.0f;
    return kOK;
}

Result DSPConnection::getMix(float* volume)
{
    SK_SYSLOCK;
    if (volume)
        *volume = m_Mix;
    return kOK;
}

Result DSPConnection::getInputUnit(DSP** unit)
{
    SK_SYSLOCK;
    if (unit)
        *unit = m_Input;
    // Disconnect sets m_Input to null, so a pointer kept from before the cut is answered with
    // kErrInvalidHandle.
    return m_Input ? kOK : kErrInvalidHandle;
}

Result DSPConnection::getOutputUnit(DSP** unit)
{
    SK_SYSLOCK;
    // m_Output is not cleared on a cut, so m_Input decides here as well whether the link still
    // stands.
    if (unit)
        *unit = m_Input ? m_Output : nullptr;
    return m_Input ? kOK : kErrInvalidHandle;
}

Result DSP::addInput(DSP* input, DSPConnection** connection)
{
    SK_SYSLOCK;
    if (!input || input == this)
        return kErrInvalidParam;
    // Refuse a loop: `this` must not be reachable from the input's inputs.
    std::vector<DSP*> stack{ input };
    while (!stack.empty())
    {
        // Searches everything that feeds `input`, directly or through others. If this unit is
        // among it, the new link would close a circle, and PullDSP could not finish the inputs
        // before the unit that needs them.
        DSP* d = stack.back();
        stack.pop_back();
        if (d == this)
            return kErrInvalidParam;
        stack.insert(stack.end(), d->m_Inputs.begin(), d->m_Inputs.end());
    }
    DSPConnection* made = ConnectBetween(this, input);
    if (connection)
        *connection = made;
    return kOK;
}

Result DSP::disconnectFrom(DSP* target)
{
    SK_SYSLOCK;
    // Null means all links on both sides.
    if (!target)
        return disconnectAll(true, true);
    // The caller does not say which of the two is the input, so both directions are cut. A
    // direction without a link is left as it is.
    Disconnect(this, target);
    Disconnect(target, this);
    return kOK;
}

Result DSP::disconnectAll(bool inputs, bool outputs)
{
    SK_SYSLOCK;
    // Copies are walked, since Disconnect erases from the very lists being read.
    if (inputs)
        for (DSP* in : std::vector<DSP*>(m_Inputs))
            Disconnect(this, in);
    if (outputs)
        for (DSP* out : std::vector<DSP*>(m_Outputs))
            Disconnect(out, this);
    return kOK;
}

Result DSP::getType(DSPType* type) { if (type) *type = m_Type; return kOK; }
Result DSP::getSystemObject(System** system) { if (system) *system = m_System; return kOK; }

// ---------------------------------------------------------------- ChannelGroup

Result ChannelGroup::release()
{
    // Dissolves the group. The order matters: children and channels are moved to the master while
    // this group's links still exist, and only then is its own unit cut and deleted. The master
    // itself cannot be released.
    SK_SYSLOCK;
    if (m_IsMaster)
        return kErrInvalidParam;
    System* system = m_System;
    // Children and channels move to the master, as when their group goes away.
    for (ChannelGroup* child : std::vector<ChannelGroup*>(m_Children))
        system->m_Master->addGroup(child);
    // Moved and not stopped, so the sounds go on playing, now without this group's volume, pitch
    // and effects.
    for (auto& c : system->m_Channels)
        if (c->m_InUse && c->m_Group == this)
            c->setChannelGroup(system->m_Master);
    if (m_Parent)
    {
        auto& siblings = m_Parent->m_Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    for (DSP* out : std::vector<DSP*>(m_Head->m_Outputs))
        Disconnect(out, m_Head);
    // Added units stay alive (their owners release them); the chain is cut.
    DSP* unit = m_Unit;
    unit->disconnectAll(true, true);
    system->DeleteDSP(unit);
    system->m_Groups.erase(std::remove(system->m_Groups.begin(), system->m_Groups.end(), this), system->m_Groups.end());
    delete this;
    return kOK;
}

Result ChannelGroup::addGroup(ChannelGroup* group)
{
    SK_SYSLOCK;
    if (!group || group == this || group->m_IsMaster)
        return kErrInvalidParam;
    // The new child must not be this group or one above it. Otherwise the walks up the parents, as
    // in ProduceChannel, would not end.
    for (ChannelGroup* g = this; g; g = g->m_Parent)
        if (g == group)
            return kErrInvalidParam;
    if (group->m_Parent)
    {
        auto& siblings = group->m_Parent->m_Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
        // The old link goes from the parent's unit to the child's head, so the child's effects
        // move along with it.
        Disconnect(group->m_Parent->m_Unit, group->m_Head);
    }
    group->m_Parent = this;
    m_Children.push_back(group);
    ConnectBetween(m_Unit, group->m_Head);
    return kOK;
}

Result ChannelGroup::addDSP(DSP* dsp, void*)
{
    SK_SYSLOCK;
    if (!dsp || dsp->m_OwnerGroup || dsp->m_OwnerChannel)
        return kErrInvalidParam;
    // Taken out of wherever it was first, so a unit sits in one chain at a time. If it was already
    // the head here, remove() moves m_Head down before the insert below.
    dsp->remove();
    dsp->disconnectAll(true, true);
    // New units go on top and are heard last: adding A and then B gives parent <- B <- A <-
    // m_Unit.
    InsertAbove(m_Head, dsp);
    m_Head = dsp;
    return kOK;
}

Result ChannelGroup::getDSPHead(DSP** dsp) { SK_SYSLOCK; if (dsp) *dsp = m_Head; return kOK; }
Result ChannelGroup::setVolume(float volume)
{
    SK_SYSLOCK;
    if (!std::isfinite(volume))
        return kErrInvalidFloat;
    // Negative volumes become 0. There is no upper limit, so values above 1 amplify.
    m_Volume = std::max(0.0f, volume);
    return kOK;
}
Result ChannelGroup::getVolume(float* volume) { SK_SYSLOCK; if (volume) *volume = m_Volume; return kOK; }
Result ChannelGroup::setPitch(float pitch)
{
    SK_SYSLOCK;
    if (!std::isfinite(pitch))
        return kErrInvalidFloat;
    // A pitch of 0 gives a step of 0: the channels below keep their position without being paused.
    m_Pitch = std::max(0.0f, pitch);
    return kOK;
}
Result ChannelGroup::getPitch(float* pitch) { SK_SYSLOCK; if (pitch) *pitch = m_Pitch; return kOK; }
Result ChannelGroup::setMute(bool mute) { SK_SYSLOCK; m_Mute = mute; return kOK; }
Result ChannelGroup::getMute(bool* mute) { SK_SYSLOCK; if (mute) *mute = m_Mute; return kOK; }
Result ChannelGroup::setPaused(bool paused) { SK_SYSLOCK; m_Paused = paused; return kOK; }
Result ChannelGroup::getPaused(bool* paused) { SK_SYSLOCK; if (paused) *paused = m_Paused; return kOK; }
// Changes the ranking in UpdateVoices, not the loudness. A group at 0 loses its real channels
// first among equal priorities.
Result ChannelGroup::setAudibilityFactor(float factor) { SK_SYSLOCK; m_Audibility = Clamp(factor, 0.0f, 1.0f); return kOK; }

Result ChannelGroup::stop()
{
    SK_SYSLOCK;
    for (auto& c : m_System->m_Channels)
        if (c->m_InUse && c->m_Group == this)
            c->stop();
    // Stopping runs the owners' callbacks, which may regroup things, so the children are walked in
    // a copy.
    for (ChannelGroup* child : std::vector<ChannelGroup*>(m_Children))
        child->stop();
    return kOK;
}

Result ChannelGroup::getName(char* name, int length)
{
    if (name && length > 0)
        snprintf(name, size_t(length), "%s", m_Name.c_str());
    return kOK;
}
Result ChannelGroup::getNumGroups(int* count) { SK_SYSLOCK; if (count) *count = int(m_Children.size()); return kOK; }
Result ChannelGroup::getGroup(int index, ChannelGroup** group)
{
    SK_SYSLOCK;
    if (index < 0 || size_t(index) >= m_Children.size())
        return kErrInvalidParam;
    if (group)
        *group = m_Children[size_t(index)];
    return kOK;
}
Result ChannelGroup::getParentGroup(ChannelGroup** group) { SK_SYSLOCK; if (group) *group = m_Parent; return kOK; }
Result ChannelGroup::getNumChannels(int* count)
{
    SK_SYSLOCK;
    int n = 0;
    for (auto& c : m_System->m_Channels)
        n += c->m_InUse && c->m_Group == this ? 1 : 0;
    if (count)
        *count = n;
    return kOK;
}

Result ChannelGroup::getChannel(int index, Channel** channel)
{
    SK_SYSLOCK;
    int n = 0;
    // The index counts channels in use in this group alone, so it shifts when an earlier one ends.
    // A negative index matches nothing and is refused at the end.
    for (auto& c : m_System->m_Channels)
        if (c->m_InUse && c->m_Group == this && n++ == index)
        {
            if (channel)
                *channel = c.get();
            return kOK;
        }
    return kErrInvalidParam;
}

// ---------------------------------------------------------------- Channel

#define SK_CHANNEL SK_SYSLOCK; if (!m_InUse) return kErrInvalidHandle

Result Channel::stop()
{
    SK_CHANNEL;
    // The end callback is delivered before stop returns.
    m_System->FinishChannel(*this, true);
    return kOK;
}

Result Channel::setPaused(bool paused) { SK_CHANNEL; m_Paused = paused; return kOK; }
Result Channel::getPaused(bool* paused) { SK_CHANNEL; if (paused) *paused = m_Paused; return kOK; }
Result Channel::setVolume(float volume)
{
    SK_CHANNEL;
    if (!std::isfinite(volume))
        return kErrInvalidFloat;
    m_Volume = std::max(0.0f, volume);
    return kOK;
}
Result Channel::getVolume(float* volume) { SK_CHANNEL; if (volume) *volume = m_Volume; return kOK; }
Result Channel::setFrequency(float frequency)
{
    SK_CHANNEL;
    if (!std::isfinite(frequency))
        return kErrInvalidFloat;
    // At 0 the sound stands still. The upper limit of 1000000 Hz bounds how far one output frame
    // can jump.
    m_Frequency = Clamp(frequency, 0.0f, 1.0e6f);
    return kOK;
}
Result Channel::getFrequency(float* frequency) { SK_CHANNEL; if (frequency) *frequency = m_Frequency; return kOK; }
Result Channel::setPan(float pan)
{
    SK_CHANNEL;
    if (!std::isfinite(pan))
        return kErrInvalidFloat;
    m_Pan = Clamp(pan, -1.0f, 1.0f);
    return kOK;
}
Result Channel::setMute(bool mute) { SK_CHANNEL; m_Mute = mute; return kOK; }
Result Channel::setPriority(int priority)
{
    SK_CHANNEL;
    // 0 is the most important and 256 the least. The value decides both who stays real and who
    // loses the slot in playSound.
    if (priority < 0 || priority > 256)
        return kErrInvalidParam;
    m_Priority = priority;
    return kOK;
}
Result Channel::getPriority(int* priority) { SK_CHANNEL; if (priority) *priority = m_Priority; return kOK; }

Result Channel::setPosition(unsigned position, TimeUnit unit)
{
    SK_CHANNEL;
    {
        Result injected;
        if (m_System->CheckInjected("setPosition", &injected))
            return injected;
    }
    if (!m_Sound && m_PlayDSP && unit == kTimeUnitPCM)
        return m_PlayDSP->m_Desc.setPosition ? m_PlayDSP->m_Desc.setPosition(&m_PlayDSP->m_State, position) : kOK;
    if (!m_Sound)
        return kErrInvalidParam;
    double frame;
    if (unit == kTimeUnitPCM)
        frame = position;
    else if (unit == kTimeUnitMS)
        frame = double(position) * m_Sound->m_Frequency / 1000.0;
    else
        return kErrUnsupported;
    // A user stream has no known length, so its position is not checked against one.
    if (!(m_Sound->m_PCMRead) && frame > m_Sound->m_Frames)
        return kErrInvalidParam;
    m_Position = frame;
    return kOK;
}

Result Channel::getPosition(unsigned* position, TimeUnit unit)
{
    SK_CHANNEL;
    if (!position)
        return kErrInvalidParam;
    // Cut to a whole frame: position 10.75 reads as 10.
    if (unit == kTimeUnitPCM)
        *position = unsigned(m_Position);
    else if (unit == kTimeUnitMS && m_Sound && m_Sound->m_Frequency > 0)
        *position = unsigned(m_Position * 1000.0 / m_Sound->m_Frequency);
    else
        return kErrUnsupported;
    return kOK;
}

Result Channel::setDelay(int delayType, unsigned hi, unsigned lo)
{
    SK_CHANNEL;
    // Joins the halves that getDSPClock splits. The times are absolute clock values in output
    // frames, so callers add their delay to the current clock. A start already past plays at once,
    // and an end of 0 means no end.
    uint64_t clock = (uint64_t(hi) << 32) | lo;
    if (delayType == 1)
        m_StartClock = clock;
    else if (delayType == 2)
        m_EndClock = clock;
    else
        return kErrInvalidParam;
    return kOK;
}

Result Channel::getDelay(int delayType, unsigned* hi, unsigned* lo)
{
    SK_CHANNEL;
    uint64_t clock = delayType == 1 ? m_StartClock : delayType == 2 ? m_EndClock : 0;
    if (hi) *hi = unsigned(clock >> 32);
    if (lo) *lo = unsigned(clock);
    return kOK;
}

Result Channel::setMode(uint32_t mode)
{
    SK_CHANNEL;
    // A mode names the flags it changes: the loop flags replace the loop flags
    // and 2D/3D replaces 2D/3D; a loop change leaves a 3D channel 3D.
    const uint32_t loopBits = kModeLoopOff | kModeLoopNormal | kModeLoopBidi;
    const uint32_t spaceBits = kMode2D | kMode3D;
    // Other flags are only added, never taken away. A looping 3D channel given kModeLoopOff stays
    // 3D and stops looping.
    uint32_t next = m_Mode | (mode & ~(loopBits | spaceBits));
    if (mode & loopBits)
        next = (next & ~loopBits) | (mode & loopBits);
    if (mode & spaceBits)
        next = (next & ~spaceBits) | (mode & spaceBits);
    m_Mode = next;
    // The count is reset even when just 2D or 3D changed, so setLoopCount has to come after
    // setMode.
    if (m_Mode & (kModeLoopNormal | kModeLoopBidi))
        m_LoopCount = -1;
    else
        m_LoopCount = 0;
    return kOK;
}
Result Channel::getMode(uint32_t* mode) { SK_CHANNEL; if (mode) *mode = m_Mode; return kOK; }
Result Channel::setLoopCount(int count) { SK_CHANNEL; m_LoopCount = count; return kOK; }

Result Channel::setChannelGroup(ChannelGroup* group)
{
    SK_CHANNEL;
    if (!group)
        return kErrInvalidParam;
    if (m_Group)
        Disconnect(m_Group->m_Unit, m_Head);
    m_Group = group;
    // The head is linked, not the channel's own unit, so effects added to the channel come along
    // to the new group.
    ConnectBetween(group->m_Unit, m_Head);
    return kOK;
}
Result Channel::getChannelGroup(ChannelGroup** group) { SK_CHANNEL; if (group) *group = m_Group; return kOK; }

Result Channel::set3DAttributes(const Vector* position, const Vector* velocity)
{
    SK_CHANNEL;
    if (position)
    {
        // A position that is not finite would make the distance, and with it the gain and the
        // whole mix, not a number.
        if (!std::isfinite(position->x) || !std::isfinite(position->y) || !std::isfinite(position->z))
            return kErrInvalidFloat;
        m_Pos3D = *position;
    }
    if (velocity)
        m_Vel3D = *velocity;
    return kOK;
}
Result Channel::get3DAttributes(Vector* position, Vector* velocity)
{
    SK_CHANNEL;
    if (position) *position = m_Pos3D;
    if (velocity) *velocity = m_Vel3D;
    return kOK;
}
Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    SK_CHANNEL;
    // The negated form refuses NaN as well, as in Reverb::set3DAttributes.
    if (!(minDistance >= 0) || !(maxDistance >= minDistance))
        return kErrInvalidParam;
    m_MinDistance = minDistance;
    m_MaxDistance = maxDistance;
    return kOK;
}
Result Channel::set3DPanLevel(float level) { SK_CHANNEL; m_PanLevel3D = Clamp(level, 0.0f, 1.0f); return kOK; }
Result Channel::set3DSpread(float angle) { SK_CHANNEL; m_Spread = Clamp(angle, 0.0f, 360.0f); return kOK; }
Result Channel::set3DConeSettings(float, float, float) { SK_CHANNEL; return kOK; }
Result Channel::set3DConeOrientation(Vector*) { SK_CHANNEL; return kOK; }
Result Channel::setCallback(ChannelCallback callback) { SK_CHANNEL; m_Callback = callback; return kOK; }
Result Channel::setUserData(void* userData) { SK_CHANNEL; m_UserData = userData; return kOK; }
Result Channel::getUserData(void** userData) { SK_CHANNEL; if (userData) *userData = m_UserData; return kOK; }
Result Channel::isPlaying(bool* playing)
{
    // Not SK_CHANNEL, so that a finished channel still writes false before it returns
    // kErrInvalidHandle. Between the end in the mixer and the next update the answer is false with
    // kOK.
    SK_SYSLOCK;
    if (playing)
        *playing = m_InUse && !m_Ended;
    return m_InUse ? kOK : kErrInvalidHandle;
}
Result Channel::isVirtual(bool* isVirtual) { SK_CHANNEL; if (isVirtual) *isVirtual = m_Virtual; return kOK; }
// For a played unit the answer is null: the carrier is internal and must not reach the caller,
// since FinishChannel deletes it.
Result Channel::getCurrentSound(Sound** sound) { SK_CHANNEL; if (sound) *sound = m_PlayDSP ? nullptr : m_Sound; return kOK; }
Result Channel::addDSP(DSP* dsp, void*)
{
    SK_CHANNEL;
    if (!dsp || dsp->m_OwnerGroup || dsp->m_OwnerChannel)
        return kErrInvalidParam;
    dsp->remove();
    dsp->disconnectAll(true, true);
    // Goes on top of the channel's chain, as in ChannelGroup::addDSP. The unit serves this one
    // playback; when the channel ends it is cut off but stays alive for its owner to release or
    // add elsewhere.
    InsertAbove(m_Head, dsp);
    m_Head = dsp;
    return kOK;
}
Result Channel::getDSPHead(DSP** dsp) { SK_CHANNEL; if (dsp) *dsp = m_Head; return kOK; }
Result Channel::setReverbProperties(const ReverbChannelProperties* properties)
{
    SK_CHANNEL;
    if (!properties)
        return kErrInvalidParam;
    m_Reverb = *properties;
    return kOK;
}
Result Channel::getReverbProperties(ReverbChannelProperties* properties)
{
    SK_CHANNEL;
    if (!properties)
        return kErrInvalidParam;
    *properties = m_Reverb;
    return kOK;
}
Result Channel::getIndex(int* index) { SK_CHANNEL; if (index) *index = m_Index; return kOK; }
} // namespace SoundKit
