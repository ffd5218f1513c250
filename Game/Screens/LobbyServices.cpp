#include "Game/Screens/LobbyServices.h"

#include "Game/Services/AccountService.h"

namespace Screens
{
bool LobbyServices::Login()
{
    if (login != nullptr)
        return login();
    Game::AccountService* service = Game::AccountService::GetInstance();
    // The sign-in needs the record of what to fetch with the account.
    if (service->infoRequest == nullptr)
        service->infoRequest = sr::New<Backend::Client::AccountRequestFlags>();
    return service->Login();
}

void LobbyServices::Logout()
{
    if (logout != nullptr)
    {
        logout();
        return;
    }
    Game::AccountService::GetInstance()->Logout();
}
}
