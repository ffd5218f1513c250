#pragma once
// Colour helpers: black-body colour of a temperature and HTML-style colour text.
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Color.h"

// Colour of a black body at the given temperature in kelvin (clamped to
// 1000..40000), alpha 1.
ColorRGBAf CorrelatedColorTemperatureToRGB(float kelvin);

// Parses a named colour (case-insensitive) or "#RGB", "#RGBA", "#RRGGBB",
// "#RRGGBBAA". The output is white when parsing fails.
bool ParseHtmlColor(const core::string& text, ColorRGBA32& out);
