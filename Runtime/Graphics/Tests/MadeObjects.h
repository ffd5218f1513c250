#pragma once
// The objects a test makes, reset on creation and destroyed (newest first) when
// the test ends.
#include <vector>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Misc/GameObjectUtility.h"

struct MadeObjects
{
    template<class T>
    T* Make()
    {
        T* object = Object::Produce<T>();
        object->Reset();
        ids.push_back(object->GetInstanceID());
        return object;
    }
    void DestroyAll()
    {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        ids.clear();
    }
    std::vector<int32_t> ids;
};
