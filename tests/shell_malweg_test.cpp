// The painting path: software OpenGL is recognised from the device folder and Mesa's variables.
#include "shell/malweg.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vesk::shell::nur_software_gl;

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

}  // namespace
