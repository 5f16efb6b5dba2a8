// The painting path: software OpenGL is recognised from the device folder and Mesa's variables.
#include "shell/malweg.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vesk::shell::nur_software_gl;

// Gives each test an empty folder in place of /dev/dri. The process id in its name keeps test
// processes running side by side apart, and SetUp also clears what an aborted run left behind. The
// entries are plain files, so the detection has to go by their names.
class Malweg : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner_ = fs::temp_directory_path() / ("vesk-malweg-" + std::to_string(::getpid()));
    fs::remove_all(ordner_);
    fs::create_directories(ordner_);
  }
  void TearDown() override { fs::remove_all(ordner_); }
  void anlegen(const char* name) { std::ofstream(ordner_ / name).put('\n'); }
  fs::path ordner_;
};

// The folder fills up step by step, and only the render node turns the answer to false.
TEST_F(Malweg, OhneRenderKnotenNurSoftware) {
  EXPECT_TRUE(nur_software_gl(ordner_ / "fehlt", nullptr, nullptr)) << "no /dev/dri at all";
  EXPECT_TRUE(nur_software_gl(ordner_, nullptr, nullptr)) << "empty /dev/dri";
  anlegen("card0");  // a display controller without a render node: Mesa renders in software
  EXPECT_TRUE(nur_software_gl(ordner_, nullptr, nullptr));
  anlegen("renderD128");
  EXPECT_FALSE(nur_software_gl(ordner_, nullptr, nullptr));
}

TEST_F(Malweg, MesasVariablenMitRenderKnoten) {
  anlegen("renderD128");
  struct Fall {
    const char* immer_software;
    const char* treiber;
    bool soll;
  };
  // A render node exists in every case, so the variables alone decide. "1" and "true" force
  // software, while "0", "false" and an empty value do not; llvmpipe and softpipe are Mesa's
  // software drivers.
  const Fall faelle[] = {
      {"1", nullptr, true},        {"true", nullptr, true},     {"0", nullptr, false},
      {"false", nullptr, false},   {"", nullptr, false},        {nullptr, "llvmpipe", true},
      {nullptr, "softpipe", true}, {nullptr, "radeonsi", false}, {nullptr, "zink", false},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(nur_software_gl(ordner_, f.immer_software, f.treiber), f.soll)
        << (f.immer_software ? f.immer_software : "-") << " / " << (f.treiber ? f.treiber : "-");
  }
}

// The caches go into the data folder: the shader cache's folder exists before GTK starts (Mesa
// makes only the last folder itself), and a folder the environment chose is left alone.
TEST_F(Malweg, CachesImDatenordnerMitAngelegtemShaderOrdner) {
  const char* mesa = std::getenv("MESA_SHADER_CACHE_DIR");
  const char* gst = std::getenv("GST_REGISTRY");
  const bool mesa_alt = mesa != nullptr;
  const bool gst_alt = gst != nullptr;
  // Copied into strings because changing the environment can invalidate the pointers from getenv.
  // The flags are kept apart since an unset variable and an empty one are different states.
  const std::string mesa_vorher = mesa_alt ? mesa : "";
  const std::string gst_vorher = gst_alt ? gst : "";
  ::unsetenv("MESA_SHADER_CACHE_DIR");
  ::unsetenv("GST_REGISTRY");
  // This folder does not exist yet, so the whole chain down to gl-cache has to be created.
  const fs::path daten = ordner_ / "daten";
  vesk::shell::caches_legen(daten);
  EXPECT_EQ(fs::path(std::getenv("MESA_SHADER_CACHE_DIR")), daten / "web" / "gl-cache");
  EXPECT_TRUE(fs::is_directory(daten / "web" / "gl-cache"));
  EXPECT_EQ(fs::path(std::getenv("GST_REGISTRY")), daten / "web" / "gstreamer-registry.bin");

  // The chosen folder is never created here: the call must keep the variable, and make neither
  // this folder nor its own default one.
  const fs::path eigen = ordner_ / "eigen" / "gl";
  ::setenv("MESA_SHADER_CACHE_DIR", eigen.c_str(), 1);
  vesk::shell::caches_legen(ordner_ / "andere");
  EXPECT_EQ(fs::path(std::getenv("MESA_SHADER_CACHE_DIR")), eigen);
  EXPECT_FALSE(fs::exists(ordner_ / "andere" / "web" / "gl-cache"));
  EXPECT_FALSE(fs::exists(eigen));

  // The environment belongs to the whole process, so later tests would otherwise inherit folders
  // that TearDown deletes.
  const auto zurueck = [](const char* name, bool alt, const std::string& wert) {
    if (alt) ::setenv(name, wert.c_str(), 1);
    else ::unsetenv(name);
  };
  zurueck("MESA_SHADER_CACHE_DIR", mesa_alt, mesa_vorher);
  zurueck("GST_REGISTRY", gst_alt, gst_vorher);
}

}  // namespace
