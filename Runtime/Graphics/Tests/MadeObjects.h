#pragma once
// The objects a test makes, reset on creation and destroyed (newest first) when
// the test ends.
#include <initializer_list>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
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
    // A game object with these components.
    GameObject& Make(const char* name, std::initializer_list<const char*> components)
    {
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject(name, names.data(), names.size());
        ids.push_back(go.GetInstanceID());
        return go;
    }
    // An object made elsewhere, destroyed with the rest.
    template<class T>
    T* Keep(T* object)
    {
        ids.push_back(object->GetInstanceID());
        return object;
    }
    // Newest first, so components go before what they point at; an object
    // already destroyed with another is skipped.
    void DestroyAll()
    {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        ids.clear();
    }
    std::vector<int32_t> ids;
};
