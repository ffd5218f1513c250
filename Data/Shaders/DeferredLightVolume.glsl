// The vertex stage of the deferred passes drawn over a light's or a probe's
// volume: the shape in world space, or a quad over the screen when the volume
// holds both clipping planes. A quad comes at the near plane of its projection
// (z 0 of the 0..1 one): moved a little inside it, every surface behind it
// passes the depth test, whichever way round the device's depth range runs.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp float _LightAsQuad;

#ifdef VERTEX
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
    if (_LightAsQuad > 0.5)
        gl_Position.z *= 0.999;
}
#endif
