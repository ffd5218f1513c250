#pragma once
// An object's bytes read where they lie in one block (each field at its fixed
// place) and read through 16-byte blocks (no block holds the rest of an object,
// so each field is read on its own) make the same object, whole or cut short:
// the same bytes written back, the same stop, the same error and as many logs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Serialize/SerializationCaching/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// `dispose` ends each copy (by default deleted: their references name the
// source's objects, which the copies do not own).
template<class T>
void ExpectBothReadsAlike(T& source, void (*dispose)(Object*) = &DeleteObjectAndUnregister)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        source.WriteBinary(w);
    }
    constexpr size_t kBlock = 16;
    std::vector<const uint8_t*> blocks;
    for (size_t at = 0; at < bytes.size(); at += kBlock)
        blocks.push_back(bytes.data() + at);
    for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() / 2, size_t(5)})
    {
        // Both streams end where the cut is.
        MemoryCacherReadBlocks smallBlocks(blocks.data(), cut, kBlock);
        T* inPlace = Object::Produce<T>();
        T* byField = Object::Produce<T>();
        bool inPlaceError = false, byFieldError = false;
        size_t inPlaceEnd = 0, byFieldEnd = 0;
        size_t inPlaceLogs = 0, byFieldLogs = 0;
        {
            TestLogCapture log;
            SequentialBinaryRead reader(bytes.data(), cut, 0);
            inPlace->ReadBinary(reader);
            inPlaceError = reader.HasError();
            inPlaceEnd = reader.GetPosition();
            inPlaceLogs = log.messages.size();
        }
        {
            TestLogCapture log;
            SequentialBinaryRead reader(smallBlocks, 0, cut, 0);
            byField->ReadBinary(reader);
            byFieldError = reader.HasError();
            byFieldEnd = reader.GetPosition();
            byFieldLogs = log.messages.size();
        }
        dynamic_array<uint8_t> inPlaceBytes(kMemTempAlloc), byFieldBytes(kMemTempAlloc);
        {
            SequentialBinaryWrite w(inPlaceBytes, 0);
            inPlace->WriteBinary(w);
        }
        {
            SequentialBinaryWrite w(byFieldBytes, 0);
            byField->WriteBinary(w);
        }
        EXPECT_EQ(inPlaceError, byFieldError) << source.GetClassName() << " cut to " << cut;
        EXPECT_EQ(inPlaceEnd, byFieldEnd) << source.GetClassName() << " cut to " << cut;
        EXPECT_EQ(inPlaceLogs, byFieldLogs) << source.GetClassName() << " cut to " << cut;
        EXPECT_TRUE(inPlaceBytes == byFieldBytes) << source.GetClassName() << " cut to " << cut;
        if (cut == bytes.size())
        {
            EXPECT_FALSE(inPlaceError) << source.GetClassName();
            EXPECT_EQ(inPlaceEnd, bytes.size()) << source.GetClassName();
            EXPECT_TRUE(inPlaceBytes == bytes) << source.GetClassName();
        }
        dispose(inPlace);
        dispose(byField);
    }
}
