#include "Packages/UI/Utility/IndexedList.h"
#include "Packages/UI/Utility/RecyclePool.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine::UI
{
void LogDoubleGiveBack(System::Object* element)
{
    // A release of a free element would let two users share it later.
    Debug::LogError(sr::Str(("A " + std::string(element->GetClass()->FullName()) +
        " was given back to its pool while already free; the second release is ignored.").c_str()));
}

void RaiseDuplicateItem()
{
    sr::Raise<System::ArgumentException>("An item with the same key has already been added.");
}
}  // namespace SedgeEngine::UI
