#include "shell/malweg.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vesk::shell {

namespace {

bool ja(const char* wert) {
  if (wert == nullptr) return false;
  const std::string_view w = wert;
  return w == "1" || w == "true" || w == "yes" || w == "TRUE" || w == "YES";
}

bool software_treiber(const char* treiber) {
  if (treiber == nullptr) return false;
  const std::string_view t = treiber;
  return t == "llvmpipe" || t == "softpipe" || t == "swr";
}

bool hat_render_knoten(const std::filesystem::path& dri_ordner) {
  std::error_code fehler;
  for (std::filesystem::directory_iterator it(dri_ordner, fehler), ende; !fehler && it != ende;
       it.increment(fehler)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool nur_software_gl(const std::filesystem::path& dri_ordner, const char* immer_software, const char* gallium_treiber) {
  return ja(immer_software) || software_treiber(gallium_treiber) || !hat_render_knoten(dri_ordner);
}

void malweg_waehlen() {
  if (nur_software_gl("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"), std::getenv("GALLIUM_DRIVER"))) {
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  }
}

void caches_legen(const std::filesystem::path& daten_ordner) {
  if (daten_ordner.empty()) return;
  const std::filesystem::path web = daten_ordner / "web";
  // Mesa creates only the last folder of the path and turns its cache off when the rest is
  // missing (a first start): the folder is made here, when this process chose it.
  if (std::getenv("MESA_SHADER_CACHE_DIR") == nullptr) {
    const std::filesystem::path gl = web / "gl-cache";
    std::error_code fehler;
    std::filesystem::create_directories(gl, fehler);
    setenv("MESA_SHADER_CACHE_DIR", gl.c_str(), 1);
  }
  setenv("GST_REGISTRY", (web / "gstreamer-registry.bin").c_str(), 0);
}

}  // namespace vesk::shell
