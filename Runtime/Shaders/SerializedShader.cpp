/*
 * Converts between the two forms of names in a parsed shader: texts in the records and keyword
 * sets, and indices into one table per pass. ResolveNameIndices turns indices into texts and
 * keyword bits after a read, and BuildNameIndices does the reverse before a write. Both walk the
 * programs of the slots set in the pass's mask and share ForEachNamedRecord, so they cover the
 * same records. TagMapToTexts does a similar job for tags, giving them a stable order by text.
 */
#include "Runtime/Shaders/SerializedShader.h"

#include <vector>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"

namespace
{
// Visits every named parameter record of a sub-program in name-table order.
template<class Visit>
void ForEachNamedRecord(SerializedSubProgram& sub, Visit visit)
{
    // BuildNameIndices numbers names in the order they are first visited, so moving one of these
    // loops changes the indices that get written.
    for (auto& p : sub.m_VectorParams)
        visit(p.name, p.m_NameIndex);
    for (auto& p : sub.m_MatrixParams)
        visit(p.name, p.m_NameIndex);
    for (auto& p : sub.m_TextureParams)
        visit(p.name, p.m_NameIndex);
    for (auto& p : sub.m_UAVParams)
        visit(p.name, p.m_NameIndex);
    for (auto& cb : sub.m_ConstantBuffers)
        visit(cb.name, cb.m_NameIndex);
    // This second walk over the buffers is deliberate: all buffer names are visited before the
    // contents of the first buffer.
    for (auto& cb : sub.m_ConstantBuffers)
    {
        for (auto& p : cb.m_VectorParams)
            visit(p.name, p.m_NameIndex);
        for (auto& p : cb.m_MatrixParams)
            visit(p.name, p.m_NameIndex);
        for (auto& s : cb.m_StructParams)
            visit(s.name, s.m_NameIndex);
        for (auto& s : cb.m_StructParams)
        {
            for (auto& p : s.m_VectorMembers)
                visit(p.name, p.m_NameIndex);
            for (auto& p : s.m_MatrixMembers)
                visit(p.name, p.m_NameIndex);
        }
    }
    for (auto& p : sub.m_ConstantBufferBindings)
        visit(p.name, p.m_NameIndex);
    for (auto& p : sub.m_BufferParams)
        visit(p.name, p.m_NameIndex);
}
}

bool SerializedPass::ResolveNameIndices(ShaderKeywordSpace& space)
{
    // The table is inverted to look up by index. The pointers refer to keys of m_NameIndices,
    // which must not change while this map is in use.
    std::map<int32_t, const std::string*> byIndex;
    for (const auto& entry : m_NameIndices)
        byIndex[entry.second] = &entry.first;
    auto nameOf = [&](int32_t index) -> const std::string* {
        auto found = byIndex.find(index);
        return found == byIndex.end() ? nullptr : found->second;
    };

    bool ok = true;
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        if (!HasSlot(slot))
            continue;
        for (SerializedSubProgram& sub : m_Programs[slot].m_SubPrograms)
        {
            ForEachNamedRecord(sub, [&](core::string& name, int32_t& index) {
                // An index of -1, or one the table lacks, leaves the record's name as it was and
                // does not affect the result; only keyword indices can make it false.
                if (const std::string* text = index != -1 ? nameOf(index) : nullptr)
                    name = text->c_str();
            });
            // Starting from an empty set keeps a repeated call from adding to the keywords of the
            // one before.
            sub.m_KeywordSet.Reset();
            // Pass 0 handles the global keywords and pass 1 the local ones, each registered in its
            // own keyword map.
            for (int pass = 0; pass < 2; ++pass)
            {
                const bool local = pass == 1;
                for (uint16_t index : local ? sub.m_LocalKeywordIndices : sub.m_GlobalKeywordIndices)
                {
                    const std::string* text = nameOf(index);
                    if (text == nullptr)
                    {
                        // An index outside the table would enable an arbitrary keyword.
                        ErrorString(FormatText("Shader pass '%s' names keyword %u that its name table does not hold.",
                            m_Name.c_str(), unsigned(index)));
                        ok = false;
                        continue;
                    }
                    int bit = local ? space.local.GetOrCreate(text->c_str()) : space.global->GetOrCreate(text->c_str());
                    // A keyword that gets no bit is left out of the set without an error.
                    if (bit != -1)
                        sub.m_KeywordSet.Enable(bit);
                }
            }
        }
    }
    return ok;
}

void SerializedPass::BuildNameIndices(ShaderKeywordSpace& space)
{
    m_NameIndices.clear();
    auto indexOf = [&](const char* text) -> int32_t {
        // The size is taken before the insertion, so the first text gets 0, and emplace returns
        // the existing entry for a repeated one. The texts A, B, A give 0, 1, 0 and a table of two
        // entries.
        auto inserted = m_NameIndices.emplace(text, int32_t(m_NameIndices.size()));
        return inserted.first->second;
    };
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        if (!HasSlot(slot))
            continue;
        for (SerializedSubProgram& sub : m_Programs[slot].m_SubPrograms)
        {
            ForEachNamedRecord(sub, [&](core::string& name, int32_t& index) { index = indexOf(name.c_str()); });
            std::vector<std::string> globalNames, localNames;
            GetGlobalAndLocalKeywordNames(space, sub.m_KeywordSet, globalNames, localNames);
            sub.m_GlobalKeywordIndices.clear();
            sub.m_LocalKeywordIndices.clear();
            // Local names are numbered before global ones, which is part of the table's numbering
            // too.
            for (const std::string& name : localNames)
                sub.m_LocalKeywordIndices.push_back(uint16_t(indexOf(name.c_str())));
            for (const std::string& name : globalNames)
                sub.m_GlobalKeywordIndices.push_back(uint16_t(indexOf(name.c_str())));
        }
    }
}

void TagMapToTexts(const ShaderTagMap& tags, SerializedMap<core::string, core::string>& texts)
{
    // The tag map is keyed by id, so the entries pass through a map keyed by text to come out in
    // the ascending order SerializedMap requires.
    std::map<std::string, std::string> ordered;
    for (const auto& tag : tags)
        ordered[ShaderTags::GetTagName(tag.first)] = ShaderTags::GetTagName(tag.second);
    texts.entries.clear();
    for (const auto& entry : ordered)
        texts.entries.push_back({core::string(entry.first.c_str()), core::string(entry.second.c_str())});
}

bool SerializedShader::ResolveNameIndices(ShaderKeywordSpace& space)
{
    bool ok = true;
    // Passes after a failing one are still resolved, because &= does not short-circuit, so one
    // call reports the errors of all passes.
    for (SerializedSubShader& subShader : m_SubShaders)
        for (SerializedPass& pass : subShader.m_Passes)
            ok &= pass.ResolveNameIndices(space);
    return ok;
}

void SerializedShader::BuildNameIndices(ShaderKeywordSpace& space)
{
    for (SerializedSubShader& subShader : m_SubShaders)
        for (SerializedPass& pass : subShader.m_Passes)
            pass.BuildNameIndices(space);
}
