#pragma once
// Our sound kit: a software mixer with a tree of channel groups, channels with
// 3D attributes, sounds decoded from WAV, Ogg Vorbis and our sound bank, DSP
// units, and outputs over SDL2 audio, a WAV file ("disk writer"), a manual pump
// and no sound. The audio module reaches sound only through this interface.
//
// Threads: every call takes the kit's one (recursive) lock, which the mixer
// holds for a whole block, so the main thread and the mixer never see a graph
// half changed. DSP process callbacks run on the mixer thread under that lock.
//
// Pan law (one for the whole kit): constant power. A pan p in [-1, 1] gives the
// angle a = (p + 1) * pi / 4 and the gains left = cos(a), right = sin(a); the
// centre is 0.7071 on both sides. A mono sound goes through these gains; a
// stereo sound keeps its sides and scales each by min(1, sqrt(2) * gain), so
// centred stereo plays unchanged. 3D channels take p from the direction to the
// listener: the component along the listener's right axis (cross(up, forward))
// over the distance, blended with the 2D pan by the 3D pan level.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SoundKit
{
// Result codes.
enum Result : int
{
    kOK = 0,
    kErrChannelAlloc = 10,
    kErrFileBad = 19,
    kErrFileCouldNotSeek = 20,
    kErrFileEOF = 22,
    kErrFileNotFound = 23,
    kErrFormat = 25,
    kErrHTTPTimeout = 30,
    kErrInternal = 33,
    kErrInvalidFloat = 35,
    kErrInvalidHandle = 36,
    kErrInvalidParam = 37,
    kErrMemory = 43,
    kErrNotReady = 54,
    kErrOutputInit = 60,
    kErrUnsupported = 80,
    kResultCount = 96
};
// The kit's text for a result; "Unknown error." outside the table.
const char* ResultString(int result);

// Outputs.
enum OutputType : int
{
    kOutputAutoDetect = 0,
    kOutputUnknown = 1,
    kOutputNoSound = 2,
    kOutputWavWriter = 3,
    kOutputSDL = 4,
    kOutputManual = 5,
};

// What detecting the output picks when the environment names none: SDL unless
// the program chose otherwise (a headless run has no one to hear it).
void SetDefaultOutput(OutputType type);
OutputType GetDefaultOutput();

// Sound and channel modes (bit flags).
enum Mode : uint32_t
{
    kModeDefault = 0,
    kModeLoopOff = 0x1,
    kModeLoopNormal = 0x2,
    kModeLoopBidi = 0x4,
    kMode2D = 0x8,
    kMode3D = 0x10,
    kModeHardware = 0x20,
    kModeSoftware = 0x40,
    kModeCreateStream = 0x80,
    kModeCreateSample = 0x100,
    kModeCreateCompressedSample = 0x200,
    kModeOpenUser = 0x400,
    kModeOpenMemory = 0x800,
    kModeOpenRaw = 0x1000,
    kModeOpenOnly = 0x2000,
    kModeAccurateTime = 0x4000,
    kModeMpegSearch = 0x8000,
    kModeNonBlocking = 0x10000,
    kModeUnique = 0x20000,
    kModeIgnoreTags = 0x2000000,
    kModeOpenMemoryPoint = 0x10000000,
};

enum SoundFormat : int
{
    kFormatNone = 0,
    kFormatPCM8 = 1,
    kFormatPCM16 = 2,
    kFormatPCM24 = 3,
    kFormatPCM32 = 4,
    kFormatPCMFloat = 5,
    kFormatVorbis = 11,
};

enum TimeUnit : uint32_t
{
    kTimeUnitMS = 1,
    kTimeUnitPCM = 2,
    kTimeUnitPCMBytes = 4,
    kTimeUnitRawBytes = 8,
};

enum OpenState : int
{
    kOpenStateReady = 0,
    kOpenStateLoading = 1,
    kOpenStateError = 2,
};

enum DSPType : int
{
    kDSPTypeUnknown = 0,
    kDSPTypeMixer = 1,
    kDSPTypeLowPass = 3,
    kDSPTypeHighPass = 5,
    kDSPTypeSFXReverb = 21,
};

enum ChannelCallbackType : int
{
    kChannelCallbackEnd = 0,
};

struct Vector
{
    float x = 0, y = 0, z = 0;
};

// A channel's reverb send (kept for the owner; the reverb unit passes sound through).
struct ReverbChannelProperties
{
    int direct = 0;
    int room = 0;
    unsigned flags = 0;
    DSPType* connectionPoint = nullptr;
};

// Memory callbacks.
typedef void* (*MemoryAllocCallback)(unsigned size, unsigned type);
typedef void* (*MemoryReallocCallback)(void* ptr, unsigned size, unsigned type);
typedef void (*MemoryFreeCallback)(void* ptr, unsigned type);
Result Memory_Initialize(void* pool, int length, MemoryAllocCallback alloc, MemoryReallocCallback realloc, MemoryFreeCallback free, unsigned typeFlags);
// Bytes the kit holds now and at most, through whichever callbacks made them.
Result Memory_GetStats(int* currentAlloced, int* maxAlloced, bool blocking);

// What the kit tells the memory callbacks a block is for.
enum MemoryType : unsigned
{
    kMemoryNormal = 0,
    kMemoryStreamFile = 1,   // bytes read ahead from a stream's file
    kMemoryStreamDecode = 2, // a stream's decoded frames
    kMemorySampleData = 4,   // a sample's samples
    kMemoryAllTypes = 0xffffffffu,
};

// The kit's own blocks: through the installed callbacks when the type is one
// they took, else the C runtime. Each block keeps the free callback that must
// take it back, so callbacks installed later never see blocks made before.
void* Memory_Alloc(size_t size, unsigned type);
void Memory_Free(void* block);
// Kit internals, tests: the callbacks in force and the bytes held per type.
void Memory_GetCallbacks(MemoryAllocCallback* alloc, MemoryReallocCallback* realloc, MemoryFreeCallback* free);
size_t Memory_GetTypeBytes(unsigned type);

// The kit's objects are normal kit memory.
struct KitObject
{
    static void* operator new(size_t size) { return Memory_Alloc(size, kMemoryNormal); }
    static void operator delete(void* block) { Memory_Free(block); }
};

// Containers of kit memory of one type.
template<class T, unsigned Type>
struct KitAllocator
{
    typedef T value_type;
    KitAllocator() = default;
    template<class U>
    KitAllocator(const KitAllocator<U, Type>&) {}
    T* allocate(size_t n) { return static_cast<T*>(Memory_Alloc(n * sizeof(T), Type)); }
    void deallocate(T* p, size_t) { Memory_Free(p); }
    template<class U>
    struct rebind { typedef KitAllocator<U, Type> other; };
    friend bool operator==(const KitAllocator&, const KitAllocator&) { return true; }
    friend bool operator!=(const KitAllocator&, const KitAllocator&) { return false; }
};

template<class T, unsigned Type>
struct KitBuffer : std::vector<T, KitAllocator<T, Type>>
{
    using Base = std::vector<T, KitAllocator<T, Type>>;
    using Base::Base;
    KitBuffer() = default;
    // Decoders hand over plain vectors.
    KitBuffer& operator=(const std::vector<T>& other)
    {
        this->assign(other.begin(), other.end());
        return *this;
    }
};

class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;

// A 3D reverb's properties (80 bytes, in this order). Levels in millibels.
struct ReverbProperties
{
    int instance;
    int environment; // -1 for none of the presets
    float environmentDiffusion;
    int room, roomHF, roomLF;
    float decayTime, decayHFRatio, decayLFRatio;
    int reflections;
    float reflectionsDelay;
    int reverb;
    float reverbDelay;
    float modulationTime, modulationDepth;
    float hfReference, lfReference;
    float diffusion, density;
    unsigned flags;
};
static_assert(sizeof(ReverbProperties) == 80, "reverb properties are 80 bytes");

// The kit's environment presets 0-25, in order: generic, padded cell, room,
// bathroom, living room, stone room, auditorium, concert hall, cave, arena,
// hangar, carpeted hallway, hallway, stone corridor, alley, forest, city,
// mountains, quarry, plain, parking lot, sewer pipe, underwater, drugged,
// dizzy, psychotic.
constexpr int kReverbPresetCount = 26;
const ReverbProperties& ReverbPreset(int environment);

// A reverb placed in the world: a sphere of full effect inside `minDistance`
// fading out at `maxDistance`. The kit keeps its properties for its reverb
// unit, which passes sound through.
class Reverb : public KitObject
{
public:
    Result release();
    Result setActive(bool active);
    Result getActive(bool* active);
    Result set3DAttributes(const Vector* position, float minDistance, float maxDistance);
    Result get3DAttributes(Vector* position, float* minDistance, float* maxDistance);
    Result setProperties(const ReverbProperties* properties);
    Result getProperties(ReverbProperties* properties);

    System* m_System = nullptr;
    bool m_Active = true;
    Vector m_Position;
    float m_MinDistance = 0, m_MaxDistance = 0;
    ReverbProperties m_Properties {};
};

// What a DSP process callback gets: the unit and its user data.
struct DSPState
{
    DSP* instance = nullptr;
    void* pluginData = nullptr;
};

typedef Result (*DSPCreateCallback)(DSPState* state);
typedef Result (*DSPReleaseCallback)(DSPState* state);
typedef Result (*DSPProcessCallback)(DSPState* state, const float* in, float* out, unsigned length, int inChannels, int outChannels);
typedef Result (*DSPSetParamCallback)(DSPState* state, int index, float value);
typedef Result (*DSPGetParamCallback)(DSPState* state, int index, float* value, char* valueText);
typedef Result (*DSPResetCallback)(DSPState* state);
typedef Result (*DSPSetPositionCallback)(DSPState* state, unsigned position);

struct DSPDescription
{
    char name[32] = {};
    uint32_t version = 0;
    int channels = 0;
    DSPCreateCallback create = nullptr;
    DSPReleaseCallback release = nullptr;
    DSPProcessCallback read = nullptr;
    int numParameters = 0;
    DSPSetParamCallback setParameter = nullptr;
    DSPGetParamCallback getParameter = nullptr;
    void* userData = nullptr;
    DSPResetCallback reset = nullptr;
    DSPSetPositionCallback setPosition = nullptr; // a channel playing the unit seeks
};

typedef Result (*ChannelCallback)(Channel* channel, ChannelCallbackType type, void* data1, void* data2);
typedef Result (*SystemCallback)(System* system, int type, void* data1, void* data2);
typedef float (*RolloffCallback)(Channel* channel, float distance);
typedef Result (*PCMReadCallback)(Sound* sound, void* data, unsigned dataLength);
typedef Result (*PCMSetPosCallback)(Sound* sound, int subsound, unsigned position, TimeUnit unit);

// File callbacks, as the engine installs them.
typedef Result (*FileOpenCallback)(const char* name, int unicode, unsigned* fileSize, void** handle, void** userData);
typedef Result (*FileCloseCallback)(void* handle, void* userData);
typedef Result (*FileReadCallback)(void* handle, void* buffer, unsigned sizeBytes, unsigned* bytesRead, void* userData);
typedef Result (*FileSeekCallback)(void* handle, unsigned position, void* userData);

struct CreateSoundExInfo
{
    int cbsize = sizeof(CreateSoundExInfo);
    unsigned length = 0;          // bytes of memory data, or the raw/user sound's length in bytes
    unsigned fileOffset = 0;
    int numChannels = 0;
    int defaultFrequency = 0;
    SoundFormat format = kFormatNone;
    unsigned decodeBufferSize = 0;
    int initialSubsound = 0;
    int numSubsounds = 0;
    PCMReadCallback pcmReadCallback = nullptr;
    PCMSetPosCallback pcmSetPosCallback = nullptr;
    int suggestedSoundType = 0;
    FileOpenCallback userOpen = nullptr;
    FileCloseCallback userClose = nullptr;
    FileReadCallback userRead = nullptr;
    FileSeekCallback userSeek = nullptr;
    void* userData = nullptr;
};

// A DSP unit. Units form a pull graph: each sums its inputs, then processes.
class DSP : public KitObject
{
public:
    Result release();
    // Clears the unit's history (its reset callback).
    Result reset();
    Result setBypass(bool bypass);
    Result getBypass(bool* bypass);
    Result setActive(bool active);
    Result getActive(bool* active);
    Result setParameter(int index, float value);
    Result getParameter(int index, float* value, char* valueText, int valueTextLength);
    Result getNumParameters(int* count);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    Result getInfo(char* name, unsigned* version, int* channels, int* configWidth, int* configHeight);
    Result getNumInputs(int* count);
    Result getNumOutputs(int* count);
    // The connection through which one unit pulls another carries the mix
    // level its input is summed at.
    Result getInput(int index, DSP** input, DSPConnection** connection = nullptr);
    Result getOutput(int index, DSP** output, DSPConnection** connection = nullptr);
    Result addInput(DSP* input, DSPConnection** connection = nullptr);
    Result disconnectFrom(DSP* target);
    Result disconnectAll(bool inputs, bool outputs);
    Result remove();
    Result getType(DSPType* type);
    Result getSystemObject(System** system);

    // Kit internals.
    System* m_System = nullptr;
    DSPDescription m_Desc;
    DSPType m_Type = kDSPTypeUnknown;
    DSPState m_State;
    bool m_Bypass = false;
    bool m_Active = true;
    void* m_UserData = nullptr;
    std::vector<float> m_Params;
    std::vector<DSP*> m_Inputs;
    std::vector<DSPConnection*> m_InputConnections; // one per input, in the same order
    std::vector<DSP*> m_Outputs;
    std::vector<float> m_Buffer; // one block, output channels
    uint64_t m_MixedClock = ~uint64_t(0); // the block it last produced
    // Role in the tree: a group's own unit, a channel's own unit, or a plain unit.
    ChannelGroup* m_OwnerGroup = nullptr;
    Channel* m_OwnerChannel = nullptr;
    // Biquad state per channel (x1, x2, y1, y2) and coefficients.
    std::vector<float> m_FilterState;
    float m_B0 = 1, m_B1 = 0, m_B2 = 0, m_A1 = 0, m_A2 = 0;
    int m_FilterRate = 0;
    bool m_Released = false;
};

// One input of a unit. The kit keeps every connection until the system is
// released, so a connection that was undone answers calls harmlessly.
class DSPConnection : public KitObject
{
public:
    Result setMix(float volume);
    Result getMix(float* volume);
    Result getInputUnit(DSP** unit);
    Result getOutputUnit(DSP** unit);

    System* m_System = nullptr;
    DSP* m_Input = nullptr;   // null once undone
    DSP* m_Output = nullptr;
    float m_Mix = 1.0f;
};

class ChannelGroup : public KitObject
{
public:
    Result release();
    Result addGroup(ChannelGroup* group);
    Result addDSP(DSP* dsp, void* connection = nullptr);
    Result getDSPHead(DSP** dsp);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setPitch(float pitch);
    Result getPitch(float* pitch);
    Result setMute(bool mute);
    Result getMute(bool* mute);
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result setAudibilityFactor(float factor);
    Result stop();
    Result getName(char* name, int length);
    Result getNumGroups(int* count);
    Result getGroup(int index, ChannelGroup** group);
    Result getParentGroup(ChannelGroup** group);
    Result getNumChannels(int* count);
    Result getChannel(int index, Channel** channel);

    System* m_System = nullptr;
    std::string m_Name;
    float m_Volume = 1, m_Pitch = 1, m_Audibility = 1;
    bool m_Mute = false, m_Paused = false;
    ChannelGroup* m_Parent = nullptr;
    std::vector<ChannelGroup*> m_Children;
    DSP* m_Unit = nullptr;  // the group's own unit: volume and mute
    DSP* m_Head = nullptr;  // the unit its parent pulls (the last one added)
    bool m_IsMaster = false;
};

class Channel : public KitObject
{
public:
    Result stop();
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setFrequency(float frequency);
    Result getFrequency(float* frequency);
    Result setPan(float pan);
    Result setMute(bool mute);
    Result setPriority(int priority);
    Result getPriority(int* priority);
    Result setPosition(unsigned position, TimeUnit unit);
    Result getPosition(unsigned* position, TimeUnit unit);
    Result setDelay(int delayType, unsigned hi, unsigned lo); // 1 start, 2 end clock
    Result getDelay(int delayType, unsigned* hi, unsigned* lo);
    Result setMode(uint32_t mode);
    Result getMode(uint32_t* mode);
    Result setLoopCount(int count);
    Result setChannelGroup(ChannelGroup* group);
    Result getChannelGroup(ChannelGroup** group);
    Result set3DAttributes(const Vector* position, const Vector* velocity);
    Result get3DAttributes(Vector* position, Vector* velocity);
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result set3DPanLevel(float level);
    Result set3DSpread(float angle);
    Result set3DConeSettings(float inside, float outside, float outsideVolume);
    Result set3DConeOrientation(Vector* orientation);
    Result setCallback(ChannelCallback callback);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    Result isPlaying(bool* playing);
    Result isVirtual(bool* isVirtual);
    Result getCurrentSound(Sound** sound);
    Result addDSP(DSP* dsp, void* connection = nullptr);
    Result getDSPHead(DSP** dsp);
    Result getIndex(int* index);
    Result setReverbProperties(const ReverbChannelProperties* properties);
    Result getReverbProperties(ReverbChannelProperties* properties);

    System* m_System = nullptr;
    int m_Index = 0;
    bool m_InUse = false;
    Sound* m_Sound = nullptr;
    DSP* m_PlayDSP = nullptr; // playing a unit rather than a sound
    ChannelGroup* m_Group = nullptr;
    DSP* m_Unit = nullptr;
    DSP* m_Head = nullptr;
    bool m_Paused = false, m_Mute = false, m_Virtual = false;
    float m_Volume = 1, m_Frequency = 0, m_Pan = 0, m_PanLevel3D = 1, m_Spread = 0;
    float m_MinDistance = 1, m_MaxDistance = 10000;
    int m_Priority = 128;
    int m_LoopCount = -1;
    uint32_t m_Mode = 0;
    double m_Position = 0; // frames into the sound
    uint64_t m_StartClock = 0, m_EndClock = 0;
    Vector m_Pos3D, m_Vel3D;
    ChannelCallback m_Callback = nullptr;
    void* m_UserData = nullptr;
    bool m_Ended = false; // finished in the mixer, end callback waits for update
    ReverbChannelProperties m_Reverb;
    float m_Audibility = 0;
};

// Decodes a compressed sound kept as it came, a piece at a time as it is played.
struct VorbisCursor;

class Sound : public KitObject
{
public:
    Sound();
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    Result release();
    Result getFormat(int* type, SoundFormat* format, int* channels, int* bits);
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority);
    Result setDefaults(float frequency, float volume, float pan, int priority);
    Result getLength(unsigned* length, TimeUnit unit);
    Result getOpenState(OpenState* state, unsigned* percentBuffered, bool* starving);
    Result lock(unsigned offset, unsigned length, void** ptr1, void** ptr2, unsigned* len1, unsigned* len2);
    Result unlock(void* ptr1, void* ptr2, unsigned len1, unsigned len2);
    Result setMode(uint32_t mode);
    Result getMode(uint32_t* mode);
    Result setLoopPoints(unsigned start, TimeUnit startUnit, unsigned end, TimeUnit endUnit);
    Result getNumSubSounds(int* count);
    Result getSubSound(int index, Sound** sound);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    Result getName(char* name, int length);
    Result getSystemObject(System** system);

    System* m_System = nullptr;
    std::string m_Name;
    uint32_t m_Mode = 0;
    int m_Type = 0;
    SoundFormat m_Format = kFormatPCM16;  // what lock exposes
    int m_Channels = 1;
    float m_Frequency = 44100;
    float m_DefaultVolume = 1, m_DefaultPan = 0;
    int m_DefaultPriority = 128;
    KitBuffer<uint8_t, kMemorySampleData> m_Data;  // samples in m_Format
    // A compressed sample or stream keeps its file's bytes and decodes as it plays:
    // a damaged or long file costs its own size, not its decoded one, up front.
    KitBuffer<uint8_t, kMemorySampleData> m_Compressed;
    std::unique_ptr<VorbisCursor> m_Cursor;
    unsigned m_Frames = 0;
    unsigned m_LoopStart = 0, m_LoopEnd = 0;
    std::atomic<int> m_OpenState{ kOpenStateReady };
    std::vector<Sound*> m_SubSounds;
    Sound* m_Parent = nullptr;
    void* m_UserData = nullptr;
    bool m_Locked = false;
    int m_Playing = 0;
    PCMReadCallback m_PCMRead = nullptr;
    PCMSetPosCallback m_PCMSetPos = nullptr;
    KitBuffer<float, kMemoryStreamDecode> m_StreamBuffer; // user streams: frames read ahead
    std::thread m_Loader;
    bool m_Released = false;

    float SampleAt(unsigned frame, int channel) const;
};

// Where the kit sends its mixed blocks.
class Output
{
public:
    virtual ~Output() = default;
    virtual OutputType Type() const = 0;
    virtual Result Open(System& system) = 0;
    virtual void Close() = 0;
    // Called with each mixed block (interleaved floats) by threaded outputs or
    // the pump.
    virtual void Write(const float* /*block*/, unsigned /*frames*/, int /*channels*/) {}
    // True when the output mixes from its own thread.
    virtual bool Threaded() const { return false; }
    virtual int DriverCount() const { return 1; }
    virtual std::string DriverName(int index) const;
    virtual int DriverRate() const { return 48000; }
    // The samples its drivers take.
    virtual SoundFormat SampleFormat() const { return kFormatPCM16; }
};

// An output an application adds to the kit: its name and how to make one.
struct OutputDescription
{
    const char* name = nullptr;
    uint32_t version = 0;
    Output* (*create)() = nullptr;
};

// The kit's debug output level. This kit writes no debug output; the level is kept.
Result Debug_GetLevel(unsigned* level);
Result Debug_SetLevel(unsigned level);

class System : public KitObject
{
public:
    // Configuration before init.
    Result setOutput(OutputType output);
    Result getOutput(OutputType* output);
    Result getNumDrivers(int* count);
    Result getDriver(int* driver);
    Result setDriver(int driver);
    Result getDriverInfo(int index, char* name, int nameLength, uint8_t guid[16]);
    Result getDriverCaps(int index, unsigned* caps, int* rate, int* speakerMode);
    Result setSpeakerMode(int mode);
    Result getSpeakerMode(int* mode);
    Result setDSPBufferSize(unsigned length, int count);
    Result getDSPBufferSize(unsigned* length, int* count);
    Result setSoftwareFormat(int rate, SoundFormat format, int outputChannels, int maxInputChannels, int resampler);
    Result getSoftwareFormat(int* rate, SoundFormat* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits);
    Result setSoftwareChannels(int count);
    Result setStreamBufferSize(unsigned size, TimeUnit unit);
    Result setAdvancedSettings(void* settings);
    Result setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read, FileSeekCallback seek, void* asyncRead, void* asyncCancel, int blockAlign);
    Result setCallback(SystemCallback callback);
    Result set3DRolloffCallback(RolloffCallback callback);
    Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    Result set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity, const Vector* forward, const Vector* up);
    Result getVersion(unsigned* version);
    // Output plug-ins: registered by the application, made on request (the
    // caller owns and deletes what createOutputByPlugin hands back).
    Result registerOutput(const OutputDescription* description, unsigned* handle);
    Result createOutputByPlugin(unsigned handle, Output** output);
    Result init(int maxChannels, unsigned flags, void* extraDriverData);
    Result close();
    Result release();
    Result update();

    Result getMasterChannelGroup(ChannelGroup** group);
    Result createChannelGroup(const char* name, ChannelGroup** group);
    Result createSound(const char* nameOrData, uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound);
    Result createStream(const char* nameOrData, uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound);
    Result createDSP(const DSPDescription* description, DSP** dsp);
    Result createDSPByType(DSPType type, DSP** dsp);
    Result createReverb(Reverb** reverb);
    // The 3D reverbs that exist (kit internals, tests).
    const std::vector<Reverb*>& GetReverbs() const { return m_Reverbs; }
    Result playSound(int channelIndex, Sound* sound, bool paused, Channel** channel);
    Result playDSP(int channelIndex, DSP* dsp, bool paused, Channel** channel);
    Result getDSPClock(unsigned* hi, unsigned* lo);
    Result getChannelsPlaying(int* count);

    // Mixes `blocks` blocks now (manual output, tests, a disk writer without its thread).
    Result mixBlocks(unsigned blocks);
    // Mixes one block into `out` (interleaved, output channels); the threaded outputs call this.
    void MixBlock(float* out);

    // Failure injection for tests: the named call (e.g. "init", "getNumDrivers",
    // "setOutput:4") answers `result` `count` times (-1 = always).
    static void InjectFailure(const std::string& call, Result result, int count = -1);
    static void ClearInjectedFailures();

    // Output choice: kOutputAutoDetect takes SEDGE_AUDIO_OUTPUT ("sdl", "wav",
    // "manual", "nosound") when set, else the detected default (SetDefaultOutput). The disk writer writes to
    // SEDGE_AUDIO_WAV_FILE or the path set here; it mixes from its own thread
    // in real time unless SetWavRealtime(false) (or SEDGE_AUDIO_WAV_REALTIME=0),
    // when mixBlocks pumps it.
    void SetWavPath(const std::string& path) { m_WavPath = path; }
    void SetWavRealtime(bool realtime) { m_WavRealtime = realtime; }
    const std::string& WavPath() const { return m_WavPath; }
    bool WavRealtime() const { return m_WavRealtime; }

    std::recursive_mutex& Lock() { return m_Mutex; }
    uint64_t Clock() const { return m_Clock.load(); }
    int OutputChannels() const { return m_OutputChannels; }
    unsigned BlockLength() const { return m_BlockLength; }
    int Rate() const { return m_Rate; }
    bool IsInitialized() const { return m_Initialized; }

    // Kit internals.
    bool CheckInjected(const char* call, Result* result);
    Result LoadSoundData(Sound& sound, const char* nameOrData, uint32_t mode, const CreateSoundExInfo* exinfo);
    Result ReadFileBytes(const char* name, std::vector<uint8_t>& bytes, const CreateSoundExInfo* exinfo = nullptr);
    void ProduceChannel(Channel& channel, float* out);
    void PullDSP(DSP& dsp, float* out);
    void UpdateVoices();
    void FinishChannel(Channel& channel, bool fromStop);
    void DeleteDSP(DSP* dsp);
    void FillUserStream(Sound& sound, unsigned frames);

    std::recursive_mutex m_Mutex;
    bool m_Initialized = false;
    bool m_Released = false;
    OutputType m_OutputType = kOutputAutoDetect;
    std::unique_ptr<Output> m_Output;
    int m_Driver = 0;
    int m_SpeakerMode = 2;
    int m_OutputChannels = 2;
    int m_Rate = 48000;
    SoundFormat m_Format = kFormatPCM16;
    unsigned m_BlockLength = 1024;
    int m_BlockCount = 4;
    int m_SoftwareChannels = 64;
    int m_MaxChannels = 0;
    float m_DopplerScale = 1, m_DistanceFactor = 1, m_RolloffScale = 1;
    Vector m_ListenerPos, m_ListenerVel, m_ListenerForward{ 0, 0, 1 }, m_ListenerUp{ 0, 1, 0 };
    FileOpenCallback m_FileOpen = nullptr;
    FileCloseCallback m_FileClose = nullptr;
    FileReadCallback m_FileRead = nullptr;
    FileSeekCallback m_FileSeek = nullptr;
    SystemCallback m_Callback = nullptr;
    RolloffCallback m_Rolloff = nullptr;
    std::atomic<uint64_t> m_Clock{ 0 };
    ChannelGroup* m_Master = nullptr;
    DSP* m_Soundcard = nullptr;
    DSP* m_Reverb = nullptr;
    std::vector<std::unique_ptr<Channel>> m_Channels;
    std::vector<ChannelGroup*> m_Groups;
    std::vector<DSP*> m_DSPs;
    std::vector<std::unique_ptr<DSPConnection>> m_Connections;
    std::vector<Reverb*> m_Reverbs;
    std::vector<Sound*> m_Sounds;
    std::vector<Channel*> m_PendingEnds;
    std::vector<float> m_Scratch;
    std::vector<float> m_ChannelScratch;
    std::string m_WavPath;
    bool m_WavRealtime = true;
    int m_DriversChangedNotice = 0;
    std::vector<OutputDescription> m_OutputPlugins;
    int m_InternalCalls = 0;
};

Result System_Create(System** system);

// Outputs, made by the system for its output type.
std::unique_ptr<Output> CreateOutput(OutputType type);

// Decoders (outside data: every length is checked against the bytes given).
struct DecodedAudio
{
    SoundFormat format = kFormatPCM16;
    int channels = 0;
    int rate = 0;
    unsigned frames = 0;
    std::vector<uint8_t> data;   // PCM in `format`
    std::vector<float> floats;   // set for Vorbis
};
Result DecodeWav(const uint8_t* data, size_t size, DecodedAudio& out);
Result DecodeVorbis(const uint8_t* data, size_t size, DecodedAudio& out);

// Our sound bank: "SKBK", version, subsound count, then per subsound a header
// {name length, name, compression (0 PCM, 1 Vorbis), format, channels, rate,
// frames, data offset (64-bit), data size (64-bit)} and the data after all headers.
struct BankEntry
{
    std::string name;
    int compression = 0;
    DecodedAudio audio;       // PCM data for compression 0
    std::vector<uint8_t> vorbis; // Ogg bytes for compression 1
};
std::vector<uint8_t> WriteBank(const std::vector<BankEntry>& entries);
Result ReadBank(const uint8_t* data, size_t size, std::vector<BankEntry>& out);
std::vector<uint8_t> WriteWav(const DecodedAudio& audio);

// The pan law above, for callers and tests.
void PanGains(float pan, float& left, float& right);
} // namespace SoundKit

namespace SoundKit
{
// Ogg Vorbis encoding (libvorbisenc), for the data builder and tests:
// interleaved floats in, an Ogg file out; empty on failure.
std::vector<uint8_t> EncodeVorbis(const float* samples, unsigned frames, int channels, int rate, float quality);
}
