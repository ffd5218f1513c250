#pragma once
// Clips played from a web download. The kit reads the download through file
// callbacks; the name it is handed is "webstream:<handle>", a handle of this
// registry, so nothing it is given can be turned into an address.
#include <cstdint>
#include <string>

#include "Platform/SoundKit/SoundKit.h"

class WebStream;
class AudioClip;

// Registers the stream (retained) under a new handle, never 0.
uint32_t RegisterAudioWebStream(WebStream* stream);
// Drops the handle and its reference; unknown handles are ignored.
void UnregisterAudioWebStream(uint32_t handle);
// The stream of a handle, retained for the caller; null when unknown.
WebStream* AcquireAudioWebStream(uint32_t handle);
std::string AudioWebStreamName(uint32_t handle);

// The kit's sound type of a URL's extension (lower-cased): ogg 14, mp2/mp3 13,
// wav 20, it 10, xm 21, s3m 17, mod 12; 0 for anything else.
int AudioTypeFromURL(const char* url);
// A type can be told from the URL and it is not MPEG.
bool IsFormatSupportedForWebStream(const char* url);
constexpr int kSoundTypeMPEG = 13;

// Makes a clip play the download of the URL; the stream is the download the
// provider gave (null fails). False, with an error logged, for a type that
// cannot be told or a tracker file asked to stream.
bool InitWebStream(AudioClip& clip, WebStream* stream, const char* url, bool stream_, bool compressed, uint32_t soundType);

// How long the open callback waits for a download to announce its size.
void SetWebStreamOpenTimeoutForTests(double seconds);

namespace AudioWebStreamCallbacks
{
SoundKit::Result Open(const char* name, int unicode, unsigned* fileSize, void** handle, void** userData);
SoundKit::Result Close(void* handle, void* userData);
SoundKit::Result Read(void* handle, void* buffer, unsigned sizeBytes, unsigned* bytesRead, void* userData);
SoundKit::Result Seek(void* handle, unsigned position, void* userData);
}

// Hooks the module interface's clip-from-URL and URL-type calls up to these.
void RegisterAudioWebStreamParts();
