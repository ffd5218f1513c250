#pragma once
// The account panel over the online lobby: a user name and sign-in, turning
// into a registration step when the name has no account and into a password
// step when the password is not the expected one (unless this device holds the
// password for that name); or playing on without an account.
#include "Backend/Client/BackendCatalogue.h"
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

struct MessageDialog;
namespace SedgeEngine
{
struct GameObject;
struct RectTransform;
}
namespace SedgeEngine::UI
{
struct Button;
struct InputField;
struct Selectable;
struct Text;
}
namespace Rooms
{
struct RoomPlayer;
}
namespace System
{
struct Random;
}

namespace Game
{
struct AccountService;
struct ProfileData;

struct AccountPanel : SedgeEngine::MonoBehaviour
{
    // Password entries are kept under this prefix and the lower-case user name.
    static constexpr const char* kPasswordKeyPrefix = "user:";
    static constexpr int32_t kShortestName = 3;
    static constexpr int32_t kLongestName = 11;
    static constexpr int32_t kGeneratedPasswordLength = 30;
    static constexpr const char* kPasswordAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

    SedgeEngine::GameObject* confirmPopup;
    SedgeEngine::GameObject* messagePopup;
    SedgeEngine::RectTransform* root;
    SedgeEngine::GameObject* overlay;
    SedgeEngine::UI::Button* signInButton;
    SedgeEngine::UI::Button* nameButton;
    SedgeEngine::UI::Button* thirdButton;
    SedgeEngine::UI::InputField* nameInput;
    SedgeEngine::GameObject* waitIndicator;
    SedgeEngine::UI::Text* nameMessage;
    SedgeEngine::GameObject* secondStep;
    SedgeEngine::UI::Text* secondMessage;
    SedgeEngine::UI::Button* stepButton1;
    SedgeEngine::UI::Button* stepButton2;
    SedgeEngine::UI::InputField* passwordInput;
    // The panel's visible way back to the lobby (Close).
    SedgeEngine::UI::Button* closeButton;
    // The password of accounts that sign in by name alone (a setting of the scene).
    System::String* defaultPassword;
    AccountService* service;
    ProfileData* profile;
    bool newAccountNotice;
    float offRight = 3200.0f;
    float offLeft = -3200.0f;
    float restX = 0.0f;
    SedgeEngine::Color enabledTint{253.0f / 255.0f, 248.0f / 255.0f, 206.0f / 255.0f, 1.0f};
    System::String* pendingPassword;
    int32_t step;
    // The password step began with the password this device kept, its step not shown.
    bool triedKeptPassword = false;

    AccountPanel();

    void Start();
    void OnDestroy();
    void Show();
    void SlideOutRight();
    void SlideOutLeft();
    void ShowImmediately();
    void HideImmediately();
    void Close();
    void ResetForm();
    void SignIn();
    void Submit();
    void PlayWithoutAccount();
    void ShowNotice();
    void ShowInfo();

    void OnNameChanged(System::String* text);
    bool ValidateName();
    void EnterPasswordStep();
    void EnterRegisterStep();
    void OnFailed(Backend::Client::BackendError* error);
    void OnRegistered(Backend::Client::RegistrationResult* result);
    void OnLoggedIn(Backend::Client::SignInResult* result);
    void OnJoined(Rooms::RoomPlayer* local);

    // `length` characters drawn uniformly from the alphabet by the system's secure random source.
    static System::String* RandomPassword(int32_t length);
    // The key of a name's password entry.
    static std::string PasswordKey(const std::string& userName);
    // The password kept for the key: the secure store's, or one left in the preferences (moved over).
    static std::string StoredPassword(const std::string& key);
    static void SetDisabledTint(SedgeEngine::UI::Selectable* control);
    // User names: letters, digits and underscores.
    static bool NameMatchesPattern(System::String* name);

private:
    void SetButtonState(SedgeEngine::UI::Button* button, bool enabled);
    void Slide(float from, float to, int32_t ease, bool hideAfter);
    void PlaceAt(float x);
    System::String* NameText();
    void Busy(bool shown);
    void ShowPasswordStep();
};

void RegisterAccountPanel(sr::Image* image);
}
