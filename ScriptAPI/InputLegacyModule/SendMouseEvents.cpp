#include "ScriptAPI/InputLegacyModule/SendMouseEvents.h"

#include "ScriptAPI/InputLegacyModule/Input.h"

namespace SedgeEngine
{
namespace
{
// The seven pointer messages, made once.
struct Messages
{
    System::String* press = sr::Str("OnMousePress");
    System::String* hold = sr::Str("OnMouseHold");
    System::String* click = sr::Str("OnMouseClick");
    System::String* release = sr::Str("OnMouseRelease");
    System::String* hover = sr::Str("OnMouseHover");
    System::String* leave = sr::Str("OnMouseLeave");
    System::String* arrive = sr::Str("OnMouseArrive");
};

const Messages& PointerMessages()
{
    // Held in a static the collector scans, so the strings stay alive.
    static Messages s_Messages;
    return s_Messages;
}

sr::Array<HitInfo>* NewHitTable()
{
    return sr::Array<HitInfo>::New(SendMouseEvents::kSlotCount);
}
}

void HitInfo::SendMessage(System::String* name) const
{
    target->SendMessage(name, nullptr, SendMessageOptions::DontRequireReceiver);
}

bool HitInfo::op_Implicit(HitInfo exists)
{
    return Object::op_Implicit(exists.target) && Object::op_Implicit(exists.camera);
}

bool HitInfo::Compare(HitInfo lhs, HitInfo rhs)
{
    return Object::op_Equality(lhs.target, rhs.target) && Object::op_Equality(lhs.camera, rhs.camera);
}

void SendMouseEvents::StaticConstructor()
{
    m_LastHit = NewHitTable();
    m_MouseDownHit = NewHitTable();
    m_CurrentHit = NewHitTable();
}

void SendMouseEvents::SetMouseMoved()
{
    s_MouseUsed = true;
}

void SendMouseEvents::DoSendMouseEvents(int32_t skipRTCameras)
{
    (void)skipRTCameras;
    sr::RunClassConstructor(sr::ClassOf<SendMouseEvents>());
    for (int32_t i = 0; i < kSlotCount; ++i)
        (*m_CurrentHit)[i] = HitInfo{nullptr, nullptr};
    // The cameras' hits join here once cameras have a script face: each camera,
    // in order, hit-tests its GUI layer and casts its ray into both physics
    // worlds (CameraRaycastHelper) unless a GUI handler used the event.
    for (int32_t i = 0; i < kSlotCount; ++i)
        SendEvents(i, (*m_CurrentHit)[i]);
    s_MouseUsed = false;
}

void SendMouseEvents::SendEvents(int32_t i, HitInfo hit)
{
    sr::RunClassConstructor(sr::ClassOf<SendMouseEvents>());
    const Messages& messages = PointerMessages();
    const bool down = Input::GetMouseButtonDown(0);
    const bool held = Input::GetMouseButton(0);
    HitInfo& pressed = (*m_MouseDownHit)[i];
    HitInfo& last = (*m_LastHit)[i];
    if (down)
    {
        if (HitInfo::op_Implicit(hit))
        {
            pressed = hit;
            pressed.SendMessage(messages.press);
        }
    }
    else if (!held)
    {
        if (HitInfo::op_Implicit(pressed))
        {
            if (HitInfo::Compare(hit, pressed))
                pressed.SendMessage(messages.click);
            pressed.SendMessage(messages.release);
            pressed = HitInfo{nullptr, nullptr};
        }
    }
    else if (HitInfo::op_Implicit(pressed))
    {
        pressed.SendMessage(messages.hold);
    }

    if (HitInfo::Compare(hit, last))
    {
        if (HitInfo::op_Implicit(hit))
            hit.SendMessage(messages.hover);
    }
    else
    {
        if (HitInfo::op_Implicit(last))
            last.SendMessage(messages.leave);
        if (HitInfo::op_Implicit(hit))
        {
            hit.SendMessage(messages.arrive);
            hit.SendMessage(messages.hover);
        }
    }
    last = hit;
}

void RegisterSendMouseEvents(sr::Image* image)
{
    sr::DefineClass<SendMouseEvents, System::Object>(image, "SedgeEngine", "SendMouseEvents")
        .StaticField("s_MouseUsed", &SendMouseEvents::s_MouseUsed)
        .StaticField("m_LastHit", &SendMouseEvents::m_LastHit)
        .StaticField("m_MouseDownHit", &SendMouseEvents::m_MouseDownHit)
        .StaticField("m_CurrentHit", &SendMouseEvents::m_CurrentHit)
        .Method<&SendMouseEvents::SetMouseMoved>("SetMouseMoved")
        .Method<&SendMouseEvents::DoSendMouseEvents>("DoSendMouseEvents", {"skipRTCameras"})
        .Method<&SendMouseEvents::SendEvents>("SendEvents", {"i", "hit"})
        .ClassConstructor<&SendMouseEvents::StaticConstructor>();
    sr::DefineValueType<HitInfo>(image, "SedgeEngine", "HitInfo")
        .Field("target", &HitInfo::target)
        .Field("camera", &HitInfo::camera)
        .Method<&HitInfo::SendMessage>("SendMessage", {"name"})
        .Method<&HitInfo::op_Implicit>("op_Implicit", {"exists"})
        .Method<&HitInfo::Compare>("Compare", {"lhs", "rhs"})
        .NestedIn<SendMouseEvents>();
}
}
