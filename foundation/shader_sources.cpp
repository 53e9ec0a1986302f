// GLSL 1.10 sources of the five programs. Mesa refuses implicit int-to-float
// conversions in this version, so every constant is written as a float.
#include "foundation/shader.h"

// A zero vector (a skinned or degenerate normal) stays zero instead of NaN.
#define SAFE_COMMON                                                                  \
    "vec3 safe_normalize(vec3 v)\n"                                                  \
    "{\n"                                                                            \
    "    float l = length(v);\n"                                                     \
    "    return l > 0.0 ? v / l : vec3(0.0);\n"                                      \
    "}\n"

// Shared by the lit programs: one directional light (light 0), material
// ambient and diffuse, specular from the reflection of the view ray, and
// exponential fog.
#define LIT_COMMON                                                                   \
    "vec4 shade(vec3 n, vec3 epos, vec4 base, vec3 spec, float shininess)\n"         \
    "{\n"                                                                            \
    "    vec3 l = safe_normalize(gl_LightSource[0].position.xyz);\n"                 \
    "    float ndl = dot(n, l);\n"                                                   \
    "    float rdl = max(dot(reflect(safe_normalize(epos), n), l), 0.0);\n"          \
    "    if (ndl < 0.0) {\n"                                                         \
    "        ndl = 0.0;\n"                                                           \
    "        rdl = 0.0;\n"                                                           \
    "    }\n"                                                                        \
    "    vec4 ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"      \
    "                 + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"         \
    "    ambient.a = min(ambient.a, 1.0);\n"                                         \
    "    vec4 diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"     \
    "    vec4 c = ambient;\n"                                                        \
    "    c.rgb += diffuse.rgb * ndl;\n"                                              \
    "    c *= base;\n"                                                               \
    "    c.rgb += spec * gl_LightSource[0].specular.rgb * pow(rdl, shininess);\n"    \
    "    float z = gl_FragCoord.z / gl_FragCoord.w;\n"                               \
    "    float fog = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n" \
    "    c.rgb = mix(gl_Fog.color.rgb, c.rgb, fog);\n"                               \
    "    return c;\n"                                                                \
    "}\n"

// The normal from a normal map in the frame of the interpolated tangent; a
// tangent that vanishes against the normal keeps the plain normal.
#define BUMP_COMMON                                                                  \
    "vec3 bump(vec3 n, vec3 t, vec2 uv)\n"                                           \
    "{\n"                                                                            \
    "    t = t - n * dot(n, t);\n"                                                   \
    "    float tl = length(t);\n"                                                    \
    "    if (tl <= 0.0)\n"                                                           \
    "        return n;\n"                                                            \
    "    t /= tl;\n"                                                                 \
    "    vec3 b = cross(n, t);\n"                                                    \
    "    vec3 m = texture2D(nmap, uv).xyz * 2.0 - 1.0;\n"                            \
    "    return safe_normalize(mat3(t, b, n) * m);\n"                                \
    "}\n"

// Angular environment coordinates: straight up is the centre of the map and
// straight down its rim; a reflection with no sideways part (or none at all)
// takes the centre.
#define ENV_COMMON                                                                   \
    "vec2 env_coords(vec3 r)\n"                                                      \
    "{\n"                                                                            \
    "    float rl = length(r);\n"                                                    \
    "    if (rl <= 0.0)\n"                                                           \
    "        return vec2(0.5);\n"                                                    \
    "    r /= rl;\n"                                                                 \
    "    float hl = length(r.xz);\n"                                                 \
    "    if (hl <= 0.0)\n"                                                           \
    "        return vec2(0.5);\n"                                                    \
    "    float a = acos(clamp(r.y, -1.0, 1.0)) * 0.15915494309189535;\n"             \
    "    return vec2(0.5) + r.xz / hl * a;\n"                                        \
    "}\n"

// Passes the normal and position on in eye space, where GL also keeps light positions. ftransform
// gives exactly the fixed-function position, so depths agree when the same geometry is drawn both
// ways. Taking xyz without dividing by w relies on a modelview matrix that leaves w at 1.
static const char lit_vertex[] =
    "#version 110\n"
    "varying vec3 normal;\n"
    "varying vec3 epos;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = ftransform();\n"
    "    normal = gl_NormalMatrix * gl_Normal;\n"
    "    epos = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// SAFE_COMMON must come before LIT_COMMON, because GLSL needs a function declared before it is
// called. The normal is normalized again here, since interpolation between vertices shortens it.
// In shade the specular term is added after the multiplication by the base texture, so highlights
// are not tinted by it. The fog constant is -1 / ln 2, which turns exp2 into exp(-density * z): a
// product of 1 keeps about 37% of the surface colour, and density 0 keeps all of it.
static const char lit_fragment[] =
    "#version 110\n"
    "uniform sampler2D tex;\n"
    "varying vec3 normal;\n"
    "varying vec3 epos;\n" SAFE_COMMON LIT_COMMON
    "void main()\n"
    "{\n"
    "    vec3 n = safe_normalize(normal);\n"
    "    vec4 base = texture2D(tex, gl_TexCoord[0].st);\n"
    "    gl_FragColor = shade(n, epos, base, gl_FrontMaterial.specular.rgb,\n"
    "                         gl_FrontMaterial.shininess);\n"
    "}\n";

// Adds an eye-space tangent, read from texture coordinate set 1, to what the plain lit shader
// passes on. It need not be unit length or exactly perpendicular to the normal, because bump
// corrects both for each fragment. A zero tangent makes bump return the plain normal. The
// norm_spec_lit program uses this vertex shader too, so its varyings must suit both fragment
// shaders.
static const char norm_lit_vertex[] =
    "#version 110\n"
    "varying vec3 normal;\n"
    "varying vec3 tangent;\n"
    "varying vec3 epos;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = ftransform();\n"
    "    normal = gl_NormalMatrix * gl_Normal;\n"
    "    tangent = gl_NormalMatrix * gl_MultiTexCoord1.xyz;\n"
    "    epos = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// The nmap uniform has to be declared ahead of BUMP_COMMON, whose bump function samples it by
// name, and SAFE_COMMON has to precede both other blocks. A normal map texel of (0.5, 0.5, 1.0)
// decodes to (0, 0, 1) and so leaves the surface normal unchanged. The same coordinates address
// the base texture and the normal map.
static const char norm_lit_fragment[] =
    "#version 110\n"
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "varying vec3 normal;\n"
    "varying vec3 tangent;\n"
    "varying vec3 epos;\n" SAFE_COMMON LIT_COMMON BUMP_COMMON
    "void main()\n"
    "{\n"
    "    vec2 uv = gl_TexCoord[0].st;\n"
    "    vec3 n = bump(safe_normalize(normal), tangent, uv);\n"
    "    gl_FragColor = shade(n, epos, texture2D(tex, uv), gl_FrontMaterial.specular.rgb,\n"
    "                         gl_FrontMaterial.shininess);\n"
    "}\n";

static const char norm_spec_lit_fragment[] =
    "#version 110\n"
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 normal;\n"
    "varying vec3 tangent;\n"
    "varying vec3 epos;\n" SAFE_COMMON LIT_COMMON BUMP_COMMON
    "void main()\n"
    "{\n"
    "    vec2 uv = gl_TexCoord[0].st;\n"
    "    vec3 n = bump(safe_normalize(normal), tangent, uv);\n"
    "    vec4 s = texture2D(smap, uv);\n"
    "    float e = s.a * 128.0 + 0.125;\n"
    "    if (e >= 127.875)\n"
    "        e = gl_FrontMaterial.shininess;\n"
    "    gl_FragColor = shade(n, epos, texture2D(tex, uv), s.rgb, e);\n"
    "}\n";

// Sends no texture coordinates, since the fragment shader derives them from the reflection. The
// vertex colour is passed on because it scales the final result. Here the position is divided by
// w, so it stays correct when the modelview matrix gives a w other than 1.
static const char env_vertex[] =
    "#version 110\n"
    "varying vec3 normal;\n"
    "varying vec3 epos;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = ftransform();\n"
    "    normal = gl_NormalMatrix * gl_Normal;\n"
    "    vec4 p = gl_ModelViewMatrix * gl_Vertex;\n"
    "    epos = p.xyz / p.w;\n"
    "    gl_FrontColor = gl_Color;\n"
    "}\n";

// Reflects the view ray in eye space and then turns it by envmat into the space of the map. The
// position is not normalized first, because env_coords divides by the length of the result. A
// sideways r of (1, 0, 0) has an angle of a quarter turn, so a is 0.25 and the coordinates are
// (0.75, 0.5). Until shader_set_envmat has run, envmat is all zeros as GL initialises it, and
// every fragment reads the centre of the map.
static const char env_fragment[] =
    "#version 110\n"
    "uniform sampler2D tex;\n"
    "uniform mat3 envmat;\n"
    "varying vec3 normal;\n"
    "varying vec3 epos;\n" SAFE_COMMON ENV_COMMON
    "void main()\n"
    "{\n"
    "    vec3 n = safe_normalize(normal);\n"
    "    vec3 r = envmat * reflect(epos, n);\n"
    "    gl_FragColor = texture2D(tex, env_coords(r)) * gl_Color;\n"
    "}\n";

// Combines the tangent of the normal-mapped shaders with the vertex colour of the environment one.
// Texture coordinate set 0 serves only the normal map here; the texture on unit 0 is addressed by
// the reflection.
static const char norm_env_vertex[] =
    "#version 110\n"
    "varying vec3 normal;\n"
    "varying vec3 tangent;\n"
    "varying vec3 epos;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = ftransform();\n"
    "    normal = gl_NormalMatrix * gl_Normal;\n"
    "    tangent = gl_NormalMatrix * gl_MultiTexCoord1.xyz;\n"
    "    epos = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_FrontColor = gl_Color;\n"
    "}\n";

// Does the same lookup as the plain environment shader, but with the normal bent by the normal
// map, so the reflection varies within a face. LIT_COMMON is left out: no light or fog is applied,
// and brightness comes from the texture and the vertex colour alone. SAFE_COMMON must stay ahead
// of BUMP_COMMON, which calls safe_normalize.
static const char norm_env_fragment[] =
    "#version 110\n"
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform mat3 envmat;\n"
    "varying vec3 normal;\n"
    "varying vec3 tangent;\n"
    "varying vec3 epos;\n"
    SAFE_COMMON BUMP_COMMON ENV_COMMON
    "void main()\n"
    "{\n"
    "    vec3 n = bump(safe_normalize(normal), tangent, gl_TexCoord[0].st);\n"
    "    vec3 r = envmat * reflect(epos, n);\n"
    "    gl_FragColor = texture2D(tex, env_coords(r)) * gl_Color;\n"
    "}\n";

// The order is tied to the slot enum: entry 0 is built into slot 1, entry 4 into slot 5. Moving a
// row without changing the enum would make drawing code select the wrong program. The name is used
// only to label log output.
shader_source shader_sources[SHADER_SLOT_COUNT - 1] = {
    {"lit", lit_vertex, lit_fragment},
    {"env", env_vertex, env_fragment},
    {"norm_lit", norm_lit_vertex, norm_lit_fragment},
    {"norm_env", norm_env_vertex, norm_env_fragment},
    {"norm_spec_lit", norm_lit_vertex, norm_spec_lit_fragment},
};
