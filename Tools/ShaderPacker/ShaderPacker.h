#pragma once
// The shader packer: a short description (properties, subshaders, passes with
// tags, render state and keyword variants) plus one GLSL ES source with
// "#ifdef VERTEX" and "#ifdef FRAGMENT" blocks become a Shader object in its
// stored form, with an OpenGL ES program slice. Every variant is checked and
// reflected with glslang before it is packed.
//
// Description (the data text form; indented records belong to the shader):
//   shader "Name" source=File.glsl [fallback="Other"]
//     property _Color type=color value=1,1,1,1        (color, vector, float, range, texture)
//     property _MainTex type=texture default=white
//     subshader [lod=100] [tags="Queue=Transparent RenderType=Opaque"]
//     pass [name=MAIN] [tags="LightMode=ForwardBase"] [keywords="|FOG_LINEAR"]
//          [blend="SrcAlpha OneMinusSrcAlpha"] [cull=Back] [ztest=LEqual] [zwrite=On]
//          [stencil="ref readMask writeMask comp pass fail zfail"] [source=Other.glsl] [instancing=procedural]
// A pass belongs to the subshader above it and may take its own source file; "keywords" lists the variants,
// separated by "|", each a space-separated keyword set (empty: no keywords). With instancing=procedural each
// variant is packed once more with PROCEDURAL_INSTANCING_ON, as GLSL ES 3.10 (its vertex stage may read
// storage buffers), and the pass is marked as having procedural-instancing variants.
// A source line `#include "File.glsl"` takes in that file, also a plain name beside the description.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ComputeShader;
class Shader;

// Fills the shader (a new object) from the description file; the GLSL source is
// found beside it. False with a message naming the file and line on any error.
// What glslang made of a vertex/fragment pair, kept once a process: a build (and a
// test program building data again and again) meets the same stages many times.
template <typename Result>
class StagePairMemo
{
public:
    template <typename Make>
    bool Get(const std::string& vertexText, const std::string& fragmentText, Result& result, Make make)
    {
        std::string key = vertexText;
        key.push_back('\0');
        key += fragmentText;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            auto it = m_Made.find(key);
            if (it != m_Made.end())
            {
                result = it->second;
                return true;
            }
        }
        if (!make(result))
            return false;
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Made.emplace(std::move(key), result);
        return true;
    }

private:
    std::mutex m_Lock;
    std::map<std::string, Result> m_Made;
};

bool PackShaderFile(const char* descriptionPath, Shader& shader, std::string& error);
bool PackShaderText(const std::string& description, const std::string& sourceDirectory, Shader& shader,
    std::string& error);

// Checks one stage text with glslang; false with its messages.
bool CheckGLSLWithGlslang(const std::string& vertexText, const std::string& fragmentText, std::string& reflection,
    std::string& error);

// Runs glslang over the stages given as (file extension, text); false with its messages.
bool CheckStagesWithGlslang(const std::vector<std::pair<std::string, std::string>>& stages, std::string& reflection,
    std::string& error);

// A compute shader: GLSL ES 3.10 source (without its #version line) naming its
// kernels with "#pragma kernel Name" lines; each kernel is the source compiled
// with KERNEL_<Name> defined (the source selects its main() by it), checked with
// glslang, in one OpenGL ES variant. The shader takes the file's plain name.
enum { kComputePackedGLESLevel = 3 }; // OpenGL ES 3.1, the first with compute
bool PackComputeShaderText(const std::string& source, const std::string& name, ComputeShader& shader, std::string& error);
bool PackComputeShaderFile(const char* path, ComputeShader& shader, std::string& error);
