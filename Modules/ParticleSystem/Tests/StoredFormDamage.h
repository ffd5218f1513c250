#pragma once
// Random damage to a settings group's stored bytes: flipped bytes, cut tails and
// runs of 0xFF, read back through the sequential and the tolerant reader. The
// reads must end (no crash, no runaway allocation) and leave the group within
// the bounds its clamps promise, which `check` tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

template<class T, class Check>
void ReadDamagedStoredForms(T& source, const char* typeName, Check check, int rounds = 300)
{
    StoredLayout stored;
    StoreLayout(stored, source, typeName);
    std::mt19937 random(20270101u);
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(stored.bytes.begin(), stored.bytes.end());
        const int kind = round % 3;
        if (kind == 0)
        {
            for (int flips = 1 + int(random() % 6); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= uint8_t(1u + random() % 255u);
        }
        else if (kind == 1)
            bytes.resize_uninitialized(random() % bytes.size());
        else
        {
            const size_t at = random() % bytes.size();
            for (size_t i = at; i < bytes.size() && i < at + 4 + random() % 8; ++i)
                bytes[i] = 0xFF;
        }
        {
            T read;
            SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
            read.Transfer(reader);
            check(read);
        }
        {
            T read;
            SafeBinaryRead reader;
            reader.Init(stored.tree.Root(), bytes.data(), bytes.size(), 0);
            reader.TransferRoot(read, typeName);
            check(read);
        }
    }
}
