// What several benchmarks share: the 10 s 1080p test picture with a red figure moving right,
// made once next to the build's binaries, and the pairing loop that compares two sides of a
// ratio on a busy machine.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/kindprozess.hpp"

namespace vesk::bench {

// A 1080p 30 fps test picture with a red figure that starts at x = `x_anfang` and moves right,
// `sekunden` long, made once next to the build's binaries under `name`.
inline std::filesystem::path figurenvideo(const std::string& name, int sekunden, int x_anfang) {
  const std::filesystem::path bin = VESK_BIN;
  const std::filesystem::path ziel = bin.parent_path() / name;
  if (std::filesystem::exists(ziel)) return ziel;
  const std::string d = std::to_string(sekunden);
  std::string bild = "testsrc2=s=1920x1080:r=30:d=", figur = "color=c=red:s=360x660:r=30:d=";
  bild += d;
  figur += d;
  std::string lage = "[0:v][1:v]overlay=x='";
  lage += std::to_string(x_anfang);
  lage += "+80*t':y=300:shortest=1[v]";
  const auto e = kindprozess::ausfuehren(
      bin / "ffmpeg", {"-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", bild, "-f", "lavfi", "-i", figur,
                       "-filter_complex", lage, "-map", "[v]", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                       "yuv420p", "-t", d, ziel.string()});
  if (e.code != 0) std::fprintf(stderr, "ffmpeg: %s\n", e.err.c_str());
  return ziel;
}

inline std::filesystem::path figurenvideo_1080p() { return figurenvideo("bench-figuren-1080p.mp4", 10, 200); }

// Pairs per figure: `standard`, or VESK_PAARE.
inline int paare(int standard = 5) {
  const char* n = std::getenv("VESK_PAARE");
  return n && std::atoi(n) > 0 ? std::atoi(n) : standard;
}

using Uhr = std::chrono::steady_clock;

inline double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// Seconds one call of f takes.
template <class F>
double stoppen(F&& f) {
  const auto t = Uhr::now();
  f();
  return sekunden_seit(t);
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The first three fields of /proc/loadavg ("1-, 5- and 15-minute load"), or "?" when unreadable.
inline std::string last() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  if (!(f >> a >> b >> c)) return "?";
  return a + " " + b + " " + c;
}

// One side of a ratio: its name in the output, what one run includes, and one run that answers
// the seconds it took (usually through `stoppen`, so set-up outside the timed part stays out).
struct Seite {
  std::string name;
  std::string umfasst;
  std::function<double()> lauf;
};

struct Paare {
  std::vector<double> a, b, verhaeltnis;  // seconds per pair; a / b per pair
  double median_a = 0, median_b = 0, median_verhaeltnis = 0;
  std::string last_anfang, last_ende;
};

// Runs a and b `anzahl` times each in pairs, a first in even pairs and b first in odd ones, so
// that both sides see the same machine; prints what each side includes, every pair and the
// summary (medians of both sides and of the per-pair ratios a / b, load average at start and end).
inline Paare paarweise(const std::string& titel, const Seite& a, const Seite& b, int anzahl) {
  Paare p;
  p.last_anfang = last();
  std::fprintf(stderr, "[bench] %s — A = %s: %s\n", titel.c_str(), a.name.c_str(), a.umfasst.c_str());
  std::fprintf(stderr, "[bench] %s — B = %s: %s\n", titel.c_str(), b.name.c_str(), b.umfasst.c_str());
  std::fprintf(stderr, "[bench] %s — %d Paare, abwechselnd A und B zuerst; Last am Anfang %s\n", titel.c_str(), anzahl,
               p.last_anfang.c_str());
  for (int i = 0; i < anzahl; ++i) {
    const bool a_zuerst = i % 2 == 0;
    double sa = 0, sb = 0;
    if (a_zuerst) sa = a.lauf();
    sb = b.lauf();
    if (!a_zuerst) sa = a.lauf();
    p.a.push_back(sa);
    p.b.push_back(sb);
    p.verhaeltnis.push_back(sa / sb);
    std::fprintf(stderr, "[bench] %s — Paar %d (%s zuerst): %s %.3f s, %s %.3f s, Verhältnis %.3f, Last %s\n",
                 titel.c_str(), i + 1, a_zuerst ? "A" : "B", a.name.c_str(), sa, b.name.c_str(), sb, sa / sb,
                 last().c_str());
  }
  p.median_a = median(p.a);
  p.median_b = median(p.b);
  p.median_verhaeltnis = median(p.verhaeltnis);
  p.last_ende = last();
  const auto [kleinst, groesst] = std::minmax_element(p.verhaeltnis.begin(), p.verhaeltnis.end());
  std::fprintf(stderr,
               "[bench] %s — Median %s %.3f s, %s %.3f s; Median der Verhältnisse %.3f (%.3f–%.3f); Last am Anfang %s, "
               "am Ende %s\n",
               titel.c_str(), a.name.c_str(), p.median_a, b.name.c_str(), p.median_b, p.median_verhaeltnis,
               anzahl ? *kleinst : 0.0, anzahl ? *groesst : 0.0, p.last_anfang.c_str(), p.last_ende.c_str());
  return p;
}

// The summary as counters of a benchmark entry that ran `paarweise` once (its iteration time: A's median).
inline void zaehlen(benchmark::State& state, const Paare& p) {
  state.SetIterationTime(p.median_a);
  state.counters["a_median_s"] = p.median_a;
  state.counters["b_median_s"] = p.median_b;
  state.counters["verhaeltnis_median"] = p.median_verhaeltnis;
  state.counters["last_anfang"] = std::atof(p.last_anfang.c_str());
  state.counters["last_ende"] = std::atof(p.last_ende.c_str());
}

}  // namespace vesk::bench
