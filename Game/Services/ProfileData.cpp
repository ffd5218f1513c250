/*
 * Signs the player out by overwriting the shared instance's fields in place, so holders of its
 * pointer see the change.
 */
#include "Game/Services/ProfileData.h"

namespace Game
{
void ProfileData::ResetAccount()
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
}
