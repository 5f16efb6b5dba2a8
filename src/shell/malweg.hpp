// Where the web view paints its page. On a software OpenGL (Mesa's llvmpipe: a machine without a
// GPU driver, a virtual display such as Xvfb) painting through GL costs more processor time and
// memory than painting on the CPU: every shader is compiled by LLVM at first use and every tile is
// a GL texture in process memory. Compositing, WebGL and video stay on GL either way. WebKit reads
// the choice from the environment once per process, so it is made before the first web process.
#pragma once

#include <filesystem>

namespace vesk::shell {

// True when OpenGL can only be software here: no render node ("renderD…") in `dri_ordner`
// (/dev/dri), or Mesa is told to render in software (`immer_software` = LIBGL_ALWAYS_SOFTWARE,
// `gallium_treiber` = GALLIUM_DRIVER; either may be null).
bool nur_software_gl(const std::filesystem::path& dri_ordner, const char* immer_software, const char* gallium_treiber);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 for this process and its children when OpenGL is only
// software here, unless the variable is set already. Before GTK and WebKit start.
void malweg_waehlen();

// The caches the libraries under the web view keep of their own (Mesa's compiled shaders,
// GStreamer's plugin registry) go to the data folder's "web/" instead of the user's cache folder,
// so that the program writes only into its own folders: MESA_SHADER_CACHE_DIR and GST_REGISTRY for
// this process and its children, each unless set already; the shader cache's folder is created
// when it is set here. Nothing without a data folder. Before GTK and WebKit start.
void caches_legen(const std::filesystem::path& daten_ordner);

}  // namespace vesk::shell
