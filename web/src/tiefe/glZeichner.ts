// The WebGL path of the depth-masked preview: the frame is read once into a halving level with a
// box filter (colour-corrected, weighted by how blurred each place should be), halved further,
// blurred with a separable Gaussian into a strong and a medium level, and composited with the
// sharp frame by the focus map. WebGL 2 when there, else WebGL 1; GLSL ES 1.00 runs on both.
import { Farbtafel, N as TAFEL_N } from "./farbtafel";
import { boxProben, GAUSS_OFFSETS, GEWICHT_DA, glPlan, MITTEL_ANTEIL, stufenGroessen, type GlPlan, type Layout, type Radien } from "./vorschaumathe";

export type Ausschnitt = readonly [number, number, number, number];

export interface Bildquelle {
  bild: TexImageSource;
  breite: number;
  hoehe: number;
  istVideo: boolean;
}

const LERN_MS = 1000;
const LERN_KANTE = 384;

const ECKEN = `
attribute vec2 aPos;
uniform float uKippen;
varying vec2 vUv;
void main() {
  vUv = aPos * 0.5 + 0.5;
  if (uKippen > 0.5) vUv.y = 1.0 - vUv.y;
  gl_Position = vec4(aPos, 0.0, 1.0);
}`;

const GEMEINSAM = `
precision highp float;
varying vec2 vUv;
uniform sampler2D uQuelle;
uniform vec4 uAus;
uniform vec2 uTexel;
uniform vec2 uFuss;
uniform float uN;
uniform sampler2D uFarbe;
uniform float uFarbeAn;
vec4 box(vec2 uv) {
  vec2 p = uAus.xy + uv * uAus.zw;
  if (uN < 1.5) return texture2D(uQuelle, p);
  vec4 s = vec4(0.0);
  for (int i = 0; i < 4; i++) {
    if (float(i) >= uN) break;
    for (int j = 0; j < 4; j++) {
      if (float(j) >= uN) break;
      vec2 o = (vec2(float(i), float(j)) + 0.5) / uN - 0.5;
      s += texture2D(uQuelle, p + o * uFuss * uTexel);
    }
  }
  return s / (uN * uN);
}
vec3 korrigieren(vec3 c) {
  if (uFarbeAn < 0.5) return c;
  c = clamp(c, 0.0, 1.0);
  float bz = c.b * 24.0;
  float s0 = min(floor(bz), 23.0);
  vec2 rg = c.rg * 24.0 + 0.5;
  vec3 o0 = texture2D(uFarbe, vec2((rg.x + 25.0 * s0) / 625.0, rg.y / 25.0)).rgb;
  vec3 o1 = texture2D(uFarbe, vec2((rg.x + 25.0 * (s0 + 1.0)) / 625.0, rg.y / 25.0)).rgb;
  return clamp(c + mix(o0, o1, bz - s0) - 128.0 / 255.0, 0.0, 1.0);
}`;

// uGewichtAn: 0 plain colour, 1 colour × weight with the weight in alpha, 2 the level as it is
const VERKLEINERN = `${GEMEINSAM}
uniform sampler2D uMaske;
uniform vec4 uMaskeAus;
uniform float uGewichtAn;
uniform float uRadius;
void main() {
  vec4 b = box(vUv);
  if (uGewichtAn > 1.5) { gl_FragColor = b; return; }
  vec3 c = korrigieren(b.rgb);
  if (uGewichtAn > 0.5) {
    float m = texture2D(uMaske, uMaskeAus.xy + vUv * uMaskeAus.zw).r;
    float w = clamp((1.0 - m) * 2.0 * uRadius / 3.0, 0.0, 1.0);
    gl_FragColor = vec4(c * w, w);
  } else {
    gl_FragColor = vec4(c, 1.0);
  }
}`;

const GAUSS = `
precision highp float;
varying vec2 vUv;
uniform sampler2D uQuelle;
uniform vec2 uRichtung;
uniform float uGewicht[${GAUSS_OFFSETS + 1}];
uniform float uReichweite;
void main() {
  vec4 s = texture2D(uQuelle, vUv) * uGewicht[0];
  for (int i = 1; i <= ${GAUSS_OFFSETS}; i++) {
    if (float(i) > uReichweite) break;
    vec2 o = uRichtung * float(i);
    s += (texture2D(uQuelle, vUv + o) + texture2D(uQuelle, vUv - o)) * uGewicht[i];
  }
  gl_FragColor = s;
}`;

// GLSL wants float literals: the shared constants written with a decimal point
const glZahl = (v: number) => (Number.isInteger(v) ? v.toFixed(1) : String(v));
const MA = glZahl(MITTEL_ANTEIL);
const GD = glZahl(GEWICHT_DA);

const ZUSAMMEN = `${GEMEINSAM}
uniform sampler2D uStark;
uniform sampler2D uMittel;
uniform sampler2D uMaske;
uniform vec4 uMaskeAus;
uniform float uBlende;
void main() {
  vec3 scharf = korrigieren(box(vUv).rgb);
  if (uBlende < 0.5) { gl_FragColor = vec4(scharf, 1.0); return; }
  vec4 st = texture2D(uStark, vUv);
  vec4 mi = texture2D(uMittel, vUv);
  vec3 stark = st.a > ${GD} ? st.rgb / st.a : scharf;
  vec3 mittel = mi.a > ${GD} ? mi.rgb / mi.a : scharf;
  float t = 1.0 - texture2D(uMaske, uMaskeAus.xy + vUv * uMaskeAus.zw).r;
  vec3 o = t < ${MA} ? mix(scharf, mittel, t / ${MA}) : mix(mittel, stark, (t - ${MA}) / (1.0 - ${MA}));
  gl_FragColor = vec4(o, 1.0);
}`;

type GL = WebGLRenderingContext | WebGL2RenderingContext;

interface Programm {
  p: WebGLProgram;
  u: Record<string, WebGLUniformLocation | null>;
}

interface Ziel {
  tex: WebGLTexture;
  fb: WebGLFramebuffer;
  b: number;
  h: number;
}

interface Bestand {
  verkleinern: Programm;
  gauss: Programm;
  zusammen: Programm;
  quad: WebGLBuffer;
  video: WebGLTexture;
  maske: WebGLTexture;
  farbe: WebGLTexture;
  stufe: Ziel[];
  starkTmp: Ziel | null;
  stark: Ziel | null;
  mittelTmp: Ziel | null;
  mittel: Ziel | null;
  lern: Ziel | null;
}

function pruefen<T>(x: T | null, was: string): T {
  if (!x) throw new Error(was);
  return x;
}

export class GlZeichner {
  readonly gl: GL;
  readonly canvas: HTMLCanvasElement;
  private bestand: Bestand | null = null;
  private verlorenFlag = false;
  private kaputtFlag = false;
  private halbFloat: { intern: number; typ: number } | null = null;
  private plaene: { stark: GlPlan | null; mittel: GlPlan | null } = { stark: null, mittel: null };
  private zielGroesse = "";
  private maskeGroesse: [number, number] = [0, 0];
  private maskeDa = false;
  tafel = new Farbtafel();
  farbeLernen = true;
  private lernen: { wartet: boolean; zeit: number; b: number; h: number } = { wartet: false, zeit: -Infinity, b: 0, h: 0 };
  private lernCanvas: HTMLCanvasElement | null = null;
  private tafelHochgeladen = -1;
  private aufbauZahl = 0;
  private readonly weg: () => void;

  private constructor(canvas: HTMLCanvasElement, gl: GL) {
    this.canvas = canvas;
    this.gl = gl;
    const verloren = (e: Event) => {
      e.preventDefault();
      this.verlorenFlag = true;
      this.bestand = null;
    };
    const zurueck = () => {
      this.verlorenFlag = false;
      this.bauen();
    };
    canvas.addEventListener("webglcontextlost", verloren);
    canvas.addEventListener("webglcontextrestored", zurueck);
    this.weg = () => {
      canvas.removeEventListener("webglcontextlost", verloren);
      canvas.removeEventListener("webglcontextrestored", zurueck);
    };
    this.bauen();
  }

  static erzeugen(canvas: HTMLCanvasElement): GlZeichner | null {
    const optionen: WebGLContextAttributes = {
      alpha: true, premultipliedAlpha: true, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: false,
    };
    let gl: GL | null = null;
    try {
      gl = (canvas.getContext("webgl2", optionen) as WebGL2RenderingContext | null) ??
        (canvas.getContext("webgl", optionen) as WebGLRenderingContext | null);
    } catch {
      gl = null;
    }
    if (!gl) return null;
    const z = new GlZeichner(canvas, gl);
    return z.kaputtFlag ? null : z;
  }

  get bereit(): boolean {
    return !!this.bestand && !this.verloren && !this.kaputtFlag;
  }

  get kaputt(): boolean {
    return this.kaputtFlag;
  }

  // the context counts as lost from the moment the browser marks it, before its event arrives
  get verloren(): boolean {
    return this.verlorenFlag || this.gl.isContextLost();
  }

  /** Grows with every completed build: textures of an earlier build (the focus map) are gone. */
  get aufbauten(): number {
    return this.aufbauZahl;
  }

  markierenKaputt(): void {
    this.kaputtFlag = true;
  }

  private programm(ecken: string, flaeche: string, namen: string[]): Programm {
    const gl = this.gl;
    const shader = (art: number, text: string) => {
      const s = pruefen(gl.createShader(art), "Shader");
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS) && !gl.isContextLost()) throw new Error(`Shader: ${gl.getShaderInfoLog(s)}`);
      return s;
    };
    const p = pruefen(gl.createProgram(), "Programm");
    gl.attachShader(p, shader(gl.VERTEX_SHADER, ecken));
    gl.attachShader(p, shader(gl.FRAGMENT_SHADER, flaeche));
    gl.bindAttribLocation(p, 0, "aPos");
    gl.linkProgram(p);
    if (!gl.getProgramParameter(p, gl.LINK_STATUS) && !gl.isContextLost()) throw new Error(`Programm: ${gl.getProgramInfoLog(p)}`);
    const u: Record<string, WebGLUniformLocation | null> = {};
    for (const n of ["uKippen", ...namen]) u[n] = gl.getUniformLocation(p, n);
    return { p, u };
  }

  private textur(): WebGLTexture {
    const gl = this.gl;
    const t = pruefen(gl.createTexture(), "Textur");
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    return t;
  }

  private bauen(): void {
    const gl = this.gl;
    this.bestand = null;
    try {
      const box = ["uQuelle", "uAus", "uTexel", "uFuss", "uN", "uFarbe", "uFarbeAn"];
      const verkleinern = this.programm(ECKEN, VERKLEINERN, [...box, "uMaske", "uMaskeAus", "uGewichtAn", "uRadius"]);
      const gauss = this.programm(ECKEN, GAUSS, ["uQuelle", "uRichtung", "uGewicht", "uReichweite"]);
      const zusammen = this.programm(ECKEN, ZUSAMMEN, [...box, "uStark", "uMittel", "uMaske", "uMaskeAus", "uBlende"]);
      const quad = pruefen(gl.createBuffer(), "Puffer");
      gl.bindBuffer(gl.ARRAY_BUFFER, quad);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
      gl.disable(gl.DEPTH_TEST);
      gl.disable(gl.BLEND);
      const farbe = this.textur();
      if ("RGBA16F" in gl) {
        const g2 = gl as WebGL2RenderingContext;
        if (g2.getExtension("EXT_color_buffer_float")) this.halbFloat = { intern: g2.RGBA16F, typ: g2.HALF_FLOAT };
      }
      this.bestand = {
        verkleinern, gauss, zusammen, quad, video: this.textur(), maske: this.textur(), farbe,
        stufe: [], starkTmp: null, stark: null, mittelTmp: null, mittel: null, lern: null,
      };
      this.zielGroesse = "";
      this.plaene = { stark: null, mittel: null };
      this.maskeGroesse = [0, 0];
      this.maskeDa = false;
      this.tafelHochgeladen = -1;
      this.aufbauZahl++;
    } catch (e) {
      console.warn("[vorschau] WebGL nicht nutzbar:", e);
      this.bestand = null;
      if (!gl.isContextLost()) this.kaputtFlag = true;
    }
  }

  private ziel(alt: Ziel | null, b: number, h: number, genau: boolean): Ziel {
    const gl = this.gl;
    if (alt && alt.b === b && alt.h === h) return alt;
    if (alt) this.zielWeg(alt);
    const tex = this.textur();
    if (genau && this.halbFloat) {
      const g2 = gl as WebGL2RenderingContext;
      g2.texImage2D(g2.TEXTURE_2D, 0, this.halbFloat.intern, b, h, 0, g2.RGBA, this.halbFloat.typ, null);
    } else {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, b, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    }
    const fb = pruefen(gl.createFramebuffer(), "Framebuffer");
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE && !gl.isContextLost()) throw new Error("Framebuffer");
    return { tex, fb, b, h };
  }

  private zielWeg(z: Ziel | null): void {
    if (!z) return;
    this.gl.deleteTexture(z.tex);
    this.gl.deleteFramebuffer(z.fb);
  }

  /** The focus map (single channel); the same size is updated in place. */
  maskeLaden(bytes: Uint8Array, b: number, h: number): void {
    const gl = this.gl;
    const best = this.bestand;
    if (!best) return;
    gl.bindTexture(gl.TEXTURE_2D, best.maske);
    if (this.maskeDa && this.maskeGroesse[0] === b && this.maskeGroesse[1] === h) {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, b, h, gl.LUMINANCE, gl.UNSIGNED_BYTE, bytes);
    } else {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, b, h, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, bytes);
      this.maskeGroesse = [b, h];
      this.maskeDa = true;
    }
  }

  private zeichnenIn(ziel: Ziel | null, x: number, y: number, b: number, h: number): void {
    const gl = this.gl;
    gl.bindFramebuffer(gl.FRAMEBUFFER, ziel ? ziel.fb : null);
    gl.viewport(x, y, b, h);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.bestand!.quad);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
  }

  private binden(einheit: number, tex: WebGLTexture, ort: WebGLUniformLocation | null): void {
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0 + einheit);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.uniform1i(ort, einheit);
  }

  private boxSetzen(p: Programm, tex: WebGLTexture, aus: Ausschnitt, qb: number, qh: number, zb: number, zh: number, farbe: boolean): void {
    const gl = this.gl;
    this.binden(0, tex, p.u.uQuelle);
    this.binden(1, this.bestand!.farbe, p.u.uFarbe);
    gl.uniform4f(p.u.uAus, aus[0], aus[1], aus[2], aus[3]);
    gl.uniform2f(p.u.uTexel, 1 / qb, 1 / qh);
    const fx = (aus[2] * qb) / zb;
    const fy = (aus[3] * qh) / zh;
    gl.uniform2f(p.u.uFuss, fx, fy);
    gl.uniform1f(p.u.uN, Math.max(boxProben(fx), boxProben(fy)));
    gl.uniform1f(p.u.uFarbeAn, farbe && this.tafel.bereit ? 1 : 0);
    gl.uniform1f(p.u.uKippen, 0);
  }

  leeren(W: number, H: number): void {
    const gl = this.gl;
    if (!this.bestand) return;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, W, H);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }

  /**
   * Draws one layer: the crop `aus` of the source into the picture rectangle of `layout`, blurred by
   * the loaded focus map (cropped by `maskeAus`) when `radien` is given, with the layer's opacity.
   */
  zeichnen(q: Bildquelle, aus: Ausschnitt, maskeAus: Ausschnitt, layout: Layout, radien: Radien | null, deckkraft: number): boolean {
    const best = this.bestand;
    if (!best || this.verloren || this.kaputtFlag) return false;
    const gl = this.gl;
    try {
      gl.disable(gl.BLEND);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, best.video);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, q.bild);
      if (q.istVideo && this.farbeLernen) this.farbeRunde(q);
      if (this.tafelHochgeladen !== this.tafel.laeufe) {
        gl.bindTexture(gl.TEXTURE_2D, best.farbe);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, TAFEL_N * TAFEL_N, TAFEL_N, 0, gl.RGBA, gl.UNSIGNED_BYTE, this.tafel.atlas);
        this.tafelHochgeladen = this.tafel.laeufe;
      }
      const blende = !!radien && this.maskeDa;
      if (blende) this.weichzeichnen(q, aus, maskeAus, layout, radien!);
      // output
      const p = best.zusammen;
      gl.useProgram(p.p);
      this.boxSetzen(p, best.video, aus, q.breite, q.hoehe, layout.zb, layout.zh, true);
      gl.uniform1f(p.u.uKippen, 1);
      gl.uniform1f(p.u.uBlende, blende ? 1 : 0);
      if (blende) {
        this.binden(2, best.stark!.tex, p.u.uStark);
        this.binden(3, best.mittel!.tex, p.u.uMittel);
        this.binden(4, best.maske, p.u.uMaske);
        gl.uniform4f(p.u.uMaskeAus, maskeAus[0], maskeAus[1], maskeAus[2], maskeAus[3]);
      }
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      if (deckkraft >= 1) {
        gl.viewport(0, 0, layout.W, layout.H);
        gl.clearColor(0, 0, 0, 0);
        gl.clear(gl.COLOR_BUFFER_BIT);
      } else {
        gl.enable(gl.BLEND);
        gl.blendColor(0, 0, 0, deckkraft);
        gl.blendFunc(gl.CONSTANT_ALPHA, gl.ONE_MINUS_CONSTANT_ALPHA);
      }
      this.zeichnenIn(null, layout.zx, layout.H - layout.zy - layout.zh, layout.zb, layout.zh);
      gl.disable(gl.BLEND);
      return true;
    } catch (e) {
      if (gl.isContextLost()) {
        // lost while drawing: not broken, rebuilt once the context is restored
        this.verlorenFlag = true;
        this.bestand = null;
        return false;
      }
      console.warn("[vorschau] WebGL-Zeichnen gescheitert, weiter mit Canvas-2D:", e);
      this.kaputtFlag = true;
      return false;
    }
  }

  private weichzeichnen(q: Bildquelle, aus: Ausschnitt, maskeAus: Ausschnitt, layout: Layout, r: Radien): void {
    const gl = this.gl;
    const best = this.bestand!;
    if (this.plaene.stark?.sigma !== r.stark) this.plaene.stark = glPlan(r.stark);
    if (this.plaene.mittel?.sigma !== r.mittel) this.plaene.mittel = glPlan(r.mittel);
    const ps = this.plaene.stark!;
    const pm = this.plaene.mittel!;
    const n = Math.max(ps.stufen, pm.stufen);
    const groessen = stufenGroessen(layout.zb, layout.zh, n);
    const schluessel = `${layout.zb}x${layout.zh}:${ps.stufen}:${pm.stufen}`;
    if (schluessel !== this.zielGroesse) {
      for (let i = n; i < best.stufe.length; i++) this.zielWeg(best.stufe[i]);
      best.stufe = groessen.map(([b, h], i) => this.ziel(best.stufe[i] ?? null, b, h, true));
      const [sb, sh] = groessen[ps.stufen - 1];
      const [mb, mh] = groessen[pm.stufen - 1];
      best.starkTmp = this.ziel(best.starkTmp, sb, sh, true);
      best.stark = this.ziel(best.stark, sb, sh, true);
      best.mittelTmp = this.ziel(best.mittelTmp, mb, mh, true);
      best.mittel = this.ziel(best.mittel, mb, mh, true);
      this.zielGroesse = schluessel;
    }
    // first level: from the frame, weighted by the focus map
    const v = best.verkleinern;
    gl.useProgram(v.p);
    const s0 = best.stufe[0];
    this.boxSetzen(v, best.video, aus, q.breite, q.hoehe, s0.b, s0.h, true);
    this.binden(4, best.maske, v.u.uMaske);
    gl.uniform4f(v.u.uMaskeAus, maskeAus[0], maskeAus[1], maskeAus[2], maskeAus[3]);
    gl.uniform1f(v.u.uGewichtAn, 1);
    gl.uniform1f(v.u.uRadius, r.stark);
    this.zeichnenIn(s0, 0, 0, s0.b, s0.h);
    for (let i = 1; i < n; i++) {
      const vor = best.stufe[i - 1];
      const z = best.stufe[i];
      this.boxSetzen(v, vor.tex, [0, 0, 1, 1], vor.b, vor.h, z.b, z.h, false);
      gl.uniform1f(v.u.uGewichtAn, 2);
      this.zeichnenIn(z, 0, 0, z.b, z.h);
    }
    const g = best.gauss;
    gl.useProgram(g.p);
    gl.uniform1f(g.u.uKippen, 0);
    const verwischen = (quelle: Ziel, tmp: Ziel, ziel: Ziel, plan: GlPlan) => {
      gl.uniform1fv(g.u.uGewicht, plan.gewichte);
      let reichweite = 0;
      plan.gewichte.forEach((w, i) => {
        if (w > 0) reichweite = i;
      });
      gl.uniform1f(g.u.uReichweite, reichweite);
      this.binden(0, quelle.tex, g.u.uQuelle);
      gl.uniform2f(g.u.uRichtung, 1 / quelle.b, 0);
      this.zeichnenIn(tmp, 0, 0, tmp.b, tmp.h);
      this.binden(0, tmp.tex, g.u.uQuelle);
      gl.uniform2f(g.u.uRichtung, 0, 1 / tmp.h);
      this.zeichnenIn(ziel, 0, 0, ziel.b, ziel.h);
    };
    verwischen(best.stufe[ps.stufen - 1], best.starkTmp!, best.stark!, ps);
    verwischen(best.stufe[pm.stufen - 1], best.mittelTmp!, best.mittel!, pm);
  }

  // Colour learning: a round renders the frame at learning size and lets the browser draw the same
  // frame into a 2D canvas; both are read back at the next draw.
  private farbeRunde(q: Bildquelle): void {
    const l = this.lernen;
    if (l.wartet) this.farbeAbholen();
    const jetzt = performance.now();
    if (this.tafel.bereit && jetzt - l.zeit < LERN_MS) return;
    this.farbeStarten(q);
    if (!this.tafel.bereit) this.farbeAbholen();
  }

  private farbeStarten(q: Bildquelle): void {
    const gl = this.gl;
    const best = this.bestand!;
    const lang = Math.max(q.breite, q.hoehe);
    if (!(lang > 0)) return;
    const acht = (v: number) => Math.max(8, Math.round(v / 8) * 8);
    const b = acht((LERN_KANTE * q.breite) / lang);
    const h = acht((LERN_KANTE * q.hoehe) / lang);
    best.lern = this.ziel(best.lern, b, h, false);
    const v = best.verkleinern;
    gl.useProgram(v.p);
    this.boxSetzen(v, best.video, [0, 0, 1, 1], q.breite, q.hoehe, b, h, false);
    gl.uniform1f(v.u.uGewichtAn, 0);
    this.zeichnenIn(best.lern, 0, 0, b, h);
    this.lernCanvas ??= document.createElement("canvas");
    const c = this.lernCanvas;
    if (c.width !== b || c.height !== h) {
      c.width = b;
      c.height = h;
    }
    const k = c.getContext("2d", { willReadFrequently: true });
    if (!k) return;
    k.imageSmoothingEnabled = true;
    k.imageSmoothingQuality = "high";
    k.drawImage(q.bild as CanvasImageSource, 0, 0, b, h);
    this.lernen = { wartet: true, zeit: performance.now(), b, h };
  }

  private farbeAbholen(): void {
    const gl = this.gl;
    const best = this.bestand!;
    const { b, h } = this.lernen;
    this.lernen.wartet = false;
    if (!best.lern || !this.lernCanvas) return;
    let browser: Uint8ClampedArray;
    try {
      browser = this.lernCanvas.getContext("2d", { willReadFrequently: true })!.getImageData(0, 0, b, h).data;
    } catch {
      return; // a canvas whose pixels cannot be read skips the round
    }
    const glBild = new Uint8Array(b * h * 4);
    gl.bindFramebuffer(gl.FRAMEBUFFER, best.lern.fb);
    gl.readPixels(0, 0, b, h, gl.RGBA, gl.UNSIGNED_BYTE, glBild);
    this.tafel.lernen(glBild, browser, b, h);
  }

  freigeben(): void {
    const gl = this.gl;
    const best = this.bestand;
    this.weg();
    this.bestand = null;
    if (!best || gl.isContextLost()) return;
    for (const z of [...best.stufe, best.starkTmp, best.stark, best.mittelTmp, best.mittel, best.lern]) this.zielWeg(z);
    for (const t of [best.video, best.maske, best.farbe]) gl.deleteTexture(t);
    gl.deleteBuffer(best.quad);
    for (const p of [best.verkleinern, best.gauss, best.zusammen]) gl.deleteProgram(p.p);
  }
}
