/* Dieser Kopf ist kein JSON, nur ein Kommentar */
void main()
{
    gl_FragColor = vec4 (isf_FragNormCoord, 0.5, 1.0);
}
