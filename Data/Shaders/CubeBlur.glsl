// Averages a square of directions (up to _Radius texels) around each texel of level _Level.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp float _Level;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_TEXCOORD0;
out highp vec3 vs_DIRECTION;
void main()
{
    vs_DIRECTION = in_TEXCOORD0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision highp float;
in highp vec3 vs_DIRECTION;
layout(location = 0) out highp vec4 SV_Target0;
uniform highp samplerCube _MainTex;
uniform highp float _Texel;
uniform highp float _Scale;
uniform highp float _Radius;
void main()
{
    // Two axes across the face the direction points into.
    highp vec3 n = normalize(vs_DIRECTION);
    highp vec3 a = abs(n);
    highp vec3 u = a.x > a.y && a.x > a.z ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    highp vec3 t = normalize(cross(n, u));
    highp vec3 b = cross(n, t);
    highp vec4 sum = vec4(0.0);
    highp float weight = 0.0;
    for (int y = -3; y <= 3; ++y)
    {
        for (int x = -3; x <= 3; ++x)
        {
            if (abs(float(x)) > _Radius || abs(float(y)) > _Radius)
                continue;
            highp vec3 d = n + (float(x) * t + float(y) * b) * _Texel * _Scale;
            sum += textureLod(_MainTex, d, _Level);
            weight += 1.0;
        }
    }
    SV_Target0 = sum / max(weight, 1.0);
}
#endif
