/*
 * Decodes LZMA blocks either in one call or window by window. The one-call path leaves nothing
 * behind. The streamed path keeps an LzmaStreamState between calls: CreateStreamState prepares it,
 * the first DecompressStream reads the properties and allocates the decoder, later calls carry on
 * from there, and DestroyStreamState releases it. The propertiesRead flag records whether the
 * decoder holds memory, and both reset and destroy go by it.
 */
#include "Runtime/Utilities/Compression/LzmaDecompressor.h"

#include <cstring>

extern "C" {
#include <lzma/LzmaDec.h>
}

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
// The SDK allocates through the engine under the file label; a failed
// allocation answers null, which the SDK reports as SZ_ERROR_MEM.
void* LzmaAlloc(void*, size_t size)
{
    return SEDGE_MALLOC_NULL(kMemFile, size, 16);
}

void LzmaFree(void*, void* address)
{
    SEDGE_FREE(kMemFile, address);
}

ISzAlloc LzmaAllocator = { &LzmaAlloc, &LzmaFree };

// The smallest dictionary the SDK works with.
const uint32_t kMinDictionarySize = 4096;

// The streamed decoder keeps a dictionary of the size the properties name. It
// never needs more than the whole output, so damaged properties that ask for
// gigabytes are held to that.
void CapDictionary(uint8_t properties[kLzmaPropertiesSize], uint64_t totalOutputSize)
{
    // Property bytes 1 to 4 hold the size in little-endian order; byte 0 holds other coding
    // parameters and stays untouched.
    uint32_t dictionary = uint32_t(properties[1]) | uint32_t(properties[2]) << 8 | uint32_t(properties[3]) << 16 |
        uint32_t(properties[4]) << 24;
    // A total of 32 gives a cap of 4096, and a total of 200000 rewrites a larger size as the bytes
    // 40 0d 03 00. The default total of UINT64_MAX exceeds any 32-bit size, so nothing changes.
    const uint64_t cap = totalOutputSize < kMinDictionarySize ? kMinDictionarySize : totalOutputSize;
    if (dictionary <= cap)
        return;
    dictionary = uint32_t(cap);
    for (int i = 0; i < 4; ++i)
        properties[1 + i] = uint8_t(dictionary >> (8 * i));
}

struct LzmaStreamState
{
    CLzmaDec decoder;
    // 0 until the decoder is allocated for the current stream, then 1.
    uint8_t propertiesRead;
    uint64_t totalOutputSize;
};
}

bool LzmaDecompressor::Decompress(const void* source, size_t& sourceSize, void* destination, size_t& destinationSize)
{
    const size_t room = destinationSize;
    // Cleared first so that each failure reports no output; sourceSize changes only on success.
    destinationSize = 0;
    if (source == nullptr || sourceSize < kLzmaPropertiesSize)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    // The one-call decoder uses the destination as its dictionary.
    SizeT produced = room;
    SizeT consumed = sourceSize - kLzmaPropertiesSize;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDecode(static_cast<Byte*>(destination), &produced, bytes + kLzmaPropertiesSize, &consumed,
        bytes, kLzmaPropertiesSize, LZMA_FINISH_ANY, &status, &LzmaAllocator);
    // A stream cut short before the output is full answers SZ_ERROR_INPUT_EOF.
    if (result != SZ_OK)
        return false;
    // The count includes the property bytes, and may be less than was offered because
    // LZMA_FINISH_ANY lets decoding stop once the output is full.
    sourceSize = consumed + kLzmaPropertiesSize;
    destinationSize = produced;
    return true;
}

// The slot must hold null or a state made here, since a non-null pointer is read as an
// LzmaStreamState.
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
        // This must come before LzmaDec_Construct, which clears the decoder's pointers and would
        // leak its buffers.
        LzmaDec_Free(&lzmaState->decoder, &LzmaAllocator);
    }
    lzmaState->propertiesRead = 0;
    LzmaDec_Construct(&lzmaState->decoder);
    lzmaState->totalOutputSize = totalOutputSize;
    return true;
}

void LzmaDecompressor::DestroyStreamState(void* state)
{
    LzmaStreamState* lzmaState = static_cast<LzmaStreamState*>(state);
    if (lzmaState == nullptr)
        return;
    if (lzmaState->propertiesRead)
        LzmaDec_Free(&lzmaState->decoder, &LzmaAllocator);
    SEDGE_FREE(kMemFile, lzmaState);
}

bool LzmaDecompressor::DecompressStream(void* state, const void* source, size_t& sourceSize, void* destination,
    size_t& destinationSize, bool isLast)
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
    // The first call must bring all 5 property bytes at once; a shorter piece is refused, not
    // saved up.
    if (!lzmaState->propertiesRead)
    {
        if (bytes == nullptr || available < kLzmaPropertiesSize)
            return false;
        uint8_t properties[kLzmaPropertiesSize];
        // Copied because the source is const and the cap may rewrite the size.
        memcpy(properties, bytes, kLzmaPropertiesSize);
        CapDictionary(properties, lzmaState->totalOutputSize);
        if (LzmaDec_Allocate(&lzmaState->decoder, properties, kLzmaPropertiesSize, &LzmaAllocator) != SZ_OK)
            return false;
        LzmaDec_Init(&lzmaState->decoder);
        // Set only after the allocation succeeds, so a failed one leaves nothing marked for
        // freeing.
        lzmaState->propertiesRead = 1;
        // A first call with 7 bytes passes 2 to the decoder, which holds them until more arrive:
        // the call succeeds with 7 consumed and 0 produced.
        consumed = kLzmaPropertiesSize;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t produced = 0;
    while (produced < room)
    {
        SizeT outLength = room - produced;
        SizeT inLength = available - consumed;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        // The decoder copies output from its own dictionary, so windows need not be adjacent in
        // memory. LZMA_FINISH_END demands that the stream can end where this output ends, so
        // isLast fits only the final window.
        const SRes result = LzmaDec_DecodeToBuf(&lzmaState->decoder, out + produced, &outLength,
            bytes != nullptr ? bytes + consumed : nullptr, &inLength, isLast ? LZMA_FINISH_END : LZMA_FINISH_ANY,
            &status);
        // Both counts stay 0 here, even if an earlier round decoded something.
        if (result != SZ_OK)
            return false;
        consumed += inLength;
        produced += outLength;
        // Running out of input is no failure: the caller gets the partial counts and continues
        // with the next piece.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT)
            break;
        if (inLength == 0 && outLength == 0)
            break; // damaged input that makes no progress
    }
    sourceSize = consumed;
    destinationSize = produced;
    return true;
}
