#include "Tools/MatchDemo/TableView.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "Classes/ShellWindow.h"
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/Transform.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/MatchDemo/MatchScene.h"
#include "Tools/Pictures/Pictures.h"

namespace MatchDemo
{
namespace
{
namespace S = SedgeEngine;

// Board, tokens, crown and markers: 64 pixels a cell. Cards are a cell wide.
constexpr float kPixelsPerUnit = 64.0f;
constexpr float kCardPixelsPerUnit = 128.0f;
// A card's box: its face, a little deep.
const Vector3f kCardBox(1.0f, 1.375f, 0.2f);

template<class T = Object>
T* NativeOf(ScriptingObjectPtr wrapper)
{
    return dynamic_cast<T*>(Object::IDToPointer(InstanceIDOfManagedObject(wrapper)));
}

GameObject* Native(S::GameObject* go)
{
    return NativeOf<GameObject>(go);
}

void Place(GameObject* go, float x, float y, float z = 0.0f)
{
    if (go != nullptr)
        go->QueryComponent<Transform>()->SetPosition(Vector3f(x, y, z));
}

void PlaceLocal(Transform* t, float x, float y, float z, int16_t order)
{
    t->SetLocalPosition(Vector3f(x, y, z));
    if (SpriteRenderer* r = t->GetGameObject().QueryComponent<SpriteRenderer>())
        r->SetSortingOrder(order);
}

Sprite* LoadedSprite(const char* path)
{
    return NativeOf<Sprite>(S::Resources::Load<S::Sprite>(sr::Str(path)));
}

void Show(GameObject* go, const char* spritePath, int16_t order)
{
    if (go == nullptr)
        return;
    if (SpriteRenderer* r = go->QueryComponent<SpriteRenderer>())
    {
        if (Sprite* sprite = LoadedSprite(spritePath))
            r->SetSprite(sprite->GetInstanceID());
        r->SetSortingOrder(order);
    }
}

void AddBox(GameObject& go, const Vector3f& size)
{
    if (go.QueryComponent<BoxCollider>() != nullptr)
        return;
    if (auto* box = dynamic_cast<BoxCollider*>(AddComponentByName(go, "BoxCollider", nullptr)))
        box->SetSize(size);
}

// Texts a third of a cell high, centred on their place.
void Text(S::TextMesh* text, float x, float y)
{
    if (text == nullptr)
        return;
    auto* native = NativeOf<TextRenderingPrivate::TextMesh>(text);
    if (native == nullptr)
        return;
    Place(&native->GetGameObject(), x, y, -1.0f);
    // The table has no name plates: a name the screen shrank into its plate (measured
    // before this size was set) stands at full size here.
    native->GetGameObject().QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, 1.0f, 1.0f));
    native->m_CharacterSize = 0.1f;
    native->m_FontSize = 48;
    native->m_Anchor = 4; // middle centre
    native->GenerateMesh();
}
}

TableView::~TableView()
{
    Stop();
}

bool TableView::Start(const std::string& shaders, SedgeView* window)
{
    m_Folder = (std::filesystem::temp_directory_path() / ("sedge-matchdemo-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(m_Folder);
    std::filesystem::create_directories(m_Folder);
    {
        // The sprite and text shaders and the default font, as the player reads them.
        DataBuilder builder;
        if (!builder.WriteBuiltinResources(shaders, m_Folder))
        {
            std::fprintf(stderr, "cannot pack the built-in resources: %s\n", builder.GetError().c_str());
            return false;
        }
        GetPersistentManager().SetPathRemap("library/sedge default resources", (m_Folder + "/sedge default resources").c_str());
    }
    if (window != nullptr)
        SetShellWindowGLES(&window->GetGLESHooks());
    m_Device = HeadlessTool::StartGLES(kWidth, kHeight);
    if (m_Device == nullptr)
        return false;
    BuiltinResourcesInstance().Initialize();
    BuildGeneratedTextures();
    if (ManagerInstanceAt(kRenderSettings) == nullptr)
    {
        RenderSettings* settings = Object::Produce<RenderSettings>();
        settings->Reset();
        SetManagerInstance(kRenderSettings, settings);
        m_Objects.push_back(settings->GetInstanceID());
    }
    auto* shader = dynamic_cast<Shader*>(BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), "Sprites-Default.shader"));
    if (shader == nullptr)
    {
        std::fprintf(stderr, "the built-in resources have no sprite shader\n");
        return false;
    }
    // Texts draw with the default font's material, which a renderer names by
    // instance only: it and its shader are brought into memory here.
    TextRendering::Font* font = TextRendering::GetDefaultFont();
    Material* textMaterial = PPtr<Material>::FromInstanceID(font != nullptr ? font->GetMaterial() : 0).Get();
    if (textMaterial == nullptr || BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), "Font.shader") == nullptr ||
        textMaterial->GetShader() == nullptr)
    {
        std::fprintf(stderr, "the built-in resources have no default font with its text shader\n");
        return false;
    }
    m_SpriteMaterial = Material::CreateMaterial(shader, 0);
    m_Objects.push_back(m_SpriteMaterial->GetInstanceID());
    return true;
}

void TableView::AddPictures(ResourceManager& resources)
{
    std::vector<Pictures::Picture> pictures = Pictures::DrawAll();
    // A dealt card not yet taken into its hand is drawn as the tutorial's empty draw slot.
    for (const char* side : {"", Presentation::kSecondColourSuffix})
    {
        std::string name = side;
        name += Presentation::kEmptySlotName;
        const std::string file = (std::filesystem::path(SEDGE_MATCH_DATA_DIR) / ".." / "Tutorial" / "Pictures" / (name + ".png")).string();
        png_image image;
        Pictures::Picture slot;
        if (!HeadlessTool::ReadPNG(file.c_str(), image, slot.rgba))
        {
            ErrorString(FormatText("cannot read the empty slot's picture '%s'", file.c_str()));
            continue;
        }
        slot.name = "Table/";
        slot.name += name;
        slot.width = int(image.width);
        slot.height = int(image.height);
        pictures.push_back(std::move(slot));
    }
    for (const Pictures::Picture& picture : pictures)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        m_Objects.push_back(texture->GetInstanceID());
        texture->CreatePixelStorage(picture.width, picture.height, kTexFormatRGBA32, 0, 1, 1);
        // The picture's rows go top first, the texture's bottom first.
        std::vector<ColorRGBA32> pixels(size_t(picture.width) * size_t(picture.height));
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
            {
                const uint8_t* p = picture.At(x, picture.height - 1 - y);
                pixels[size_t(y) * size_t(picture.width) + size_t(x)] = ColorRGBA32(p[0], p[1], p[2], p[3]);
            }
        texture->SetPixels32(0, pixels.data(), pixels.size());
        texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = kTexWrapClamp;
        texture->UploadToDevice(MainGfxDevice());

        const bool card = picture.name.rfind("Card", 0) == 0 || picture.name.rfind("Table/", 0) == 0;
        auto add = [&](const std::string& path, const std::string& name) {
            Sprite* sprite = Object::Produce<Sprite>();
            m_Objects.push_back(sprite->GetInstanceID());
            sprite->SetRect(Rectf(0, 0, float(picture.width), float(picture.height)));
            sprite->SetPixelsToUnits(card ? kCardPixelsPerUnit : kPixelsPerUnit);
            sprite->SetPivot(Vector2f(0.5f, 0.5f));
            sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
            sprite->SetName(name.c_str());
            resources.AddResource(core::string(path.c_str()), *sprite);
        };
        const std::string path = std::string(Presentation::kSpritesRoot) + picture.name;
        if (picture.name.rfind("Cells/", 0) == 0)
        {
            // A cell token is loaded by its cell's label, which the crown's flip reads back.
            for (char row = 'A'; row <= 'I'; ++row)
                for (int column = 1; column <= 9; ++column)
                {
                    const std::string label = std::string(1, row) + Presentation::kCellLabelSeparator + std::to_string(column);
                    add(path + Presentation::kCellSpriteSeparator + label, label);
                }
        }
        else
            add(path, picture.name.substr(picture.name.find('/') + 1));
    }
}

void TableView::Dress(MatchScene& scene)
{
    PlaySceneController* p = scene.controller;
    // The board picture is the first child of the board; the crown hovers over the tokens.
    Transform* boardPicture = Native(p->boardRoot)->QueryComponent<Transform>()->GetChildChecked(0);
    Place(&boardPicture->GetGameObject(), 4.0f, 4.0f, 0.1f);
    Show(&boardPicture->GetGameObject(), Presentation::kBoardSprite, 0);
    Show(Native(p->crown), Presentation::kCrownSprite, 10);
    // Counters beside the hands: the score over the tokens left or the hero count.
    Text(p->scoreTextOne, 7.0f, -1.6f);
    Text(p->scoreTextTwo, 7.0f, 9.6f);
    Text(p->heroCountOne, 7.0f, -2.4f);
    Text(p->heroCountTwo, 7.0f, 10.4f);
    Text(p->tokensLeftText, 4.0f, -3.3f);
    Text(p->scoreFloatOne, 7.0f, -0.9f);
    Text(p->scoreFloatTwo, 7.0f, 8.9f);
    Text(p->nameTextOne, 1.0f, -3.3f);
    Text(p->nameTextTwo, 1.0f, 11.3f);
    // Cards: the face, the distance art over the direction art and its emblem,
    // each over the one before it (at one depth and order their order would be
    // left to the sort's last keys).
    auto dress = [](GameObject& card) {
        Transform* root = card.QueryComponent<Transform>();
        if (SpriteRenderer* face = card.QueryComponent<SpriteRenderer>())
            face->SetSortingOrder(6);
        // Clicks find a card through its box, the size of its face.
        AddBox(card, kCardBox);
        Transform& distance = root->GetChild(0);
        PlaceLocal(&distance, 0.0f, 0.4f, -0.01f, 7);
        PlaceLocal(&distance.GetChild(1).GetChild(0), 0.0f, 0.0f, 0.0f, 7);
        Transform& direction = root->GetChild(1);
        PlaceLocal(&direction, 0.0f, -0.15f, -0.01f, 7);
        PlaceLocal(&direction.GetChild(1), 0.0f, 0.0f, 0.0f, 7);
        PlaceLocal(&direction.GetChild(1).GetChild(0), 0.0f, 0.0f, -0.01f, 8);
    };
    for (const char* side : {"", Presentation::kSecondColourSuffix})
    {
        const std::string path = std::string(Presentation::kCardPrefabPrefix) + side + Presentation::kCardPrefabName;
        if (S::GameObject* prefab = S::Resources::Load<S::GameObject>(sr::Str(path.c_str())))
            dress(*Native(prefab));
    }
    // The cards dealt already were copied from the prefabs before these changes.
    for (ObjectRow* hand : {p->cardsOne, p->cardsTwo})
        if (hand != nullptr)
            for (S::GameObject* card : *hand)
                if (GameObject* go = Native(card))
                    dress(*go);
    // And a cell through its own.
    if (p->cells != nullptr)
        for (int32_t x = 0; x < 9; ++x)
            for (int32_t y = 0; y < 9; ++y)
                if (GameObject* cell = Native((*p->cells)(x, y)))
                    AddBox(*cell, Vector3f(1.0f, 1.0f, 0.2f));
    // The main camera looks at the board and fits its width to the screen's.
    const char* components[] = {"Transform", "Camera"};
    GameObject& eye = CreateGameObject("MainCamera", components, 2);
    m_Objects.push_back(eye.GetInstanceID());
    eye.SetTag(5);
    Place(&eye, 4.0f, 4.0f, -10.0f);
    Camera* camera = eye.QueryComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.1f, 0.16f, 0.12f, 1.0f));
    auto* fitter = S::Typed::AddComponent<CameraFitter>(static_cast<S::GameObject*>(ManagedWrapperForObject(&eye)));
    fitter->fitTarget = static_cast<S::GameObject*>(ManagedWrapperForObject(&boardPicture->GetGameObject()));
    fitter->Start();
}

void TableView::GiveMaterials()
{
    // Sprites made while the match runs come without a material: they take the default one.
    dynamic_array<Object*> renderers(kMemTempAlloc);
    Object::CollectObjectsOfType(SpriteRenderer::GetTypeStatic(), renderers);
    for (Object* o : renderers)
    {
        auto* r = static_cast<SpriteRenderer*>(o);
        if (r->GetMaterialCount() == 0)
            r->SetMaterialCount(1);
        if (r->GetMaterialInstanceID(0) == 0)
            r->SetMaterial(m_SpriteMaterial->GetInstanceID(), 0);
    }
    // Texts take their font's material into an empty slot of their renderer.
    dynamic_array<Object*> texts(kMemTempAlloc);
    Object::CollectObjectsOfType(TextRenderingPrivate::TextMesh::GetTypeStatic(), texts);
    for (Object* o : texts)
    {
        auto* text = static_cast<TextRenderingPrivate::TextMesh*>(o);
        MeshRenderer* r = text->GetGameObject().QueryComponent<MeshRenderer>();
        if (r != nullptr && r->GetMaterialCount() == 0)
        {
            r->SetMaterialCount(1);
            text->SetupMeshRenderer();
        }
    }
}

bool TableView::Draw(const std::string& path)
{
    GiveMaterials();
    m_Device->BeginFrame();
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    RenderTexture::SetActive(nullptr);
    UpdateRendererSceneFrame();
    if (!path.empty())
        return HeadlessTool::PresentTo(*m_Device, path);
    m_Device->PresentFrame();
    m_Device->EndFrame();
    return true;
}

void TableView::Stop()
{
    for (size_t i = m_Objects.size(); i-- > 0;)
        if (Object* o = Object::IDToPointer(m_Objects[i]))
        {
            if (o == ManagerInstanceAt(kRenderSettings))
                SetManagerInstance(kRenderSettings, nullptr);
            DestroyObjectHighLevel(o);
        }
    m_Objects.clear();
    m_SpriteMaterial = nullptr;
    if (!m_Folder.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
        m_Folder.clear();
    }
}
}
