// The dispatch's templates over a receiver kind K (included by EventSystem.h).
#pragma once

namespace SedgeEngine::EventSystems
{
template<class K>
K* EventDispatch::AcceptsEvents(Component* component)
{
    K* receiver = dynamic_cast<K*>(component);
    if (receiver == nullptr)
        return nullptr;
    if (auto* behaviour = dynamic_cast<Behaviour*>(component))
        return behaviour->get_isActiveAndEnabled() ? receiver : nullptr;
    return receiver;
}

template<class K>
void EventDispatch::CollectReceivers(GameObject* target, List<Component*>* results)
{
    if (results == nullptr)
        sr::Raise<System::ArgumentNullException>("results");
    if (!SedgeEngine::Object::op_Implicit(target) || !target->get_activeInHierarchy())
        return;
    List<Component*>* components = TakeComponentList();
    target->get_transform()->GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), components);
    for (int32_t i = 0; i < components->get_Count(); ++i)
        if (AcceptsEvents<K>(components->get_Item(i)) != nullptr)
            results->Add(components->get_Item(i));
    GiveBack(components);
}

template<class K>
bool EventDispatch::HasReceiver(GameObject* target)
{
    List<Component*>* receivers = TakeComponentList();
    CollectReceivers<K>(target, receivers);
    const bool found = receivers->get_Count() != 0;
    GiveBack(receivers);
    return found;
}

template<class T>
T* EventDispatch::CheckRecordKind(EventRecordBase* record)
{
    if (record == nullptr)
        sr::Raise<System::NullReferenceException>();
    T* typed = dynamic_cast<T*>(record);
    if (typed == nullptr)
        sr::Raise<System::ArgumentException>(("Invalid type: " + sr::ToUtf8(record->GetType()->get_FullName()) +
            " passed to event expecting " + sr::ClassOf<T>()->FullName()).c_str());
    return typed;
}

template<class K>
bool EventDispatch::SendTo(GameObject* target, EventRecordBase* record)
{
    List<Component*>* receivers = TakeComponentList();
    CollectReceivers<K>(target, receivers);
    const int32_t count = receivers->get_Count();
    for (int32_t i = 0; i < count; ++i)
    {
        Component* component = receivers->get_Item(i);
        K* receiver = dynamic_cast<K*>(component);
        try
        {
            if (receiver == nullptr)
                sr::Raise<System::InvalidCastException>(("Type " + std::string(sr::ClassOf<K>()->FullName()) +
                    " expected " + sr::ToUtf8(component->GetType()->get_FullName()) + " received.").c_str());
            receiver->Deliver(CheckRecordKind<typename K::RecordType>(record));
        }
        catch (const sr::ScriptException& e)
        {
            LogDeliveryException(e.Object(), component);
        }
    }
    GiveBack(receivers);
    return count > 0;
}

template<class K>
GameObject* EventDispatch::SendUpHierarchy(GameObject* root, EventRecordBase* record)
{
    // Each walk has its own chain: a receiver that dispatches again cannot rewrite this one.
    List<Transform*>* chain = TakeChainList();
    CollectParentChain(root, chain);
    GameObject* found = nullptr;
    for (int32_t i = 0; i < chain->get_Count() && found == nullptr; ++i)
    {
        GameObject* go = chain->get_Item(i)->get_gameObject();
        if (SendTo<K>(go, record))
            found = go;
    }
    GiveBack(chain);
    return found;
}

template<class K>
GameObject* EventDispatch::ReceiverOwner(GameObject* root)
{
    if (!SedgeEngine::Object::op_Implicit(root))
        return nullptr;
    for (Transform* t = root->get_transform(); SedgeEngine::Object::op_Implicit(t); t = t->GetParent())
        if (HasReceiver<K>(t->get_gameObject()))
            return t->get_gameObject();
    return nullptr;
}
}  // namespace SedgeEngine::EventSystems
