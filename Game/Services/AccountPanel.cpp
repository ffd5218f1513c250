/*
 * Drives the sign-in form: a name, then either a password or the creation of an account. Requests
 * go to AccountService and their answers come back through its events, where OnFailed reads them
 * against step: 0 for the name, 1 for the password, 2 for registration. pendingPassword carries a
 * request's password until it can be stored, and triedKeptPassword marks an attempt made with a
 * stored one. Start and OnDestroy add and remove the event handlers as a pair. A successful
 * sign-in goes online, and OnJoined then slides the panel away.
 */
#include "Game/Services/AccountPanel.h"

#include <sodium.h>

#include "Game/EngineServices.h"
#include "Game/OnlineMatchManager.h"
#include "Game/Screens/SlidingPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Services/AccountService.h"
#include "Game/Services/LocalizationManager.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Platform/SecureStore/SecureStore.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Game
{
namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;
using namespace Backend::Client;

constexpr S::Color kGrey{0.5f, 0.5f, 0.5f, 1.0f};
// Ease numbers for LeanTween's setEase: Show slides in with 27, and the two slides out use 26.
constexpr int32_t kEaseBackIn = 26;
constexpr int32_t kEaseBackOut = 27;

std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

System::String* Localised(const char* key)
{
    return LocalizationManager::Get(sr::Str(key));
}

void ShowText(SUI::Text* text, System::String* value)
{
    sr::Ref<SUI::Text>(text)->set_content(value);
}

void SetShown(S::GameObject* go, bool shown)
{
    sr::Ref<S::GameObject>(go)->SetActive(shown);
}

// The label of a step button: the text of its first child.
void SetButtonLabel(SUI::Button* button, System::String* label)
{
    S::Transform* child = sr::Ref<SUI::Button>(button)->get_transform()->GetChild(0);
    ShowText(S::Typed::GetComponent<SUI::Text>(sr::Ref<S::Transform>(child)->get_gameObject()), label);
}

void OnClick(SUI::Button* button, S::Events::EventAction<>* action)
{
    sr::Ref<SUI::ButtonClickEvent>(sr::Ref<SUI::Button>(button)->get_onClick())->AddListener(action);
}

// Changes A to Z and nothing else: Ann_7 becomes ann_7, while the bytes of non-ASCII letters stay
// as they are.
std::string Lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}
}

AccountPanel::AccountPanel()
{
    service = AccountService::GetInstance();
    profile = ProfileData::GetInstance();
    pendingPassword = sr::EmptyString();
    defaultPassword = sr::EmptyString();
}

// The options panel shows the last account's name after a prefix of this length.
static_assert(std::char_traits<char>::length(AccountPanel::kPasswordKeyPrefix) == kAccountPrefixLength);

// Names that differ in the case of ASCII letters share one entry, so Ann and ann find the same
// password.
std::string AccountPanel::PasswordKey(const std::string& userName)
{
    return kPasswordKeyPrefix + Lower(userName);
}

// The secure store is asked first. A password found in the plain preferences is deleted there once
// the secure store has accepted it; otherwise it stays and the move is tried again at the next
// lookup. Empty means no password is kept.
std::string AccountPanel::StoredPassword(const std::string& key)
{
    if (std::optional<std::string> kept = AccountService::Credentials().Get(key))
        return *kept;
    // A password left in the plain preferences moves into the secure store.
    const std::string old = Engine().GetString(key, std::string());
    if (!old.empty() && AccountService::Credentials().Set(key, old))
        Engine().DeleteKey(key);
    return old;
}

System::String* AccountPanel::RandomPassword(int32_t length)
{
    static const std::string alphabet = kPasswordAlphabet;
    // sodium_init answers 1 when the library is already started, so a negative result is the one
    // failure.
    if (sodium_init() < 0)
        sr::Raise<System::InvalidOperationException>("the secure random source did not start");
    std::string out;
    // randombytes_uniform picks an index from 0 to the alphabet's size less one, each equally
    // likely, which a plain remainder of a random number would not ensure.
    for (int32_t i = 0; i < length; ++i)
        out += alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))];
    return sr::Str(out.c_str());
}

// Accepts ASCII letters, digits and the underscore: Ann_7 passes, Ann-7 stops at the hyphen. Null
// and empty names fail. The length limits are left to ValidateName.
bool AccountPanel::NameMatchesPattern(System::String* name)
{
    if (name == nullptr || name->get_Length() == 0)
        return false;
    for (int32_t i = 0; i < name->get_Length(); ++i)
    {
        const char16_t c = name->Chars()[i];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    }
    return true;
}

// The colours are a copy, so they are set back after the change. White leaves the disabled look to
// the grey that SetButtonState puts on the image.
void AccountPanel::SetDisabledTint(SUI::Selectable* control)
{
    SUI::Selectable* s = sr::Ref<SUI::Selectable>(control).operator->();
    SUI::StateColors colors = s->get_stateColors();
    colors.m_Disabled = S::Color{1.0f, 1.0f, 1.0f, 1.0f};
    s->set_stateColors(colors);
}

void AccountPanel::SetButtonState(SUI::Button* button, bool enabled)
{
    SUI::Button* b = sr::Ref<SUI::Button>(button).operator->();
    b->set_acceptsInput(enabled);
    if (!enabled)
        SetDisabledTint(b);
    if (auto* image = S::Typed::GetComponentInChildren<SUI::Image>(b, true))
        image->set_tint(enabled ? enabledTint : kGrey);
}

// An input with null content reads as an empty name, so callers can ask for its length at once.
System::String* AccountPanel::NameText()
{
    System::String* name = sr::Ref<SUI::InputField>(nameInput)->get_content();
    return name != nullptr ? name : sr::EmptyString();
}

void AccountPanel::Busy(bool shown)
{
    SetShown(waitIndicator, shown);
}

// The step buttons are wired once and keep their actions: what the first one does depends on step
// in Submit, and the second goes back to the name step through ShowImmediately.
void AccountPanel::Start()
{
    OnClick(signInButton, S::Events::EventAction<>::FromLambda([this] { SignIn(); }, this));
    OnClick(nameButton, S::Events::EventAction<>::FromLambda([this] { ShowNotice(); }, this));
    OnClick(thirdButton, S::Events::EventAction<>::FromLambda([this] { PlayWithoutAccount(); }, this));
    OnClick(stepButton1, S::Events::EventAction<>::FromLambda([this] { Submit(); }, this));
    OnClick(stepButton2, S::Events::EventAction<>::FromLambda([this] { ShowImmediately(); }, this));
    if (S::Object::op_Implicit(closeButton))
        OnClick(closeButton, S::Events::EventAction<>::FromLambda([this] { Close(); }, this));
    sr::Ref<SUI::InputField>(nameInput)->get_onValueChanged()->AddListener(
        S::Events::EventAction<System::String*>::New<&AccountPanel::OnNameChanged>(this));
    AccountService::LoggedIn.Add(System::Action<SignInResult*>::New<&AccountPanel::OnLoggedIn>(this));
    AccountService::Registered.Add(System::Action<RegistrationResult*>::New<&AccountPanel::OnRegistered>(this));
    AccountService::Failed.Add(System::Action<BackendError*>::New<&AccountPanel::OnFailed>(this));
    OnlineMatchEvents::OnRoomReady.Add(System::Action<Rooms::RoomPlayer*>::New<&AccountPanel::OnJoined>(this));
    // Signing in stays off until OnNameChanged sees a name of fitting length.
    SetButtonState(signInButton, false);
}

// The events are not the panel's own, and a handler left on them would be called for a panel that
// is gone. Each subscription made in Start needs its match here.
void AccountPanel::OnDestroy()
{
    AccountService::LoggedIn.Remove(System::Action<SignInResult*>::New<&AccountPanel::OnLoggedIn>(this));
    AccountService::Registered.Remove(System::Action<RegistrationResult*>::New<&AccountPanel::OnRegistered>(this));
    AccountService::Failed.Remove(System::Action<BackendError*>::New<&AccountPanel::OnFailed>(this));
    OnlineMatchEvents::OnRoomReady.Remove(System::Action<Rooms::RoomPlayer*>::New<&AccountPanel::OnJoined>(this));
}

void AccountPanel::PlaceAt(float x)
{
    sr::Ref<S::RectTransform>(root)->set_anchoredPosition3D(S::Vector3{x, 0.0f, 0.0f});
}

// Moves the panel over half a second, with PlaceAt setting x at each update. With hideAfter,
// hiding and clearing wait for the end of the movement, so the form is not emptied in view.
void AccountPanel::Slide(float from, float to, int32_t ease, bool hideAfter)
{
    LTDescr* tween = LeanTween::value(from, to, 0.5f)->setEase(ease)->setOnUpdate(System::Action<float>::FromLambda([this](float x) { PlaceAt(x); }, this));
    if (hideAfter)
        tween->setOnComplete(System::Action<>::FromLambda(
            [this] {
                SetShown(root->get_gameObject(), false);
                SetShown(overlay, false);
                ResetForm();
            },
            this));
}

void AccountPanel::Show()
{
    ResetForm();
    // Put aside at offLeft before it is activated, so the panel does not flash at its last place
    // before the tween's first update.
    PlaceAt(offLeft);
    SetShown(sr::Ref<S::RectTransform>(root)->get_gameObject(), true);
    SetShown(overlay, true);
    Slide(offRight, restX, kEaseBackOut, false);
}

void AccountPanel::SlideOutRight()
{
    Slide(restX, offRight, kEaseBackIn, true);
}

void AccountPanel::SlideOutLeft()
{
    Slide(restX, offLeft, kEaseBackIn, true);
}

void AccountPanel::ShowImmediately()
{
    PlaceAt(restX);
    SetShown(sr::Ref<S::RectTransform>(root)->get_gameObject(), true);
    SetShown(overlay, true);
    ResetForm();
}

void AccountPanel::HideImmediately()
{
    PlaceAt(offRight);
    SetShown(sr::Ref<S::RectTransform>(root)->get_gameObject(), false);
    SetShown(overlay, false);
    ResetForm();
}

void AccountPanel::Close()
{
    Busy(false);
    SetShown(secondStep, false);
    HideImmediately();
}

// Brings back the name step. pendingPassword and newAccountNotice are left alone, so an answer
// that comes later still finds them.
void AccountPanel::ResetForm()
{
    step = 0;
    triedKeptPassword = false;
    Busy(false);
    SetShown(secondStep, false);
    // A password typed before Back is not the start of the next one.
    if (S::Object::op_Implicit(passwordInput))
        sr::Ref<SUI::InputField>(passwordInput)->set_content(sr::EmptyString());
    sr::Ref<SUI::InputField>(nameInput)->set_content(sr::EmptyString());
    // After the name is emptied: its check would call the empty form too short.
    ShowText(nameMessage, sr::EmptyString());
    ShowText(secondMessage, sr::EmptyString());
}

// The name button opens for any text, the sign-in button for lengths from kShortestName to
// kLongestName. ValidateName writes its own message on failure, so the line is cleared on success
// alone.
void AccountPanel::OnNameChanged(System::String* text)
{
    LogInfo("Account panel: name changed");
    const int32_t length = text != nullptr ? text->get_Length() : 0;
    SetButtonState(nameButton, length > 0);
    SetButtonState(signInButton, length >= kShortestName && length <= kLongestName);
    if (ValidateName())
        ShowText(nameMessage, sr::EmptyString());
}

// The length is tested first, so an empty name is told about its length, not its characters. A
// failure has already written its message when the caller gets false.
bool AccountPanel::ValidateName()
{
    System::String* name = NameText();
    if (name->get_Length() < kShortestName || name->get_Length() > kLongestName)
    {
        ShowText(nameMessage, Localised("account_name_length"));
        return false;
    }
    if (!NameMatchesPattern(name))
    {
        ShowText(nameMessage, Localised("account_name_pattern"));
        return false;
    }
    return true;
}

// Checks the name again because ShowNotice also leads here, and its button is enabled for names of
// any length above 0.
void AccountPanel::SignIn()
{
    if (!ValidateName())
        return;
    Busy(true);
    step = 0;
    // A name whose password this device kept signs in with it at once: the trial
    // with the default password counts as a failed sign-in, and after a few the
    // service holds back every sign-in from this address.
    if (!StoredPassword(PasswordKey(Text(NameText()))).empty())
        return EnterPasswordStep();
    // With no kept password, the answer to this trial tells whether the name exists: not found
    // leads to registration, a wrong password to the password step.
    service->LoginWithUserName(NameText(), defaultPassword);
}

void AccountPanel::Submit()
{
    Busy(true);
    if (step == 2)
    {
        // No password is asked for when registering: a random one is made and held in
        // pendingPassword, from which OnRegistered stores it for later sign-ins on this device.
        pendingPassword = RandomPassword(kGeneratedPasswordLength);
        service->Register(NameText(), pendingPassword);
    }
    else if (step == 1)
    {
        pendingPassword = sr::Ref<SUI::InputField>(passwordInput)->get_content();
        service->LoginWithUserName(NameText(), pendingPassword);
    }
}

// Skips the sign-in request: the profile is marked kNoAccount and signed in here, and StartOnline
// follows as it does in OnLoggedIn.
void AccountPanel::PlayWithoutAccount()
{
    Busy(true);
    LogInfo("Account panel: playing without an account");
    ProfileData::Reset();
    profile->accountKind = kNoAccount;
    profile->SetSignedIn();
    AccountService::StartOnline();
}

void AccountPanel::ShowNotice()
{
    auto* dialog = S::Typed::GetComponent<PopupDialog>(confirmPopup);
    // The notice tells what an account keeps; its button goes on to sign in with the name typed.
    sr::Ref<PopupDialog>(dialog)->Show(Localised("account_notice"), Localised("account_ok"),
                                       S::Events::EventAction<>::FromLambda([this] { SignIn(); }, this));
}

void AccountPanel::ShowInfo()
{
    auto* dialog = S::Typed::GetComponent<MessageDialog>(messagePopup);
    sr::Ref<MessageDialog>(dialog)->ShowText(Localised("account_info"), Localised("account_info_button"), nullptr);
}

// Moves to step 1 before anything is sent, as OnFailed reads the answer by step. A kept password
// is tried straight away with the wait indicator left as it is; with none, the player is asked to
// type it.
void AccountPanel::EnterPasswordStep()
{
    step = 1;
    const std::string key = PasswordKey(Text(NameText()));
    LogInfo("Account panel: looking for a kept password under " + key);
    const std::string kept = StoredPassword(key);
    triedKeptPassword = !kept.empty();
    if (triedKeptPassword)
    {
        pendingPassword = sr::Str(kept.c_str());
        service->LoginWithUserName(NameText(), pendingPassword);
        return;
    }
    ShowPasswordStep();
}

void AccountPanel::ShowPasswordStep()
{
    Busy(false);
    ShowText(secondMessage, System::String::Concat(Localised("account_password_prompt"), NameText()));
    SetButtonLabel(stepButton1, Localised("account_sign_in"));
    SetButtonLabel(stepButton2, Localised("account_back"));
    // Undoes the zero scale that EnterRegisterStep gives the same field.
    sr::Ref<SUI::InputField>(passwordInput)->get_transform()->set_localScale(S::Vector3{1.0f, 1.0f, 1.0f});
    SetShown(secondStep, true);
}

void AccountPanel::EnterRegisterStep()
{
    step = 2;
    ShowText(secondMessage, System::String::Concat(Localised("account_register_prompt"), NameText()));
    SetButtonLabel(stepButton1, Localised("account_register"));
    SetButtonLabel(stepButton2, Localised("account_back"));
    // Scaled to nothing, not deactivated: registration uses a generated password, so there is
    // nothing to type here.
    sr::Ref<SUI::InputField>(passwordInput)->get_transform()->set_localScale(S::Vector3{0.0f, 0.0f, 0.0f});
    SetShown(secondStep, true);
}

namespace
{
// Words for the log line. One code can mean different things: kErrorWrongUserNameOrPassword at
// step 0 shows that the name has an account, at step 1 that the password is wrong. Pairs tied to a
// step are tested before the general cases.
std::string AnswerMeaning(int32_t step, int32_t code)
{
    if (step == 0 && code == kErrorAccountNotFound)
        return ": no account has this name yet; offering to create it";
    if (step == 0 && code == kErrorWrongUserNameOrPassword)
        return ": this name has an account; signing in with its password";
    if (step == 1 && code == kErrorWrongUserNameOrPassword)
        return ": the password is not this account's";
    if (step == 2 && code == kErrorUserNameNotAvailable)
        return ": the name is taken";
    if (code == kErrorInvalidInput)
        return ": the name or password is not valid";
    return ": the request was not done";
}
}

// Chooses what the form does next from step and the service's code. The lambdas report and notice
// run where their text is needed, so a code that just moves the form on does not log the full
// report.
void AccountPanel::OnFailed(BackendError* error)
{
    BackendError& e = *sr::Ref<BackendError>(error).operator->();
    // Most answers are steps of signing in, not failures: the line says which.
    LogInfo("Account panel: the service answered " + std::to_string(e.ServiceCode) + AnswerMeaning(step, e.ServiceCode));
    // The password of a refused request is of no further use.
    pendingPassword = sr::EmptyString();
    // What a person can do: a request the service never answered (no service,
    // no connection) says so and points at playing without an account; the
    // request's own report goes to the log only.
    auto report = [&] {
        LogInfo("Account panel: " + Text(e.FormatReport()));
        if (e.ServiceCode == BackendError::kDefaultServiceCode || System::String::IsNullOrEmpty(e.Message))
            return Localised("account_unreachable");
        return e.Message;
    };
    // An input the service refused by its rules says so; any other answer is reported.
    auto notice = [&] { return e.ServiceCode == kErrorInvalidInput ? Localised("account_invalid_input") : report(); };
    if (step == 0)
    {
        // Returns without the Busy(false) at the end: EnterPasswordStep may have sent a new
        // request, and otherwise ShowPasswordStep turns the indicator off itself.
        if (e.ServiceCode == kErrorWrongUserNameOrPassword)
            return EnterPasswordStep();
        if (e.ServiceCode == kErrorAccountNotFound)
            EnterRegisterStep();
        else
        {
            // The lobby's sign-in with this device, with the panel not shown: its answer
            // would stay unread under the lobby's "Connecting..." for good. The name step
            // opens over it instead, where the player reads it and can play without an account.
            if (!sr::Ref<S::RectTransform>(root)->get_gameObject()->get_activeSelf())
            {
                if (auto* waiting = S::Object::op_Implicit(confirmPopup) ? S::Typed::GetComponent<PopupDialog>(confirmPopup) : nullptr)
                    waiting->HideImmediate();
                // Has to come before the message is written, because its ResetForm empties
                // nameMessage.
                ShowImmediately();
            }
            ShowText(nameMessage, notice());
        }
    }
    else if (step == 1 && triedKeptPassword)
    {
        // The kept password's answer, with no step shown: a refusal asks for the
        // password to be typed; any other answer shows on the name step.
        triedKeptPassword = false;
        if (e.ServiceCode == kErrorWrongUserNameOrPassword)
        {
            ShowPasswordStep();
            ShowText(secondMessage, Localised("account_wrong_password"));
        }
        else
        {
            // Back to the name step, so the next answer is read as one to a name.
            step = 0;
            ShowText(nameMessage, notice());
        }
    }
    else if (step == 1)
    {
        if (e.ServiceCode == kErrorWrongUserNameOrPassword)
            ShowText(secondMessage, Localised("account_wrong_password"));
        else
            ShowText(secondMessage, notice());
    }
    else
    {
        if (e.ServiceCode == kErrorUserNameNotAvailable)
            ShowText(secondMessage, Localised("account_name_taken"));
        else
            ShowText(secondMessage, report());
    }
    Busy(false);
}

// Stored as soon as the account exists, since the panel does not show the player the generated
// password. pendingPassword is not emptied here; OnLoggedIn does that after a sign-in.
void AccountPanel::OnRegistered(RegistrationResult*)
{
    const std::string key = PasswordKey(Text(NameText()));
    LogInfo("Account panel: keeping the new account's password under " + key);
    if (!AccountService::Credentials().Set(key, Text(pendingPassword)))
        LogError("Account panel: the password could not be kept");
    newAccountNotice = true;
}

// The key is built from the profile's user name, not from the name field, so it does not depend on
// what the form holds when the answer arrives.
void AccountPanel::OnLoggedIn(SignInResult*)
{
    const std::string key = PasswordKey(Text(sr::Ref<ProfileData>(profile)->userName));
    LogInfo("Account panel: signed in, account entry " + key);
    Engine().SetString(AccountService::kLastAccountKey, key);
    // Empty when no password of this form is waiting to be kept; the stored one is then left as it
    // is.
    if (pendingPassword != nullptr && pendingPassword->get_Length() > 0)
    {
        if (AccountService::Credentials().Set(key, Text(pendingPassword)))
            LogInfo("Account panel: password kept");
        else
            LogError("Account panel: the password could not be kept");
        pendingPassword = sr::EmptyString();
    }
    AccountService::StartOnline();
    StatsCounters::GetInstance()->ResumePending();
}

void AccountPanel::OnJoined(Rooms::RoomPlayer*)
{
    SlideOutLeft();
    if (!newAccountNotice)
        return;
    // Cleared before the dialog opens, so joining a later room does not greet the player again.
    newAccountNotice = false;
    auto* dialog = S::Typed::GetComponent<PopupDialog>(confirmPopup);
    sr::Ref<PopupDialog>(dialog)->Show(System::String::Concat(Localised("account_welcome"), sr::Ref<ProfileData>(profile)->displayName),
                                       Localised("account_ok"), S::Events::EventAction<>::FromLambda([this] { ResetForm(); }, this));
}

// The strings are the registered names. Working state such as step, pendingPassword and
// newAccountNotice is not among the fields, and the handlers of AccountService's events are bound
// in Start, not by name.
void RegisterAccountPanel(sr::Image* image)
{
    using P = AccountPanel;
    sr::DefineClass<P, S::MonoBehaviour>(image, "Game", "AccountPanel")
        .Field("confirmPopup", &P::confirmPopup)
        .Field("messagePopup", &P::messagePopup)
        .Field("root", &P::root)
        .Field("overlay", &P::overlay)
        .Field("signInButton", &P::signInButton)
        .Field("nameButton", &P::nameButton)
        .Field("thirdButton", &P::thirdButton)
        .Field("nameInput", &P::nameInput)
        .Field("waitIndicator", &P::waitIndicator)
        .Field("nameMessage", &P::nameMessage)
        .Field("secondStep", &P::secondStep)
        .Field("secondMessage", &P::secondMessage)
        .Field("stepButton1", &P::stepButton1)
        .Field("stepButton2", &P::stepButton2)
        .Field("passwordInput", &P::passwordInput)
        .Field("closeButton", &P::closeButton)
        .Field("defaultPassword", &P::defaultPassword)
        .Field("restX", &P::restX)
        .Method<&P::Start>("Start")
        .Method<&P::OnDestroy>("OnDestroy")
        .Method<&P::Show>("Show")
        .Method<&P::SlideOutRight>("SlideOutRight")
        .Method<&P::SlideOutLeft>("SlideOutLeft")
        .Method<&P::ShowImmediately>("ShowImmediately")
        .Method<&P::HideImmediately>("HideImmediately")
        .Method<&P::Close>("Close")
        .Method<&P::SignIn>("SignIn")
        .Method<&P::Submit>("Submit")
        .Method<&P::PlayWithoutAccount>("PlayWithoutAccount")
        .Method<&P::OnJoined>("OnJoined", {"player"});
}
}
