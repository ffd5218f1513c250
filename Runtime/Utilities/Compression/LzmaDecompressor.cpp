#include "Runtime/Utilities/Compression/LzmaDecompressor.h"

#include <cstring>
#include <lzma.h>

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
// liblzma allocates through the engine under the file label; a failed
// allocation answers null, which liblzma reports as LZMA_MEM_ERROR.
void* LzmaAlloc(void*, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    return SEDGE_MALLOC_NULL(kMemFile, count * size, 16);
}

void LzmaFree(void*, void* pointer)
{
    SEDGE_FREE(kMemFile, pointer);
}

const lzma_allocator kLzmaAllocator = { &LzmaAlloc, &LzmaFree, nullptr };

// The smallest dictionary liblzma accepts.
const uint32_t kMinDictionarySize = 4096;

// Starts a raw LZMA1 decoder from the 5 property bytes. The dictionary never
// needs to exceed the whole output, so damaged properties cannot ask for more.
bool InitializeDecoder(lzma_stream& stream, const uint8_t* properties, uint64_t totalOutputSize)
{
    // Ready for lzma_end whatever fails below.
    stream = LZMA_STREAM_INIT;
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], &kLzmaAllocator, properties, kLzmaPropertiesSize) != LZMA_OK)
        return false;
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const uint64_t cap = totalOutputSize < kMinDictionarySize ? kMinDictionarySize : totalOutputSize;
    if (options->dict_size > cap)
        options->dict_size = uint32_t(cap);
    if (options->dict_size < kMinDictionarySize)
        options->dict_size = kMinDictionarySize;
    stream.allocator = &kLzmaAllocator;
    const lzma_ret result = lzma_raw_decoder(&stream, filters);
    kLzmaAllocator.free(nullptr, options);
    return result == LZMA_OK;
}

// Decodes from the stream's input into its output until the output is full, the
// stream ends, the input runs out or the decoder reports an error. Answers
// false on an error; finished is set when the end marker was met.
bool DecodeAvailable(lzma_stream& stream, bool& finished)
{
    finished = false;
    while (stream.avail_out > 0)
    {
        const size_t inBefore = stream.avail_in;
        const size_t outBefore = stream.avail_out;
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        if (result == LZMA_STREAM_END)
        {
            finished = true;
            return true;
        }
        if (result == LZMA_BUF_ERROR)
            return true; // no progress possible with what is there
        if (result != LZMA_OK)
            return false;
        // With the input used up, one more call flushes what the decoder
        // holds or makes no progress.
        if (stream.avail_in == inBefore && stream.avail_out == outBefore)
            return true;
    }
    return true;
}

struct LzmaStreamState
{
    lzma_stream stream;
    uint64_t totalOutputSize;
    bool propertiesRead;
};
}

bool LzmaDecompressor::Decompress(const void* source, size_t& sourceSize, void* destination, size_t& destinationSize)
{
    const size_t room = destinationSize;
    destinationSize = 0;
    if (source == nullptr || sourceSize < kLzmaPropertiesSize)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (!InitializeDecoder(stream, bytes, room))
    {
        lzma_end(&stream);
        return false;
    }
    stream.next_in = bytes + kLzmaPropertiesSize;
    stream.avail_in = sourceSize - kLzmaPropertiesSize;
    stream.next_out = static_cast<uint8_t*>(destination);
    stream.avail_out = room;
    bool finished = false;
    const bool decoded = DecodeAvailable(stream, finished);
    const size_t produced = room - stream.avail_out;
    const size_t consumed = (sourceSize - kLzmaPropertiesSize) - stream.avail_in;
    lzma_end(&stream);
    // A stream that stops for want of input before the output is full is cut short.
    if (!decoded || (!finished && produced < room))
        return false;
    sourceSize = consumed + kLzmaPropertiesSize;
    destinationSize = produced;
    return true;
}

bool LzmaDecompressor::CreateStreamState(void*& state, uint64_t totalOutputSize)
{
    LzmaStreamState* lzmaState = static_cast<LzmaStreamState*>(state);
    if (lzmaState == nullptr)
    {
        lzmaState = static_cast<LzmaStreamState*>(SEDGE_MALLOC_ALIGNED(kMemFile, sizeof(LzmaStreamState), 16));
        if (lzmaState == nullptr)
            return false;
        state = lzmaState;
    }
    else if (lzmaState->propertiesRead)
    {
        lzma_end(&lzmaState->stream);
    }
    lzmaState->stream = LZMA_STREAM_INIT;
    lzmaState->totalOutputSize = totalOutputSize;
    lzmaState->propertiesRead = false;
    return true;
}

void LzmaDecompressor::DestroyStreamState(void* state)
{
    LzmaStreamState* lzmaState = static_cast<LzmaStreamState*>(state);
    if (lzmaState == nullptr)
        return;
    if (lzmaState->propertiesRead)
        lzma_end(&lzmaState->stream);
    SEDGE_FREE(kMemFile, lzmaState);
}

bool LzmaDecompressor::DecompressStream(void* state, const void* source, size_t& sourceSize, void* destination,
    size_t& destinationSize, bool)
{
    const size_t room = destinationSize;
    const size_t available = sourceSize;
    sourceSize = 0;
    destinationSize = 0;
    LzmaStreamState* lzmaState = static_cast<LzmaStreamState*>(state);
    if (lzmaState == nullptr)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    size_t consumed = 0;
    if (!lzmaState->propertiesRead)
    {
        if (available < kLzmaPropertiesSize)
            return false;
        if (!InitializeDecoder(lzmaState->stream, bytes, lzmaState->totalOutputSize))
        {
            lzma_end(&lzmaState->stream);
            lzmaState->stream = LZMA_STREAM_INIT;
            return false;
        }
        lzmaState->propertiesRead = true;
        consumed = kLzmaPropertiesSize;
    }
    lzma_stream& stream = lzmaState->stream;
    stream.next_in = bytes != nullptr ? bytes + consumed : nullptr;
    stream.avail_in = available - consumed;
    stream.next_out = static_cast<uint8_t*>(destination);
    stream.avail_out = room;
    bool finished = false;
    if (!DecodeAvailable(stream, finished))
        return false;
    sourceSize = consumed + (available - consumed - stream.avail_in);
    destinationSize = room - stream.avail_out;
    return true;
}
