// A synthetic part for the background plate, with its ground truth: a background of smooth colour noise
// panning left by 2 px per frame, a red "person" (30 × 60) walking right by 1 px per
// frame, and a red box (24 × 24) that moves with the background, so no other frame ever shows
// what lies behind it. Frame store (FFV1 bgr0) and mask video (FFV1 gray, 255 on the persons) are
// written with the mask job's own writers. No channel of the background is ever 128.
// Header-only: used by the tests and the benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "rechengrund/rohr.hpp"
#include "rechengrund/speicher.hpp"

namespace testhilfe::saal_szene {

inline constexpr std::uint32_t W = 320, H = 180;
inline constexpr double FPS = 30;
inline constexpr int PERSON_X0 = 40, PERSON_Y = 40, PERSON_B = 30, PERSON_H = 60;
inline constexpr int KASTEN_X0 = 290, KASTEN_Y = 130, KASTEN_S = 24;

struct Rechteck {
  int x0, y0, x1, y1;  // half-open
  bool enthaelt(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

inline Rechteck person(std::size_t t) {
  return {PERSON_X0 + int(t), PERSON_Y, PERSON_X0 + int(t) + PERSON_B, PERSON_Y + PERSON_H};
}
inline Rechteck kasten(std::size_t t) {
  return {KASTEN_X0 - 2 * int(t), KASTEN_Y, KASTEN_X0 - 2 * int(t) + KASTEN_S, KASTEN_Y + KASTEN_S};
}

class Szene {
 public:
  explicit Szene(std::size_t bilder) : bilder_(bilder), breite_(W + 2 * std::uint32_t(bilder) + 12) {
    // Smooth colour noise: random values every 4 pixels, cubic in between.
    std::mt19937 zufall(11);
    cv::Mat grob(int(H) / 4 + 2, int(breite_) / 4 + 2, CV_8UC3);
    for (int i = 0; i < grob.rows * grob.cols * 3; ++i)
      grob.data[i] = std::uint8_t(i % 3 == 0 ? 40 + zufall() % 181 : 80 + zufall() % 141);
    cv::resize(grob, grund_, cv::Size(grob.cols * 4, grob.rows * 4), 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < grund_.rows * grund_.cols * 3; ++i) {
      std::uint8_t& v = grund_.data[i];
      if (i % 3 != 0 && v < 90) v = 90;  // never the saturated red of a person
      if (v == 128) v = 129;
    }
  }

  std::size_t bilder() const { return bilder_; }

  // The background of frame t (RGB, W·H·3).
  std::vector<std::uint8_t> wahrheit(std::size_t t) const {
    std::vector<std::uint8_t> b(std::size_t(W) * H * 3);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const std::uint8_t* q = grund_.ptr<std::uint8_t>(int(y)) + std::size_t(x + 2 * std::uint32_t(t)) * 3;
        for (std::size_t c = 0; c < 3; ++c) b[(std::size_t(y) * W + x) * 3 + c] = q[c];
      }
    return b;
  }

  std::vector<std::uint8_t> maske(std::size_t t) const {
    std::vector<std::uint8_t> m(std::size_t(W) * H, 0);
    for (int y = 0; y < int(H); ++y)
      for (int x = 0; x < int(W); ++x)
        if (person(t).enthaelt(x, y) || kasten(t).enthaelt(x, y)) m[std::size_t(y) * W + std::size_t(x)] = 255;
    return m;
  }

  std::vector<std::uint8_t> bild(std::size_t t) const {
    auto b = wahrheit(t);
    const auto m = maske(t);
    for (std::size_t i = 0; i < m.size(); ++i)
      if (m[i]) b[i * 3] = 230, b[i * 3 + 1] = 20, b[i * 3 + 2] = 20;
    return b;
  }

  // Writes the frame store and the first `masken` masks (all when 0) through the mask job's writers.
  void schreiben(const std::filesystem::path& ffmpeg, const std::filesystem::path& roh,
                 const std::filesystem::path& masken_pfad, std::size_t masken = 0) const {
    vesk::rechengrund::sigpipe_aus();
    auto r = vesk::rechengrund::roh_schreiber(ffmpeg, W, H, roh, FPS);
    auto m = vesk::rechengrund::masken_schreiber(ffmpeg, W, H, masken_pfad, FPS);
    vesk::rechengrund::RohrSchreiber rs(vesk::Fd(r.eingabe().freigeben()), 1 << 20);
    vesk::rechengrund::RohrSchreiber ms(vesk::Fd(m.eingabe().freigeben()), 1 << 20);
    for (std::size_t t = 0; t < bilder_; ++t) {
      rs.schreiben(bild(t));
      if (masken == 0 || t < masken) ms.schreiben(maske(t));
    }
    rs.schliessen();
    ms.schliessen();
    vesk::rechengrund::warten(r, "Bilderspeicher");
    vesk::rechengrund::warten(m, "Masken schreiben");
  }

 private:
  std::size_t bilder_;
  std::uint32_t breite_;
  cv::Mat grund_;
};

}  // namespace testhilfe::saal_szene
