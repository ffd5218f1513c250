#include "Game/Services/ProfileData.h"

namespace Game
{
ProfileData* ProfileData::Instance()
{
    if (s_Instance == nullptr)
    {
        s_Instance = sr::New<ProfileData>();
        s_Instance->userName = sr::EmptyString();
    }
    return s_Instance;
}

void ProfileData::Reset()
{
    ProfileData* p = Instance();
    p->userName = sr::EmptyString();
    p->accountText = sr::EmptyString();
    p->sessionTicket = sr::EmptyString();
    p->accountInfoText = sr::EmptyString();
    p->displayName = sr::EmptyString();
    p->accountKind = kAccountSignedOut;
    p->signedIn = false;
}

void RegisterProfileData(sr::Image* image)
{
    sr::DefineClass<ProfileData, System::Object>(image, "Game", "ProfileData")
        .Field("userName", &ProfileData::userName)
        .Field("accountKind", &ProfileData::accountKind);
}
}
