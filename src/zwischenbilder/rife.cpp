/*
 * Runs the interpolation network and converts frames between RGB24 bytes and its planar float
 * tensors. A caller takes the shared network from `rife`, has `ebenen` fill both input tensors,
 * calls `Rife::mitte`, and gets bytes back through `rgb_aus`. All three steps must use the same wp
 * and hp, because plane and row offsets are computed from them and not stored with the data. The
 * mutex `setzen` covers the shared pointer alone; computing is guarded by the lock inside
 * `Gesperrt`.
 */
#include "zwischenbilder/rife.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

#include "lib/fehler.hpp"
#include "rechengrund/sitzung.hpp"

namespace vesk::zwischenbilder {

namespace fs = std::filesystem;

// Defaulted here and not in the header: `std::unique_ptr<Ort::Session>` needs the complete session
// type to delete it, and the header only declares that type.
Rife::Rife() = default;
Rife::Rife(Rife&&) noexcept = default;
Rife& Rife::operator=(Rife&&) noexcept = default;
Rife::~Rife() = default;

namespace {

std::string form_text(const std::vector<std::int64_t>& form) {
  return fmt::format("[{}]", fmt::join(form, ", "));
}

}  // namespace

Rife Rife::oeffnen(const fs::path& modell) {
  constexpr auto F32 = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  // Both frames [1, 3, h, w], the time [1, 1, 1, 1]; the middle frame comes back like a frame.
  const rechengrund::ModellErwartung erwartung{
      .eingaben = {{"img0", {F32}, 4}, {"img1", {F32}, 4}, {"timestep", {F32}, 4}},
      .ausgaben = {{"mitte", {F32}, 4}}};
  // The CPU provider without its memory arena; this runtime offers no other provider here, so
  // there is no provider selection to steer.
  Rife netz;
  netz.sitzung_ = rechengrund::sitzung_oeffnen(modell, "Zeitlupen-Modell", {.threads = 10, .cpu_ohne_arena = true},
                                               erwartung);
  return netz;
}

void Rife::mitte(std::span<float> a, std::span<float> b, std::uint32_t wp, std::uint32_t hp, float tau,
                 std::vector<float>& mitte) {
  // Height comes before width. A 1920×1080 frame padded to multiples of 128 gives [1, 3, 1152,
  // 1920].
  const std::array<std::int64_t, 4> form{1, 3, hp, wp};
  const std::array<std::int64_t, 4> zeit_form{1, 1, 1, 1};
  const std::array<const char*, 3> namen{"img0", "img1", "timestep"};
  const char* aus_name = "mitte";
  try {
    const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    // The tensors only wrap the given memory, so `a`, `b` and the local `tau` must stay alive and
    // unchanged until `Run` returns.
    std::array<Ort::Value, 3> eingaben{
        Ort::Value::CreateTensor<float>(speicher, a.data(), a.size(), form.data(), form.size()),
        Ort::Value::CreateTensor<float>(speicher, b.data(), b.size(), form.data(), form.size()),
        Ort::Value::CreateTensor<float>(speicher, &tau, 1, zeit_form.data(), zeit_form.size())};
    std::vector<Ort::Value> aus;
    // The inner try puts the "rechnen" prefix on failures of `Run` alone; other runtime errors
    // reach the outer handler and keep their plain text.
    try {
      aus = sitzung_->Run(Ort::RunOptions{nullptr}, namen.data(), eingaben.data(), eingaben.size(), &aus_name, 1);
    } catch (const Ort::Exception& e) {
      throw Fehler(std::string("Zeitlupen-Modell rechnen: ") + e.what());
    }
    const auto info = aus.at(0).GetTensorTypeAndShapeInfo();
    const std::vector<std::int64_t> ist = info.GetShape();
    const std::vector<std::int64_t> soll(form.begin(), form.end());
    // Checked before the result is handed on, since `rgb_aus` indexes three planes by wp and hp
    // without looking at the tensor's size.
    if (ist != soll) throw Fehler(fmt::format("Zeitlupen-Modell: Ausgang {} statt {}", form_text(ist), form_text(soll)));
    const float* werte = aus[0].GetTensorData<float>();
    mitte.assign(werte, werte + info.GetElementCount());
  } catch (const Ort::Exception& e) {
    throw Fehler(e.what());
  }
}

namespace {

std::mutex setzen;
rechengrund::Gesperrt<Rife>* OFFEN = nullptr;  // set once, never dropped (outlives every user, also at exit)

}  // namespace

rechengrund::Gesperrt<Rife>& rife(const fs::path& modell) {
  {
    std::lock_guard<std::mutex> sperre(setzen);
    if (OFFEN) return *OFFEN;
  }
  // Loading happens outside the lock, so two first callers may both load; the one that finds
  // `OFFEN` set frees its own copy on return. If loading throws, `OFFEN` is still null. Once it is
  // set, `modell` is no longer looked at.
  auto neu = std::make_unique<rechengrund::Gesperrt<Rife>>(Rife::oeffnen(modell));
  std::lock_guard<std::mutex> sperre(setzen);
  if (OFFEN == nullptr) OFFEN = neu.release();
  return *OFFEN;
}

void ebenen(std::span<const std::uint8_t> rgb, std::uint32_t w, std::uint32_t h, std::uint32_t wp, std::uint32_t hp,
            std::vector<float>& ebenen) {
  const std::size_t ebene = std::size_t(wp) * hp;
  // Zeroing the whole tensor first also clears what a reused buffer held, so the padding right of
  // w and below h is zero.
  ebenen.assign(3 * ebene, 0.0f);
  constexpr float teil = 1.0f / 255.0f;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* zeile = rgb.data() + std::size_t(y) * w * 3;
    // Rows lie wp floats apart, planes wp·hp. With wp = hp = 128, pixel x = 2, y = 1 has red at
    // 130, green at 16,514 and blue at 32,898.
    float* r = ebenen.data() + std::size_t(y) * wp;
    float* g = r + ebene;
    float* b = g + ebene;
    for (std::uint32_t x = 0; x < w; ++x) {
      r[x] = float(zeile[3 * x]) * teil;
      g[x] = float(zeile[3 * x + 1]) * teil;
      b[x] = float(zeile[3 * x + 2]) * teil;
    }
  }
}

void rgb_aus(std::span<const float> ebenen, std::uint32_t w, std::uint32_t h, std::uint32_t wp, std::uint32_t hp,
             std::vector<std::uint8_t>& rgb) {
  const std::size_t ebene = std::size_t(wp) * hp;
  rgb.resize(std::size_t(w) * h * 3);
  const auto byte = [](float v) {
    // NaN is replaced first: `std::clamp` would pass it through, and converting NaN to an integer
    // is undefined. A value of 0.5 gives 127.5, which rounds to 128.
    const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::min(std::round(c * 255.0f), 255.0f));
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* zeile = rgb.data() + std::size_t(y) * w * 3;
    const float* r = ebenen.data() + std::size_t(y) * wp;
    const float* g = r + ebene;
    const float* b = g + ebene;
    for (std::uint32_t x = 0; x < w; ++x) {
      zeile[3 * x] = byte(r[x]);
      zeile[3 * x + 1] = byte(g[x]);
      zeile[3 * x + 2] = byte(b[x]);
    }
  }
}

}  // namespace vesk::zwischenbilder
