#include "Modules/Physics2D/Public/ColliderTilingExtension.h"

void ColliderTilingExtension::SetSpriteTilingProperty(const SpriteTilingProperty& property)
{
    if (property == m_SpriteTilingProperty)
        return;
    m_SpriteTilingProperty = property;
    if (m_AutoTiling)
        OnTilingChanged();
}
