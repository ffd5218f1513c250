/*
 * Runs the engine's side of the sound kit: it opens an output with fallbacks, builds the channel
 * groups, drives every registered object each frame and closes the kit again. InitFMOD calls
 * InitOutput up to three times and then builds the groups, while CloseFMOD undoes this but keeps
 * the system object for reopening. Sources, listeners, zones, mixers and playable outputs register
 * bare pointers in lists that Update, ReloadFMODSounds and CloseFMOD walk. Device callbacks only
 * raise flags, which Update acts on after the kit's own update. The functions in AudioKitCallbacks
 * give the kit its file access, memory and rolloff.
 */
#include "Modules/Audio/Public/AudioManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioMixerRuntime.h"
#include "Modules/Audio/Public/AudioPlayableOutput.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/AudioWebStream.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

using namespace SoundKit;

IMPLEMENT_OBJECT_CLASS(AudioManager, kClassAudioManager)
IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

namespace
{
// Set through SetAudioManager and not owned here. While it is null, GetAudioManagerPtr falls back
// to the manager slot of the engine.
AudioManager* g_AudioManager = nullptr;

// Failing kit calls are logged against the sound-channel header, whichever file made them.
const char* const kKitErrorLogFile = "./Modules/Audio/Public/sound/SoundChannel.h";

// Passes the mix through unchanged and counts it. The clock advances in frames, not samples: a
// block of 1024 stereo frames adds 1024 and copies 1024 * 2 * 4 = 8192 bytes.
Result MasterDSPRead(DSPState* state, const float* in, float* out, unsigned length, int inChannels, int)
{
    auto* host = static_cast<AudioHostInfo*>(state->pluginData);
    // Without host info only the count is skipped; the copy below must still run, or the output
    // block would be left unwritten. Relaxed order is enough for a lone counter that publishes no
    // other data.
    if (host)
        host->dspClock.fetch_add(length, std::memory_order_relaxed);
    std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
    return kOK;
}

// The engine's own output: one driver taking float blocks, which it keeps.
// Registered with the kit at start-up; nothing here switches the kit to it.
class AudioOutputRecorder final : public Output
{
public:
    OutputType Type() const override { return kOutputUnknown; }
    Result Open(SoundKit::System&) override { return kOK; }
    void Close() override {}
    void Write(const float* block, unsigned frames, int channels) override
    {
        // The block holds frames * channels interleaved floats, so 512 stereo frames append 1024
        // values. A negative channel count is raised to 0 and appends nothing, since converted to
        // size_t it would become a huge length.
        m_Recorded.insert(m_Recorded.end(), block, block + size_t(frames) * size_t(std::max(channels, 0)));
    }
    int DriverCount() const override { return 1; }
    std::string DriverName(int) const override { return "SedgeAudioRenderer"; }
    SoundFormat SampleFormat() const override { return kFormatPCMFloat; }

private:
    std::vector<float> m_Recorded;
};

Output* CreateAudioOutputRecorder()
{
    return new AudioOutputRecorder();
}

const unsigned kWantedKitDebugLevel = 0x09000000u;

// Removes every occurrence of the item and keeps the order of the rest; an item that is not in the
// list changes nothing. The Add methods call it before push_back, so a list holds each pointer at
// most once.
template<class T>
void Unlink(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
} // namespace

void ReportFMODCall(int result, const char* file, int line, const char* callText)
{
    // The message names the file and line of the failing call, while the log entry itself is filed
    // under kKitErrorLogFile with that same line number.
    core::string message = FormatText("%s(%d) : Error executing %s (%s)", file, line, callText, SoundKit::ResultString(result));
    DebugStringToFile(message.c_str(), kKitErrorLogFile, line, kError);
}

// An explicitly set manager wins. Otherwise the engine's manager slot is used, but only after a
// type check, so an empty slot or an object of another class gives null rather than a bad cast.
AudioManager* GetAudioManagerPtr()
{
    if (g_AudioManager)
        return g_AudioManager;
    Object* slot = ManagerInstanceAt(kAudioManager);
    return slot && slot->Is(AudioManager::GetTypeStatic()) ? static_cast<AudioManager*>(slot) : nullptr;
}
void SetAudioManager(AudioManager* manager) { g_AudioManager = manager; }
// Dereferences without a check, so call it only where a manager is known to exist; elsewhere use
// GetAudioManagerPtr and test the result.
AudioManager& GetAudioManager() { return *GetAudioManagerPtr(); }
SoundKit::System* GetFMODSystem()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager ? manager->GetFMODSystem() : nullptr;
}

// Forces each value into the range that the start-up code accepts, so a sample rate of 192000
// becomes 96000. Zero stays legal for sampleRate and requestedDSPBufferSize because InitOutput
// reads it as "no preference", whereas both voice counts must be at least 1.
void AudioSettings::CheckConsistency()
{
    volume = std::clamp(volume, 0.0f, 1.0f);
    rolloffScale = std::clamp(rolloffScale, 0.0f, 10.0f);
    dopplerFactor = std::clamp(dopplerFactor, 0.0f, 10.0f);
    defaultSpeakerMode = std::clamp(defaultSpeakerMode, 1, 7);
    sampleRate = std::clamp(sampleRate, 0, 96000);
    dspBufferSize = std::clamp(dspBufferSize, 0, 8192);
    virtualVoiceCount = std::clamp(virtualVoiceCount, 1, 4095);
    realVoiceCount = std::clamp(realVoiceCount, 1, 255);
    requestedDSPBufferSize = std::clamp(requestedDSPBufferSize, 0, 8192);
}

AudioManager::AudioManager() : AudioManager(MemLabelId{ kMemAudio }, kCreateObjectDefault) {}

AudioManager::AudioManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
    ResetSpatializerData(m_SharedSpatializerData);
}

AudioManager::~AudioManager()
{
    // The kit has to be closed while the lists are still filled, as CloseFMOD walks them to
    // release what their members hold. A repeated call finds no system and merely clears empty
    // lists.
    CleanupBeforeDestroy();
    ClearEffectDefinitions(*this);
    // Another manager may have been set in the meantime, so the global is cleared only if it still
    // points here.
    if (g_AudioManager == this)
        g_AudioManager = nullptr;
}

// Turns a kit result into a yes or no for the start-up steps. A failure is logged and kept as the
// last error; a success leaves an earlier error in place, so the last error alone does not tell
// whether the latest call worked.
bool AudioManager::CheckStartup(int result, const char* message)
{
    if (result == kOK)
        return true;
    m_LastErrorString = SoundKit::ResultString(result);
    m_LastErrorCode = result;
    ErrorStringMsg("%s: \"%s\" (%d)", message, m_LastErrorString.c_str(), result);
    return false;
}

// ---------------------------------------------------------------- start-up and shutdown

bool AudioManager::InitFMOD(OutputType outputType)
{
    // Returns before anything is created, so with audio disabled m_FMODSystem stays null, which
    // the other methods take as their sign to do nothing.
    if (m_Settings.disableAudio)
        return false;
    unsigned debugLevel = 0;
    if (Debug_GetLevel(&debugLevel) == kOK && debugLevel != kWantedKitDebugLevel
        && Debug_SetLevel(kWantedKitDebugLevel) == kErrUnsupported)
        ErrorString("This version of SoundKit does not support debug output. Please rebuild Sedge with the Debug (-D postfixed) version of the SoundKit libraries, or turn off the SoundKit logging switches.");
    // A failing step closes and releases the kit: it is never left half open.
    auto fail = [this]() {
        // CloseFMOD copes with a half-built state, because the groups and the master unit are
        // tested for null before their release. The pointer is cleared last so that a later
        // InitFMOD starts with a new system.
        CloseFMOD();
        if (m_FMODSystem)
            m_FMODSystem->release();
        m_FMODSystem = nullptr;
        return false;
    };
    // After CloseFMOD alone the system object still exists and is reused on reopening. The
    // allocator and file hooks are therefore installed only when a new system is made.
    if (!m_FMODSystem)
    {
        // The kit requires its allocator to be set before the first system is created; memory
        // taken earlier would come from a different heap than the one that frees it.
        FMOD_ASSERT(Memory_Initialize(nullptr, 0, AudioKitCallbacks::MemoryAlloc, AudioKitCallbacks::MemoryRealloc,
            AudioKitCallbacks::MemoryFree, kMemoryAllTypes));
        SoundKit::System* system = nullptr;
        // Creation works on a local pointer, so on failure the member is still null and there is
        // nothing for fail() to close.
        if (!CheckStartup(System_Create(&system), "SoundKit failed to create System object ... "))
            return false;
        m_FMODSystem = system;
        FMOD_ASSERT(m_FMODSystem->setFileSystem(AudioKitCallbacks::FileOpen, AudioKitCallbacks::FileClose,
            AudioKitCallbacks::FileRead, AudioKitCallbacks::FileSeek, nullptr, nullptr, -1));
    }
    unsigned version = 0;
    FMOD_ASSERT(m_FMODSystem->getVersion(&version));

    OutputDescription recorder;
    recorder.name = "SedgeAudioRenderer";
    recorder.create = &CreateAudioOutputRecorder;
    unsigned recorderHandle = 0;
    if (!CheckStartup(m_FMODSystem->registerOutput(&recorder, &recorderHandle), "SoundKit failed to register internal output recorder ... "))
        return fail();
    if (!CheckStartup(m_FMODSystem->createOutputByPlugin(recorderHandle, &m_RecorderOutput), "SoundKit failed to create internal output recorder ... "))
        return fail();

    if (!CheckStartup(m_FMODSystem->setStreamBufferSize(64000, kTimeUnitRawBytes), "SoundKit failed to set stream buffer size ... "))
        return fail();
    if (!CheckStartup(m_FMODSystem->setCallback(SystemCallback), "SoundKit failed to setup system callbacks ... "))
        return fail();
    if (!CheckStartup(m_FMODSystem->set3DRolloffCallback(AudioKitCallbacks::Rolloff), "SoundKit failed to setup 3D rolloffs ... "))
        return fail();

    // The attempts go from preferred to last resort: the wanted output with the project's sample
    // rate, the same output at the driver's own rate, and finally the no-sound output. Only if
    // that fails as well is audio switched off.
    bool noSoundOnly = false;
    bool opened = InitOutput(true, outputType);
    // Both attempts finding no device is a machine without audio, not a fault.
    bool noDevice = !opened && m_OutputHadNoDevice;
    if (!opened)
    {
        opened = InitOutput(false, outputType);
        // The flag must hold for both attempts: a first try without drivers followed by a second
        // that fails for another reason counts as a fault and gets the warning, not the plain
        // console line.
        noDevice = noDevice && m_OutputHadNoDevice;
    }
    if (!opened)
    {
        if (!InitOutput(true, kOutputNoSound))
        {
            ErrorString("Unable to initalize any audio device (even SoundKit nosound device), please check your audio drivers and/or hardware for malfunction");
            CloseFMOD();
            if (m_FMODSystem)
                m_FMODSystem->release();
            m_FMODSystem = nullptr;
            // Makes the failure lasting: AwakeFromLoad and InitFMOD both return early from now on
            // instead of trying the devices again.
            m_Settings.disableAudio = true;
            return false;
        }
        noSoundOnly = true;
    }
    if (noSoundOnly)
    {
        if (!IsBatchmode())
        {
            if (noDevice)
                PrintConsole("SoundKit found no audio device: playing without sound.\n");
            else
                WarningString("SoundKit failed to initialize any audio devices, running on emulated software output with no sound. Please check your audio drivers and/or hardware for malfunction.");
            // Remembered so that SetApplicationPause can try for a real device when the
            // application resumes. Batch mode runs silent on purpose and does not set it.
            m_EmulatedOutput = true;
        }
        else
            PrintConsole("SoundKit initialized on nosound output\n");
    }

    if (!CheckStartup(m_FMODSystem->getMasterChannelGroup(&m_ChannelGroup_FMODMaster), "SoundKit failed to setup master channel groups ... "))
        return fail();

    int rate = 0, outputChannels = 0;
    // The rate and block length are read back from the kit, since InitOutput may have settled on
    // other values than the settings asked for.
    FMOD_ASSERT(m_FMODSystem->getSoftwareFormat(&rate, nullptr, &outputChannels, nullptr, nullptr, nullptr));
    m_HostInfo.sampleRate = uint32_t(rate);
    unsigned blockLength = 0;
    FMOD_ASSERT(m_FMODSystem->getDSPBufferSize(&blockLength, nullptr));
    m_HostInfo.dspBufferLength = blockLength;
    m_HostInfo.dspClock = GetDSPClock();

    DSPDescription master;
    std::snprintf(master.name, sizeof(master.name), "MasterDSP");
    master.read = MasterDSPRead;
    if (m_FMODSystem->createDSP(&master, &m_MasterDSP) == kOK)
    {
        FMOD_ASSERT(m_MasterDSP->setUserData(&m_HostInfo));
        FMOD_ASSERT(m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP));
    }
    else
        m_MasterDSP = nullptr;

    // Builds two chains below the master group, FX_IgnoreVol holding FX_UseVol and NoFX_IgnoreVol
    // holding NoFX_UseVol. The master volume is set on the inner UseVol groups only, so sounds
    // routed to an outer group keep their level, while an effect on an outer group also hears its
    // inner one. GetRoutingGroup picks among the four.
    const char* groupsMessage = "SoundKit failed to setup channel groups ... ";
    if (!CheckStartup(m_FMODSystem->createChannelGroup("FX_IgnoreVol", &m_ChannelGroup_FX_IgnoreVol), groupsMessage)
        || !CheckStartup(m_FMODSystem->createChannelGroup("FX_UseVol", &m_ChannelGroup_FX_UseVol), groupsMessage)
        || !CheckStartup(m_FMODSystem->createChannelGroup("NoFX_IgnoreVol", &m_ChannelGroup_NoFX_IgnoreVol), groupsMessage)
        || !CheckStartup(m_FMODSystem->createChannelGroup("NoFX_UseVol", &m_ChannelGroup_NoFX_UseVol), groupsMessage)
        || !CheckStartup(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_FX_IgnoreVol), groupsMessage)
        || !CheckStartup(m_ChannelGroup_FX_IgnoreVol->addGroup(m_ChannelGroup_FX_UseVol), groupsMessage)
        || !CheckStartup(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_NoFX_IgnoreVol), groupsMessage)
        || !CheckStartup(m_ChannelGroup_NoFX_IgnoreVol->addGroup(m_ChannelGroup_NoFX_UseVol), groupsMessage))
        return fail();

    RerouteReverb();

    // Records the requested settings, including the speaker mode that InitOutput may have lowered
    // to suit the driver. AwakeFromLoad compares these copies with the settings, and a lowered
    // value would look like a change and reopen the kit on every load.
    m_Active.speakerMode = m_Settings.defaultSpeakerMode;
    m_Active.sampleRate = m_Settings.sampleRate;
    m_Active.dspBufferSize = m_Settings.dspBufferSize;
    m_Active.virtualVoices = m_Settings.virtualVoiceCount;
    m_Active.realVoices = m_Settings.realVoiceCount;
    static std::atomic<uint32_t> s_KitGenerations{ 0 };
    // Each successful opening gets a new number, drawn from a counter shared by all managers, and
    // 0 means closed. Script filters are asked for their unit by this number, so a unit from an
    // earlier opening can be told from a live one.
    m_KitGeneration = ++s_KitGenerations;
    if (!GetSoundManager())
    {
        // Created only if nobody has provided one. m_OwnSoundManager marks that this object owns
        // it, and CloseFMOD deletes just that one.
        m_OwnSoundManager = new SoundManager();
        SetSoundManager(m_OwnSoundManager);
    }
    return true;
}

bool AudioManager::InitOutput(bool firstPass, OutputType outputType)
{
    // Clamps first, because everything below hands the settings to the kit unchecked. All the kit
    // options here have to be set before init, which fixes them until the next close.
    CheckConsistency();
    OutputType type = m_Settings.disableAudio ? kOutputNoSound : outputType;
    if (m_FMODSystem->setOutput(type) != kOK)
    {
        ErrorStringMsg("SoundKit was unable to select requested output: %d", int(type));
        return false;
    }
    // Observers are told on each attempt that gets this far, so one InitFMOD call can notify them
    // up to three times before an output is open.
    for (IAudioKitObserver* observer : m_Observers)
        observer->OnKitOpening(*this);

    m_OutputHadNoDevice = false;
    int drivers = 0;
    if (!CheckStartup(m_FMODSystem->getNumDrivers(&drivers), "SoundKit failed to get number of drivers ... "))
        return false;
    // No driver is reported through the flag and not as an error, which lets InitFMOD tell a
    // machine without audio from a failing one.
    if (drivers == 0)
    {
        m_OutputHadNoDevice = true;
        return false;
    }
    int driver = 0, driverRate = 0;
    if (!CheckStartup(m_FMODSystem->getDriver(&driver), "SoundKit failed to get driver the current driver ... "))
        return false;
    if (!CheckStartup(m_FMODSystem->getDriverCaps(driver, &m_DriverCaps, &driverRate, &m_DriverSpeakerMode), "SoundKit failed to get driver capabilities ... "))
        return false;

    // The request stands in for the size until init has run; the length that the kit really chose
    // replaces it at the end.
    m_Settings.dspBufferSize = m_Settings.requestedDSPBufferSize;
    m_LastRequestedDSPBufferSize = m_Settings.requestedDSPBufferSize;
    m_Active.dspBufferSize = m_Settings.requestedDSPBufferSize;
    m_Active.speakerMode = m_Settings.defaultSpeakerMode;
    m_Active.sampleRate = m_Settings.sampleRate;
    m_Active.virtualVoices = m_Settings.virtualVoiceCount;
    m_Active.realVoices = m_Settings.realVoiceCount;
    // Never asks for more than the driver reports: with mode 6 requested and a driver at 2, mode 2
    // is used. Mode 7 is exempt and goes through as requested.
    if (m_Active.speakerMode != 7 && m_DriverSpeakerMode < m_Active.speakerMode)
        m_Active.speakerMode = m_DriverSpeakerMode;

    const PlayerSettings* player = GetPlayerSettingsPtr();
    const bool recording = player && player->prepareIOSForRecording;
    const bool muteOthers = player && player->muteOtherAudioSources;
    // Recording takes precedence over muting other apps when both are set. Without player settings
    // the mode is 1, byte 4 is 0 and byte 5 is 1. The block is passed to init below as the extra
    // driver data.
    const int32_t sessionMode = recording ? 4 : muteOthers ? 2 : 1;
    std::memcpy(m_PlatformOutputData, &sessionMode, 4);
    m_PlatformOutputData[4] = uint8_t(player && player->forceIOSSpeakersWhenRecording);
    m_PlatformOutputData[5] = uint8_t(!muteOthers);

    if (m_FMODSystem->setSpeakerMode(m_Active.speakerMode) != kOK)
    {
        WarningStringMsg("SoundKit could not set speaker mode to the one specified in the project settings (%d). Falling back to stereo.", m_Settings.defaultSpeakerMode);
        if (!CheckStartup(m_FMODSystem->setSpeakerMode(2), "SoundKit failed to set speaker mode ... "))
            return false;
    }

    unsigned length = 0;
    int count = 0;
    if (!CheckStartup(m_FMODSystem->getDSPBufferSize(&length, &count), "SoundKit failed to get number of DSP buffers"))
        return false;
    // A negative value means not yet known. The length is captured once, before the first
    // setDSPBufferSize, because afterwards the kit reports the size that was set and the device's
    // own default could no longer be read.
    if (m_DeviceDefaultDSPBufferSize < 0)
        m_DeviceDefaultDSPBufferSize = int(length);
    // A request of 0 goes back to the captured default. If the device began at 1024, asking for
    // 256 and later for 0 gives 256 and then 1024 again.
    unsigned wanted = m_Settings.requestedDSPBufferSize ? unsigned(m_Settings.requestedDSPBufferSize) : unsigned(m_DeviceDefaultDSPBufferSize);
    if (!CheckStartup(m_FMODSystem->setDSPBufferSize(wanted, count), "SoundKit failed to set DSP Buffer size ... "))
        return false;

    // The current format and resampler are fetched to be passed back unchanged, since
    // setSoftwareFormat sets them together with the rate.
    int currentRate = 0, resampler = 0;
    SoundFormat format = kFormatPCM16;
    if (!CheckStartup(m_FMODSystem->getSoftwareFormat(&currentRate, &format, nullptr, nullptr, &resampler, nullptr), "SoundKit failed to get software format ... "))
        return false;

    bool rateSet = false;
    // The first pass tries the project's rate and then the kit's current one. With 48000 in the
    // settings and the kit at 44100, a refusal of 48000 leads to 44100. The second pass skips
    // both, as an opening that used them has just failed.
    if (firstPass)
    {
        if (m_Settings.sampleRate != 0)
        {
            rateSet = m_FMODSystem->setSoftwareFormat(m_Settings.sampleRate, format, 0, 8, resampler) == kOK;
            if (!rateSet)
                WarningStringMsg("SoundKit failed to set the software format to the custom sample rate %d, trying software fallback rate %d", m_Settings.sampleRate, currentRate);
        }
        if (!rateSet)
        {
            rateSet = m_FMODSystem->setSoftwareFormat(currentRate, format, 0, 8, resampler) == kOK;
            if (!rateSet)
                WarningStringMsg("SoundKit failed to set the software format to the previously acquired software sample rate %d, trying device driver's system output rate %d", currentRate, driverRate);
        }
    }
    // Last choice in either pass: the rate the driver itself reports. If even this is refused the
    // attempt fails.
    if (!rateSet)
    {
        WarningStringMsg("Forced to initialize SoundKit to to the device driver's system output rate %d, this may impact performance and/or give inconsistent experiences compared to selected sample rate %d",
            driverRate, m_Settings.sampleRate ? m_Settings.sampleRate : currentRate);
        if (!CheckStartup(m_FMODSystem->setSoftwareFormat(driverRate, format, 0, 8, resampler), "SoundKit failed to set the software format to the device driver's system output rate"))
            return false;
    }

    if (!CheckStartup(m_FMODSystem->setSoftwareChannels(m_Settings.realVoiceCount), "SoundKit failed to set software channel count ... "))
        return false;
    // These settings are optional: the result of the call is dropped, so a kit that refuses them
    // still opens.
    uint8_t advanced[128] = {};
    const uint32_t decodeBufferWord = 0x100000;
    std::memcpy(advanced + 124, &decodeBufferWord, 4);
    (void)m_FMODSystem->setAdvancedSettings(advanced);

    // The two voice counts differ: virtualVoiceCount is how many channels may exist, while
    // realVoiceCount, set above, is how many are mixed at once.
    if (!CheckStartup(m_FMODSystem->init(m_Settings.virtualVoiceCount, 0, m_PlatformOutputData), "SoundKit failed to initialize the output device."))
        return false;
    unsigned realLength = 0;
    // The kit may round or replace the requested length. InitFMOD copies this real value to
    // m_Active, so the comparison in AwakeFromLoad finds both equal.
    if (m_FMODSystem->getDSPBufferSize(&realLength, nullptr) == kOK)
        m_Settings.dspBufferSize = int(realLength);
    return true;
}

void AudioManager::RerouteReverb()
{
    // Moves the kit's built-in reverb from beside the master group to a point inside it, so that
    // its output passes through the master head like the other sound. If any expected unit is
    // missing, the graph is left as it is.
    if (!m_FMODSystem || !m_ChannelGroup_FMODMaster)
        return;
    FMOD_ASSERT(m_FMODSystem->update());
    DSP *head = nullptr, *parent = nullptr, *first = nullptr, *target = nullptr;
    FMOD_ASSERT(m_ChannelGroup_FMODMaster->getDSPHead(&head));
    if (!head || head->getOutput(0, &parent) != kOK || !parent)
        return;
    // The new parent is found two levels below the master head by following first inputs.
    if (head->getInput(0, &first) != kOK || !first || first->getInput(0, &target) != kOK || !target)
        return;
    int inputs = 0;
    FMOD_ASSERT(parent->getNumInputs(&inputs));
    for (int n = 0; n < inputs; ++n)
    {
        DSP* input = nullptr;
        if (parent->getInput(n, &input) != kOK || !input)
            continue;
        char name[32] = {};
        FMOD_ASSERT(input->getInfo(name, nullptr, nullptr, nullptr, nullptr));
        // The unit can only be recognised by the name the kit gives it; no match means that
        // nothing is moved.
        if (std::strcmp(name, "SFX Reverb") == 0)
        {
            // Cuts the outputs only. The reverb keeps its inputs, so the sounds that feed it stay
            // connected after the move.
            FMOD_ASSERT(input->disconnectAll(false, true));
            FMOD_ASSERT(target->addInput(input));
            break; // the parent's inputs changed under the loop
        }
    }
}

void AudioManager::CloseFMOD()
{
    // Closes the output but not the system object. Callers that are done with the kit must release
    // it themselves, as CleanupBeforeDestroy does. Users of the kit let go first, then the groups
    // they play into, then the sound manager, and the kit closes last, since its objects are
    // invalid after that.
    if (!m_FMODSystem)
        return;
    // Told first, while every kit object is still alive.
    for (IAudioKitObserver* observer : m_Observers)
        observer->OnKitClosing();
    delete m_RecorderOutput;
    m_RecorderOutput = nullptr;
    // Script filters get their units back on the next opening with the bypass they had.
    ForEachAudioCustomFilter([this](AudioCustomFilter& filter) {
        // Must run before m_KitGeneration is reset below, as that number identifies the live
        // units. ReloadFMODSounds puts the saved bypass back.
        if (DSP* dsp = filter.GetLiveDSP(m_KitGeneration))
            FMOD_ASSERT(dsp->getBypass(&filter.m_SavedBypassState));
    });
    // The lists are walked in place here, so ReleaseKitResources must not add or remove entries.
    for (IAudioManagedSource* source : m_PlayingSources)
        source->ReleaseKitResources();
    for (IAudioManagedSource* source : m_WaitingSources)
        source->ReleaseKitResources();
    for (IAudioManagedListener* listener : m_Listeners)
        listener->ReleaseKitResources();
    for (AudioReverbZone* zone : m_ReverbZones)
        zone->Release();
    for (AudioMixer* mixer : m_Mixers)
        mixer->ReleaseMixerRuntime();
    for (AudioPlayableOutput* output : m_PlayableOutputs)
        ReleasePlayableOutputGroups(*output);
    DestroyGroups();
    // Clips keep weak handles to their sounds: they find them gone and load again on the next opening.
    if (m_OwnSoundManager)
    {
        // The global is cleared before the delete so that it does not point to freed memory, and
        // only if it still refers to our own manager.
        if (GetSoundManager() == m_OwnSoundManager)
            SetSoundManager(nullptr);
        delete m_OwnSoundManager;
        m_OwnSoundManager = nullptr;
    }
    m_KitGeneration = 0;
    FMOD_ASSERT(m_FMODSystem->close());
}

void AudioManager::DestroyGroups()
{
    if (m_ChannelGroup_FX_IgnoreVol) FMOD_ASSERT(m_ChannelGroup_FX_IgnoreVol->release());
    if (m_ChannelGroup_NoFX_IgnoreVol) FMOD_ASSERT(m_ChannelGroup_NoFX_IgnoreVol->release());
    if (m_ChannelGroup_FX_UseVol) FMOD_ASSERT(m_ChannelGroup_FX_UseVol->release());
    if (m_ChannelGroup_NoFX_UseVol) FMOD_ASSERT(m_ChannelGroup_NoFX_UseVol->release());
    m_ChannelGroup_FX_IgnoreVol = m_ChannelGroup_NoFX_IgnoreVol = m_ChannelGroup_FX_UseVol = m_ChannelGroup_NoFX_UseVol = nullptr;
    if (m_MasterDSP)
        FMOD_ASSERT(m_MasterDSP->release());
    m_MasterDSP = nullptr;
    // The master group belongs to the kit, so the pointer is dropped without a release, unlike the
    // four groups created by InitFMOD.
    m_ChannelGroup_FMODMaster = nullptr;
}

void AudioManager::ReloadFMODSounds(OutputType* outputBefore)
{
    if (!m_FMODSystem)
        return;
    // Has to be read before closing, because InitFMOD may end on another output. Callers that do
    // not need it pass null.
    if (outputBefore)
        FMOD_ASSERT(m_FMODSystem->getOutput(outputBefore));
    CloseFMOD();
    // If this fails the system is null again, so callers must test m_FMODSystem afterwards, as
    // AwakeFromLoad does.
    InitFMOD(kOutputAutoDetect);
    for (AudioReverbZone* zone : m_ReverbZones)
        zone->SetUp();
    // Works on a copy, so a source that joins or leaves the playing list while reloading does not
    // invalidate the loop.
    for (IAudioManagedSource* source : std::vector<IAudioManagedSource*>(m_PlayingSources))
        source->ReloadAfterReset();
    for (IAudioManagedListener* listener : m_Listeners)
        listener->ApplyAfterReset();
    ForEachAudioCustomFilter([](AudioCustomFilter& filter) {
        if (DSP* dsp = filter.GetOrCreateDSP())
            FMOD_ASSERT(dsp->setBypass(filter.m_SavedBypassState));
    });
    m_ConfigurationChanged = true;
    // Told last, when sources, listeners and filters are set up again, so callbacks see the
    // finished state.
    DeliverConfigurationChanged();
}

void AudioManager::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (m_Settings.disableAudio)
        return;
    if (!m_FMODSystem)
    {
        InitFMOD(kOutputAutoDetect);
        m_ListenerPause = false;
        if (!m_FMODSystem)
            return;
    }
    // These settings are fixed when the kit opens, so a change to any of them needs a full
    // reopening: going from 32 to 64 real voices reloads, while a new volume is simply applied
    // below.
    if (m_Settings.sampleRate != m_Active.sampleRate || m_Settings.dspBufferSize != m_Active.dspBufferSize
        || m_Settings.defaultSpeakerMode != m_Active.speakerMode || m_Settings.virtualVoiceCount != m_Active.virtualVoices
        || m_Settings.realVoiceCount != m_Active.realVoices || m_Settings.requestedDSPBufferSize != m_LastRequestedDSPBufferSize)
    {
        ReloadFMODSounds();
        if (!m_FMODSystem)
            return;
    }
    // Also needed right after a reopening, since the groups are then new and have lost the volume
    // set before.
    m_AppliedVolume = m_Settings.volume;
    if (m_ChannelGroup_FX_UseVol)
        FMOD_ASSERT(m_ChannelGroup_FX_UseVol->setVolume(m_AppliedVolume));
    if (m_ChannelGroup_NoFX_UseVol)
        FMOD_ASSERT(m_ChannelGroup_NoFX_UseVol->setVolume(m_AppliedVolume));
    // Doppler and distance attenuation are the sources' work, not the kit's.
    FMOD_ASSERT(m_FMODSystem->set3DSettings(0.0f, 1.0f, m_Settings.rolloffScale));
}

void AudioManager::CleanupBeforeDestroy()
{
    if (m_FMODSystem)
    {
        // Closing comes before release and before the lists are cleared; the lists own nothing, so
        // clearing them destroys none of their members.
        CloseFMOD();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
    }
    m_PlayingSources.clear();
    m_WaitingSources.clear();
    m_Listeners.clear();
    m_Observers.clear();
    m_ReverbZones.clear();
    m_PlayableOutputs.clear();
    m_Mixers.clear();
    Super::CleanupBeforeDestroy();
}

// ---------------------------------------------------------------- per frame

void AudioManager::Update(float deltaTime, float unscaledDeltaTime)
{
    if (!m_FMODSystem)
        return;
    // A mixer chooses its own time base. At half time scale a 20 ms frame gives 10 ms to an
    // ordinary mixer and 20 ms to one that runs unscaled.
    for (AudioMixer* mixer : std::vector<AudioMixer*>(m_Mixers))
        mixer->UpdateMixer(mixer->UpdatesUnscaled() ? unscaledDeltaTime : deltaTime);
    // Waiting sources are started first so that they get their first Update in this same frame.
    // Listeners go before sources because sources read the listener's position and velocity, and
    // the kit's update comes last to take in all changes at once.
    StartWaitingSources();
    for (IAudioManagedListener* listener : m_Listeners)
        listener->Update();
    for (IAudioManagedSource* source : std::vector<IAudioManagedSource*>(m_PlayingSources))
        source->Update();
    for (AudioReverbZone* zone : m_ReverbZones)
        zone->ApplyProperties();
    int rate = 0;
    FMOD_ASSERT(m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    m_HostInfo.sampleRate = uint32_t(rate);
    m_HostInfo.flags = 1u | (m_PlayerPaused ? 2u : 0u);
    FMOD_ASSERT(m_FMODSystem->update());
    // SystemCallback only asks for a reset; the kit is closed and reopened here, after its own
    // update has returned.
    if (m_ResetRequested)
    {
        m_ResetRequested = false;
        ReloadFMODSounds();
    }
    // After a reload the flag is already clear and this does nothing; it serves device changes
    // that needed no reset.
    DeliverConfigurationChanged();
}

void AudioManager::FixedUpdate()
{
    if (!m_FMODSystem)
        return;
    // Same order as in Update: listeners first, so that sources do not work from the previous
    // step's listener.
    for (IAudioManagedListener* listener : m_Listeners)
        listener->FixedUpdate();
    for (IAudioManagedSource* source : std::vector<IAudioManagedSource*>(m_PlayingSources))
        source->FixedUpdate();
}

uint64_t AudioManager::ScheduledStartClock(double delay, int rate, uint64_t totalPausedClock, uint64_t currentClock)
{
    // A positive delay is a point on the clock counted without pauses, so the time spent paused is
    // added: 2.0 at 48000 Hz with 4800 paused samples gives 96000 + 4800 = 100800. The fraction of
    // a sample is cut off.
    if (delay > 0)
        return uint64_t(delay * rate) + totalPausedClock;
    // A negative delay counts from now: -0.5 at 48000 Hz is the current clock plus 24000. Zero
    // would give the current clock, but StartWaitingSources does not schedule it at all.
    return currentClock + uint64_t(-delay * rate);
}

void AudioManager::StartWaitingSources()
{
    std::vector<IAudioManagedSource*> waiting;
    // Taking the whole list leaves an empty one behind, so sources queued during the loop wait for
    // the next call instead of disturbing this one.
    waiting.swap(m_WaitingSources);
    for (IAudioManagedSource* source : waiting)
    {
        // A source that has lost its channel is dropped from both the queue and this pass; it has
        // to be added again to play.
        if (!source->HasStartChannel())
            continue;
        double delay = source->GetStartDelay();
        // The start clock is set before UpdatePauseState below, so a channel released from pause
        // there already knows when to begin.
        if (delay != 0)
            source->ScheduleStart(ScheduledStartClock(delay, GetOutputSampleRate(), m_TotalPausedClock, GetDSPClock()));
        Unlink(m_PlayingSources, source);
        m_PlayingSources.push_back(source);
        source->UpdatePauseState();
    }
}

void AudioManager::SetPause(bool pause)
{
    if (m_ListenerPause == pause)
        return;
    m_ListenerPause = pause;
    EvaluatePause();
}

void AudioManager::SetApplicationPause(bool pause)
{
    if (m_ApplicationPause == pause)
        return;
    // Output without sound was only a stopgap, so resuming tries the devices again before the
    // sources are told about the pause state.
    if (!pause && m_EmulatedOutput)
    {
        ReloadFMODSounds();
        m_EmulatedOutput = false;
    }
    m_ApplicationPause = pause;
    EvaluatePause();
}

void AudioManager::EvaluatePause()
{
    uint64_t clock = GetDSPClock();
    // Either pause is enough. If both are on and one ends, the paused span stays open and keeps
    // counting until the other ends too.
    bool paused = m_ListenerPause || m_ApplicationPause;
    // A start clock of 0 means that no paused span is open.
    if (paused && m_PauseStartClock == 0)
        m_PauseStartClock = clock;
    else if (!paused && m_PauseStartClock != 0)
    {
        // Adds the finished span: paused at 48000 and resumed at 96000 adds 48000 samples.
        // ScheduledStartClock uses the total to push back starts that were set on the unpaused
        // timeline.
        m_TotalPausedClock += clock - m_PauseStartClock;
        m_PauseStartClock = 0;
    }
    for (IAudioManagedSource* source : std::vector<IAudioManagedSource*>(m_PlayingSources))
        source->UpdatePauseState();
}

// ---------------------------------------------------------------- queries

uint64_t AudioManager::GetDSPClock() const
{
    // With no kit the clock is 0, just as the sample rate, buffer size and driver count below are
    // 0, so callers must not divide by these results unchecked.
    if (!m_FMODSystem)
        return 0;
    unsigned hi = 0, lo = 0;
    FMOD_ASSERT(m_FMODSystem->getDSPClock(&hi, &lo));
    // The kit hands out the clock in two 32-bit halves. The widening must come before the shift: a
    // high half of 1 and a low half of 5 give 4294967301.
    return (uint64_t(hi) << 32) | lo;
}

int AudioManager::GetOutputSampleRate() const
{
    if (!m_FMODSystem)
        return 0;
    int rate = 0;
    FMOD_ASSERT(m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    return rate;
}

int AudioManager::GetDSPBufferSize() const
{
    if (!m_FMODSystem)
        return 0;
    unsigned length = 0;
    FMOD_ASSERT(m_FMODSystem->getDSPBufferSize(&length, nullptr));
    return int(length);
}

int AudioManager::GetNumOutputDrivers() const
{
    if (!m_FMODSystem)
        return 0;
    int count = 0;
    FMOD_ASSERT(m_FMODSystem->getNumDrivers(&count));
    return count;
}

SoundKit::ChannelGroup* AudioManager::GetRoutingGroup(bool bypassListenerEffects, bool ignoreListenerVolume) const
{
    // The two flags choose one of the four groups of InitFMOD. The result is null while the groups
    // do not exist.
    if (bypassListenerEffects)
        return ignoreListenerVolume ? m_ChannelGroup_NoFX_IgnoreVol : m_ChannelGroup_NoFX_UseVol;
    return ignoreListenerVolume ? m_ChannelGroup_FX_IgnoreVol : m_ChannelGroup_FX_UseVol;
}

void AudioManager::UpdateListener(const Vector& position, const Vector& velocity, const Vector& up, const Vector& forward)
{
    if (!m_FMODSystem)
        return;
    // The kit expects forward before up, the reverse of this method's parameters; swapping them
    // would tilt the listener without any error.
    FMOD_ASSERT(m_FMODSystem->set3DListenerAttributes(0, &position, &velocity, &forward, &up));
    // The spatializer gets its own copy of the matrix, taken from the active listener. Without one
    // the previous matrix stays in place.
    if (IAudioManagedListener* listener = GetActiveListener())
        if (const float* matrix = listener->GetListenerMatrix())
            std::memcpy(m_SharedSpatializerData.listenerMatrix, matrix, sizeof(m_SharedSpatializerData.listenerMatrix));
}

// ---------------------------------------------------------------- lists

void AudioManager::AddReverbZone(AudioReverbZone* zone)
{
    // Adding twice is harmless: the zone merely moves to the end. The other Add methods work
    // alike. The lists keep bare pointers, so an object must remove itself before it is destroyed.
    Unlink(m_ReverbZones, zone);
    m_ReverbZones.push_back(zone);
}

void AudioManager::RemoveReverbZone(AudioReverbZone* zone) { Unlink(m_ReverbZones, zone); }

void AudioManager::AddPlayableOutput(AudioPlayableOutput* output)
{
    Unlink(m_PlayableOutputs, output);
    m_PlayableOutputs.push_back(output);
}

void AudioManager::RemovePlayableOutput(AudioPlayableOutput* output) { Unlink(m_PlayableOutputs, output); }

void AudioManager::AddMixer(AudioMixer* mixer)
{
    Unlink(m_Mixers, mixer);
    m_Mixers.push_back(mixer);
}

void AudioManager::RemoveMixer(AudioMixer* mixer) { Unlink(m_Mixers, mixer); }

void AudioManager::AddPlayingSource(IAudioManagedSource* source)
{
    Unlink(m_PlayingSources, source);
    m_PlayingSources.push_back(source);
}

void AudioManager::AddWaitingSource(IAudioManagedSource* source)
{
    Unlink(m_WaitingSources, source);
    m_WaitingSources.push_back(source);
}

// A source may be in either list, so both are cleared; a dying source that stayed in one would be
// called through a dangling pointer.
void AudioManager::RemoveSource(IAudioManagedSource* source)
{
    Unlink(m_PlayingSources, source);
    Unlink(m_WaitingSources, source);
}

void AudioManager::AddListener(IAudioManagedListener* listener)
{
    Unlink(m_Listeners, listener);
    m_Listeners.push_back(listener);
}

bool AudioManager::IsWaitingSource(const IAudioManagedSource* source) const
{
    return std::find(m_WaitingSources.begin(), m_WaitingSources.end(), source) != m_WaitingSources.end();
}

bool AudioManager::IsPlayingSource(const IAudioManagedSource* source) const
{
    return std::find(m_PlayingSources.begin(), m_PlayingSources.end(), source) != m_PlayingSources.end();
}

// Only cancels the pending start; a source that is also in the playing list stays there.
void AudioManager::RemoveWaitingSource(IAudioManagedSource* source) { Unlink(m_WaitingSources, source); }

void AudioManager::SetMixerGroupChannelGroup(int32_t instanceID, SoundKit::ChannelGroup* group)
{
    // Null means the group is gone, so its entry is erased rather than stored as null.
    if (group)
        m_MixerGroupChannelGroups[instanceID] = group;
    else
        m_MixerGroupChannelGroups.erase(instanceID);
}

SoundKit::ChannelGroup* AudioManager::GetMixerGroupChannelGroup(int32_t instanceID) const
{
    // Instance 0 stands for no mixer group and gives null like an unknown id, so callers need one
    // test for both.
    if (instanceID == 0)
        return nullptr;
    auto it = m_MixerGroupChannelGroups.find(instanceID);
    return it != m_MixerGroupChannelGroups.end() ? it->second : nullptr;
}

void IAudioManagedSource::ScheduleStart(uint64_t startClock)
{
    // The 64-bit clock goes to the kit in halves: 4294967396 is sent as 1 and 100. The start clock
    // is recorded below even if there is no channel yet.
    if (Channel* channel = GetStartChannel())
        FMOD_ASSERT(channel->setDelay(1, unsigned(startClock >> 32), unsigned(startClock)));
    SetStartScheduled(startClock);
}

void AudioManager::RemoveListener(IAudioManagedListener* listener) { Unlink(m_Listeners, listener); }

// ---------------------------------------------------------------- devices and configuration

void AudioManager::DeliverConfigurationChanged()
{
    if (!m_ConfigurationChanged)
        return;
    // Both flags are cleared before the callbacks run. A callback that changes the configuration
    // raises them anew, and its change is delivered by a nested call instead of being wiped out
    // here.
    m_ConfigurationChanged = false;
    bool deviceWasChanged = m_DeviceWasChanged;
    m_DeviceWasChanged = false;
    // Holds the nesting level before this call. Levels 0 and 1 run the callbacks; a call at level
    // 2 logs the error instead, which ends a callback that keeps reconfiguring the audio. The
    // count is lowered again in both cases.
    int before = m_ConfigNotificationDepth++;
    if (before < 2)
    {
        // Iterates over a copy so that a callback may register or unregister callbacks.
        for (auto& callback : std::vector<ConfigurationChangedCallback>(m_ConfigCallbacks))
            callback(deviceWasChanged);
    }
    else
        ErrorString("It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls have been aborted after two recursions. Use the deviceWasChanged argument to only call AudioSettings.SetConfiguration in response to device changes.");
    --m_ConfigNotificationDepth;
}

SoundHandle::Instance* AudioManager::CreateFMODSound(uint32_t webStreamHandle, uint32_t soundType, SoundFormat format, int frequency,
    int channels, bool stream, bool compressed, SampleClip* clip)
{
    // Returns null without recording an error, unlike a failed load below, which sets the last
    // error string and code.
    if (!m_FMODSystem || !GetSoundManager())
        return nullptr;
    CreateSoundExInfo info;
    info.cbsize = 216;
    info.numChannels = channels;
    info.defaultFrequency = frequency;
    info.format = format;
    info.decodeBufferSize = 16384;
    info.suggestedSoundType = int(soundType);
    info.userData = clip;
    // With these callbacks set, the kit reads the sound through them and not through the file
    // hooks, so the name made below need not be a real file.
    info.userOpen = &AudioWebStreamCallbacks::Open;
    info.userClose = &AudioWebStreamCallbacks::Close;
    info.userRead = &AudioWebStreamCallbacks::Read;
    info.userSeek = &AudioWebStreamCallbacks::Seek;
    uint32_t mode = soundType == uint32_t(kSoundTypeMPEG) ? (kModeMpegSearch | kModeSoftware | kMode3D | kModeLoopOff)
                                                           : (kModeIgnoreTags | kModeSoftware | kMode3D | kModeLoopOff);
    // The kit decodes a downloaded sample whole; kept compressed it would be
    // read back through the file system, where a download is not.
    (void)compressed;
    // A stream is decoded piece by piece while it plays; a sample is decoded completely when it is
    // created.
    mode |= stream ? kModeCreateStream : kModeCreateSample;
    // Raw data has no header, so the channel count, rate and format filled in above are all the
    // kit knows about it.
    if (soundType == 16)
        mode |= kModeOpenRaw;
    const std::string name = AudioWebStreamName(webStreamHandle);
    SoundHandle::Instance* instance = nullptr;
    const Result result = SoundManager::LoadFMODSound(&instance, name.c_str(), mode, clip, 0, 0, &info);
    if (result != kOK || !instance)
    {
        // A load that reports success but gives no instance is recorded as an internal error, so a
        // null result never comes with a code that says all is well.
        m_LastErrorString = SoundKit::ResultString(result != kOK ? result : kErrInternal);
        m_LastErrorCode = result != kOK ? result : kErrInternal;
        return nullptr;
    }
    return instance;
}

bool AudioManager::SetOutputDevice(const uint8_t* identifier)
{
    if (!m_FMODSystem)
        return false;
    static const uint8_t zero[16] = {};
    // Without a given device the request is forgotten and driver 0 is selected.
    if (!identifier || std::memcmp(identifier, zero, 16) == 0)
    {
        m_RequestedDevice = {};
        return m_FMODSystem->setDriver(0) == kOK;
    }
    int count = 0, current = 0;
    if (m_FMODSystem->getNumDrivers(&count) != kOK || m_FMODSystem->getDriver(&current) != kOK)
        return false;
    char name[64];
    uint8_t guid[16];
    // The wanted device is already in use: report success without restarting it and without
    // raising the change flags.
    if (m_FMODSystem->getDriverInfo(current, name, sizeof(name), guid) == kOK && std::memcmp(guid, identifier, 16) == 0)
        return true;
    // Drivers are matched by their 16-byte identifier, as their index can shift when devices come
    // and go.
    for (int i = 0; i < count; ++i)
    {
        if (m_FMODSystem->getDriverInfo(i, name, sizeof(name), guid) != kOK || std::memcmp(guid, identifier, 16) != 0)
            continue;
        Result r = m_FMODSystem->setDriver(i);
        if (r == kOK)
        {
            // Recorded only after the switch succeeded, so a refused device is not asked for again
            // on the next device change.
            m_ConfigurationChanged = true;
            m_DeviceWasChanged = true;
            std::memcpy(m_RequestedDevice.bytes, identifier, 16);
            return true;
        }
        // The new device could not be opened, so the former driver is put back. The result is
        // still false, because the requested device is not in use.
        if (r == kErrOutputInit)
            m_FMODSystem->setDriver(current);
        return false;
    }
    return false;
}

void AudioManager::SetSecondaryDeviceIdentifier(const uint8_t* identifier)
{
    if (identifier)
        std::memcpy(m_SecondaryDevice.bytes, identifier, 16);
    else
        m_SecondaryDevice = {};
}

Result AudioManager::SystemCallback(SoundKit::System*, int type, void*, void* data2)
{
    AudioManager* manager = GetAudioManagerPtr();
    // Answered from data2 alone, before the manager is tested, so this works without one.
    if (type == 7)
        return data2 ? kErrInvalidParam : kOK;
    if (type != 0 || !manager || !manager->m_FMODSystem)
        return kOK;
    int drivers = 0;
    Result r = manager->m_FMODSystem->getNumDrivers(&drivers);
    if (r != kOK)
        return r;
    // Nothing can be switched to while no driver is left; the output stays as it is until a later
    // notification.
    if (drivers == 0)
        return kOK;
    static const uint8_t zero[16] = {};
    bool requested = std::memcmp(manager->m_RequestedDevice.bytes, zero, 16) != 0;
    // Prefers the device chosen earlier and otherwise takes the default.
    if (manager->SetOutputDevice(requested ? manager->m_RequestedDevice.bytes : nullptr))
    {
        // Raised here as well, because SetOutputDevice can succeed without setting them, for
        // instance when the device is already current.
        manager->m_ConfigurationChanged = true;
        manager->m_DeviceWasChanged = true;
    }
    else
    {
        WarningString("Default audio device was changed, but the audio system failed to initialize it. Attempting to reset sound system.");
        // The reopening is left to Update, since the kit must not be closed from inside its own
        // callback.
        manager->m_ResetRequested = true;
    }
    return kOK;
}

// ---------------------------------------------------------------- kit callbacks

namespace AudioKitCallbacks
{
Result FileOpen(const char* name, int, unsigned* fileSize, void** handle, void**)
{
    // The accessor becomes the kit's handle and lives until FileClose deletes it. On every failing
    // path it is deleted here and no handle is handed out. Plain nothrow new lets a lack of memory
    // come back as a result code instead of an exception through the kit.
    auto* file = new (std::nothrow) FileAccessor();
    if (!file)
        return kErrMemory;
    // A built clip names its bank relative to the data folder, the engine's current folder.
    VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
    const core::string path = name && fileSystem ? fileSystem->MakeAbsolutePath(name) : core::string(name ? name : "");
    if (!name || !file->Open(path.c_str(), kReadPermission))
    {
        file->Close();
        delete file;
        return kErrFileNotFound;
    }
    uint64_t size = file->GetSize();
    if (size > 0xffffffffull)
    {
        // The kit counts file sizes in 32 bits; a larger file is not one of ours.
        file->Close();
        delete file;
        return kErrFileBad;
    }
    if (fileSize)
        *fileSize = unsigned(size);
    *handle = file;
    return kOK;
}

Result FileClose(void* handle, void*)
{
    auto* file = static_cast<FileAccessor*>(handle);
    if (!file)
        return kErrFileBad;
    bool closed = file->Close();
    // Deleted even if closing failed, as the kit does not use the handle again.
    delete file;
    return closed ? kOK : kErrFileBad;
}

Result FileRead(void* handle, void* buffer, unsigned sizeBytes, unsigned* bytesRead, void*)
{
    auto* file = static_cast<FileAccessor*>(handle);
    if (!file)
        return kErrInternal;
    uint64_t got = 0;
    if (!file->Read(sizeBytes, buffer, got))
        return kErrFileBad;
    if (bytesRead)
        *bytesRead = unsigned(got);
    // A short read is reported as end of file together with the real count: a request for 4096
    // bytes with 1000 left returns 1000 and kErrFileEOF.
    return got < sizeBytes ? kErrFileEOF : kOK;
}

Result FileSeek(void* handle, unsigned position, void*)
{
    auto* file = static_cast<FileAccessor*>(handle);
    if (!file)
        return kErrInternal;
    // Positions from the kit are absolute. The unsigned value is widened to 64 bits, so offsets
    // above 2 GB do not turn negative.
    return file->Seek(int64_t(position), kFileOriginBegin) ? kOK : kErrFileBad;
}

float Rolloff(Channel*, float)
{
    // A constant gain of 1 switches off the kit's distance attenuation; any other value would be
    // applied on top of what the sources compute themselves.
    return 1.0f;
}

MemLabelId MemoryLabelIdForType(unsigned type)
{
    // Only these exact values have a label of their own; anything else, combined types such as 3
    // included, is counted under the general one.
    switch (type)
    {
    case 1: return kMemFMODStreamFile;
    case 2: return kMemFMODStreamDecode;
    case 4: return kMemFMODSample;
    default: return kMemFMODOther;
    }
}

const char* MemoryLabelForType(unsigned type)
{
    return GetMemLabelName(MemoryLabelIdForType(type));
}

void* MemoryAlloc(unsigned size, unsigned type)
{
    // The kit expects blocks aligned to 16 bytes, and MemoryRealloc has to keep the same alignment
    // when a block moves.
    return SEDGE_MALLOC_ALIGNED(MemoryLabelIdForType(type), size, 16);
}

void* MemoryRealloc(void* block, unsigned size, unsigned type)
{
    return SEDGE_REALLOC_ALIGNED(MemoryLabelIdForType(type), block, size, 16);
}

void MemoryFree(void* block, unsigned type)
{
    // The label is derived from the type as in MemoryAlloc, so a block is taken off the same
    // account it was charged to, provided the kit passes the same type.
    SEDGE_FREE(MemoryLabelIdForType(type), block);
}
} // namespace AudioKitCallbacks
