#pragma once
// The match table drawn on the OpenGL ES device: headless on Mesa (surfaceless
// EGL) or in an SDL2 window. It brings the built-in resources (the sprite and
// text shaders and the default font), registers the drawn pictures as sprites
// under the paths the match screen loads, dresses the demo scene's fixed
// objects with them, lays the counters out beside the hands and fits the main
// camera to the board.
#include <string>
#include <vector>

class GfxDevice;
class Material;
class ResourceManager;
class SedgeView;

namespace MatchDemo
{
class MatchScene;

class TableView
{
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 800;

    TableView() = default;
    ~TableView();
    TableView(const TableView&) = delete;
    TableView& operator=(const TableView&) = delete;

    // The device (in `window` when given, else headless) and the built-in
    // resources packed from `shaders`. False after a line on stderr.
    bool Start(const std::string& shaders, SedgeView* window);
    // Every drawn picture as a sprite in `resources` (cell tokens once per label).
    void AddPictures(ResourceManager& resources);
    // The pictures, places and camera of the opened scene.
    void Dress(MatchScene& scene);
    // Draws the frame; presented into the PNG at `path` when given, else to the window.
    bool Draw(const std::string& path = std::string());
    void Stop();

    GfxDevice* Device() const { return m_Device; }

private:
    void GiveMaterials();
    GfxDevice* m_Device = nullptr;
    std::string m_Folder;
    std::vector<int> m_Objects;
    Material* m_SpriteMaterial = nullptr;
};
}
