// The kit's outputs: SDL2 audio, the disk writer (a WAV file), the manual pump
// and no sound.
#include "Platform/SoundKit/SoundKit.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SoundKit
{
namespace
{
// Mixes block after block from its own thread, paced to real time.
class PacedOutput : public Output
{
public:
    bool Threaded() const override { return m_Paced; }

    // Derived outputs call this last in Open, since a paced thread may call Write at once.
    // Unpaced, no thread starts and Threaded() reports false, leaving the mixing to the caller.
    Result StartThread(System& system, bool paced)
    {
        m_System = &system;
        m_Paced = paced;
        if (!paced)
            return kOK;
        // Set before the thread exists; otherwise Run could see false and return without mixing a
        // block.
        m_Running = true;
        m_Thread = std::thread([this]() { Run(); });
        return kOK;
    }

    // Harmless when no thread was started or it has already been joined. The caller must not hold
    // the system's lock: Run may be waiting for it to finish a block, and the join would then
    // never return.
    void StopThread()
    {
        m_Running = false;
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    void Run()
    {
        std::vector<float> block(size_t(m_System->BlockLength()) * m_System->OutputChannels());
        auto next = std::chrono::steady_clock::now();
        // The length of one block: 1024 frames at 48000 Hz give 21333 microseconds, the fraction
        // being cut off.
        auto period = std::chrono::microseconds(int64_t(1000000.0 * m_System->BlockLength() / m_System->Rate()));
        while (m_Running)
        {
            {
                // Held across both the mix and the Write, and let go before the sleep so that
                // other threads get their turn at the system.
                std::lock_guard<std::recursive_mutex> lock(m_System->Lock());
                m_System->MixBlock(block.data());
                Write(block.data(), m_System->BlockLength(), m_System->OutputChannels());
            }
            // A mix slower than real time drops the backlog and still rests a period:
            // catching up back to back would hold the kit's lock and a core for good.
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (next < now)
                next = now + period;
            std::this_thread::sleep_until(next);
        }
    }

    System* m_System = nullptr;
    bool m_Paced = false;
    std::atomic<bool> m_Running{ false };
    std::thread m_Thread;
};

// Always paced, so blocks are still mixed at the rate a real device would ask for them.
class NoSoundOutput : public PacedOutput
{
public:
    OutputType Type() const override { return kOutputNoSound; }
    Result Open(System& system) override { return StartThread(system, true); }
    void Close() override { StopThread(); }
};

class ManualOutput : public Output
{
public:
    OutputType Type() const override { return kOutputManual; }
    Result Open(System&) override { return kOK; }
    void Close() override {}
};

// The disk writer: 16-bit PCM WAV, header rewritten with the sizes on close.
class WavOutput : public PacedOutput
{
public:
    OutputType Type() const override { return kOutputWavWriter; }

    Result Open(System& system) override
    {
        const char* env = std::getenv("SEDGE_AUDIO_WAV_FILE");
        // The system's own path wins over the environment variable, which wins over the default
        // name in the working directory.
        std::string path = !system.WavPath().empty() ? system.WavPath() : env ? env : "soundkit.wav";
        m_File = std::fopen(path.c_str(), "wb");
        if (!m_File)
            return kErrOutputInit;
        m_Channels = system.OutputChannels();
        m_Rate = system.Rate();
        m_Frames = 0;
        // The sizes are still zero here; this reserves the 44 bytes in front of the samples, so it
        // has to precede the thread's first Write.
        WriteHeader();
        // SEDGE_AUDIO_WAV_REALTIME=0 lets the caller pump the writer block by block.
        const char* realtime = std::getenv("SEDGE_AUDIO_WAV_REALTIME");
        // Only the exact text "0" turns pacing off; any other value, or none, leaves the choice to
        // WavRealtime().
        return StartThread(system, system.WavRealtime() && !(realtime && std::strcmp(realtime, "0") == 0));
    }

    void Close() override
    {
        // The thread must be gone before the file is touched, or a late Write could land on the
        // header or use a closed file.
        StopThread();
        if (!m_File)
            return;
        // The header has a fixed length, so rewriting it at the start replaces the first one and
        // leaves the samples alone.
        std::fseek(m_File, 0, SEEK_SET);
        WriteHeader();
        std::fclose(m_File);
        m_File = nullptr;
    }

    void Write(const float* block, unsigned frames, int channels) override
    {
        if (!m_File)
            return;
        std::vector<int16_t> pcm(size_t(frames) * channels);
        for (size_t i = 0; i < pcm.size(); ++i)
        {
            float x = block[i];
            // Mixed sums can exceed full scale, and converting an out-of-range float to int16_t is
            // undefined.
            x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
            // The cast truncates, so half a step is added away from zero to round to nearest. The
            // two scales reach both ends of the range: 1.0 becomes 32767, -1.0 becomes -32768 and
            // 0.5 becomes 16384.
            pcm[i] = int16_t(x >= 0 ? x * 32767.0f + 0.5f : x * 32768.0f - 0.5f);
        }
        std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), m_File);
        m_Frames += frames;
    }

private:
    void WriteHeader()
    {
        // Two bytes per value: 48000 stereo frames make 192000 bytes.
        uint32_t dataBytes = uint32_t(m_Frames * uint64_t(m_Channels) * 2);
        uint8_t h[44];
        // Writes byte by byte, lowest first, because WAV fields are little-endian whatever the
        // host is.
        auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i)); };
        auto put16 = [&](int at, uint16_t v) { h[at] = uint8_t(v); h[at + 1] = uint8_t(v >> 8); };
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes, so the 44-byte header contributes 36.
        put32(4, 36 + dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, uint16_t(m_Channels));
        put32(24, uint32_t(m_Rate));
        put32(28, uint32_t(m_Rate * m_Channels * 2));
        put16(32, uint16_t(m_Channels * 2));
        put16(34, 16);
        std::memcpy(h + 36, "data", 4);
        put32(40, dataBytes);
        std::fwrite(h, 1, sizeof(h), m_File);
    }

    FILE* m_File = nullptr;
    int m_Channels = 2;
    int m_Rate = 48000;
    uint64_t m_Frames = 0;
};

class SDLOutput : public Output
{
public:
    OutputType Type() const override { return kOutputSDL; }

    ~SDLOutput() override
    {
        // The device has to be closed while the audio subsystem is still up.
        Close();
        if (m_SubsystemUp)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Brings SDL audio up on first use, so merely creating the output costs nothing. A failure is
    // not remembered and the next call tries again; a success is matched by one quit in the
    // destructor.
    bool EnsureSubsystem() const
    {
        if (!m_SubsystemUp)
            m_SubsystemUp = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        return m_SubsystemUp;
    }

    int DriverCount() const override
    {
        if (!EnsureSubsystem())
            return 0;
        int n = SDL_GetNumAudioDevices(0);
        // Some back ends cannot list devices but open the default one.
        return n < 0 ? 1 : n;
    }

    std::string DriverName(int index) const override
    {
        const char* name = EnsureSubsystem() ? SDL_GetAudioDeviceName(index, 0) : nullptr;
        // SDL gives null for a device it cannot name, including the one DriverCount assumes when
        // listing fails.
        return name ? name : Output::DriverName(index);
    }

    Result Open(System& system) override
    {
        if (!EnsureSubsystem())
            return kErrOutputInit;
        m_System = &system;
        SDL_AudioSpec want{}, have{};
        want.freq = system.Rate();
        want.format = AUDIO_F32SYS;
        want.channels = uint8_t(system.OutputChannels());
        want.samples = uint16_t(system.BlockLength());
        want.callback = &SDLOutput::Callback;
        want.userdata = this;
        // A null name asks for the default device. The final 0 allows no changes to the format, so
        // SDL converts where needed and Callback can rely on floats at the requested rate and
        // channel count.
        m_Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_Device == 0)
            return kErrOutputInit;
        m_Block.assign(size_t(system.BlockLength()) * system.OutputChannels(), 0.0f);
        // Marks the block as used up, so the first callback mixes a fresh one instead of playing
        // the zeros.
        m_Used = m_Block.size();
        // SDL opens devices paused; callbacks start here, once the block they read is ready.
        SDL_PauseAudioDevice(m_Device, 0);
        return kOK;
    }

    void Close() override
    {
        if (m_Device)
        {
            // SDL lets a running callback finish before this returns, so none uses this object
            // afterwards.
            SDL_CloseAudioDevice(m_Device);
            m_Device = 0;
        }
    }

private:
    static void Callback(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SDLOutput*>(userdata);
        float* out = reinterpret_cast<float*>(stream);
        size_t wanted = size_t(length) / sizeof(float);
        // SDL's request need not match the block length, so what is left of a block carries over.
        // With 2048 values per block, a first request for 3000 takes one whole block and 952
        // values of a second; the next request starts with the remaining 1096.
        while (wanted > 0)
        {
            if (self->m_Used == self->m_Block.size())
            {
                self->m_System->MixBlock(self->m_Block.data());
                self->m_Used = 0;
            }
            size_t n = std::min(wanted, self->m_Block.size() - self->m_Used);
            std::memcpy(out, self->m_Block.data() + self->m_Used, n * sizeof(float));
            self->m_Used += n;
            out += n;
            wanted -= n;
        }
    }

    System* m_System = nullptr;
    SDL_AudioDeviceID m_Device = 0;
    std::vector<float> m_Block;
    size_t m_Used = 0;
    mutable bool m_SubsystemUp = false;
};
} // namespace

// The output comes back unopened, and an unknown type gives null, which the caller has to check
// for.
std::unique_ptr<Output> CreateOutput(OutputType type)
{
    switch (type)
    {
    case kOutputNoSound: return std::make_unique<NoSoundOutput>();
    case kOutputWavWriter: return std::make_unique<WavOutput>();
    case kOutputSDL: return std::make_unique<SDLOutput>();
    case kOutputManual: return std::make_unique<ManualOutput>();
    default: return nullptr;
    }
}
} // namespace SoundKit
