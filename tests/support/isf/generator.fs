/*{
    "DESCRIPTION": "Farbige Ringe, die mit der Zeit nach außen wandern",
    "CREDIT": "Kavro Pro Tests",
    "ISFVSN": "2",
    "CATEGORIES": ["Generator", "Test"],
    "INPUTS": [
        { "NAME": "speed", "LABEL": "Tempo", "TYPE": "float", "DEFAULT": 1.5, "MIN": 0.0, "MAX": 4.0 },
        { "NAME": "rings", "TYPE": "float", "DEFAULT": 8.0 },
        { "NAME": "tint", "TYPE": "Color", "DEFAULT": [0.2, 0.4] },
        { "NAME": "center", "TYPE": "point2d", "DEFAULT": [0.25, 0.75] },
        { "NAME": "invert", "TYPE": "bool", "DEFAULT": true },
        { "NAME": "flash", "TYPE": "event" },
        { "NAME": "caption", "TYPE": "text", "DEFAULT": "hallo" },
        "kein Objekt"
    ]
}*/

float noise1 (float x)
{
    return fract (sin (x * 12.9898) * 43758.5453);
}

float mynoise1 (float x) { return noise1 (x) * 0.5; }

void main()
{
    vec2 uv = isf_FragNormCoord - center;
    float noise1x = mynoise1 (uv.x);
    float d = length (uv) * rings - TIME * speed;
    float v = 0.5 + 0.5 * sin (d * 6.2831853) + 0.05 * noise1 (d);
    if (invert)
        v = 1.0 - v;
    if (flash)
        v = 1.0;
    float still = noise1x * 0.0 + float (FRAMEINDEX) * 0.0 + TIMEDELTA * 0.0;
    gl_FragColor = vec4 (tint.rgb * v + still, tint.a);
}
