#pragma once
// The signed-in player as the lobby, the statistics and the online layer read
// it: names, the backend session ticket and the account kind.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Game
{
// Account kinds.
inline constexpr int32_t kAccountNamed = 0;       // signed in, the profile's display name shown
inline constexpr int32_t kAccountLinked = 1;      // signed in, a linked social-network name shown
inline constexpr int32_t kAccountDeviceGuest = 2; // signed in by device while the stored login kind is 4
inline constexpr int32_t kAccountSignedOut = 3;   // after a reset, and during a device sign-in

struct ProfileData : System::Object
{
    System::String* userName;
    System::String* accountText;
    System::String* sessionTicket;
    System::String* accountInfoText;
    int32_t accountKind;
    System::String* displayName;
    bool signedIn;

    static ProfileData* Instance();
    static ProfileData* GetInstance() { return Instance(); }
    // Clears the name and kind of the instance (the online match's own reset).
    static void Reset();
    // Signs out: every text empty, kind 3, not signed in.
    static void ResetAccount();
    void SetSignedIn() { signedIn = true; }
    void ClearSignedIn() { signedIn = false; }

private:
    static inline ProfileData* s_Instance = nullptr;
};

}
