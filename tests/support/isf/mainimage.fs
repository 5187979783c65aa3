// Ein Shader im Stil von mainImage, ohne ISF-Kopf
void mainImage (out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / RENDERSIZE;
    fragColor.rg += uv;
    fragColor.b += 0.5 + 0.5 * sin (TIME);
    fragColor.a = 1.0;
}

void main()
{
    mainImage (gl_FragColor, gl_FragCoord.xy);
}
