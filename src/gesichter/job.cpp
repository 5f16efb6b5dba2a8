// The detector session, the model file, one block of frames and the face job with its command.
#include <chrono>

#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

#include "blende/bildstrom.hpp"
#include "gesichter/gesichter.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "rechengrund/sitzung.hpp"
#include "lib/protokoll.hpp"
#include "ablage/ablage.hpp"
#include "clips/dauer.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::gesichter {

namespace fs = std::filesystem;

// Finds faces for the requested ranges of a source and stores them block by block. The command
// brings person boxes and model file up to date, then hands the job to the blocking pool. The job
// compares the stored file with the requested blocks, and for each open block decodes frames, runs
// the one process-wide detector on the person crops and stores the result before starting the
// next. Two locks are involved: the detector's is held for a whole block of computing, the file's
// only around loading and storing, so the two are not nested here.
YuNet::YuNet() = default;
// Move and destructor are defined here because the header only forward-declares Ort::Session, and
// unique_ptr needs the complete type to delete it.
YuNet::YuNet(YuNet&&) noexcept = default;
YuNet::~YuNet() = default;

namespace {

// The order of both arrays fixes the output order, and finden relies on there being three of each.
constexpr std::array<std::uint32_t, 3> SCHRITTE{8, 16, 32};
constexpr std::array<const char*, 3> ARTEN{"cls", "obj", "bbox"};

// The score and box outputs of each stride, in the order `finden` reads them.
std::vector<std::string> ausgangs_namen() {
  std::vector<std::string> namen;
  // Yields cls_8, obj_8, bbox_8, cls_16 and so on, which puts output a of stride k at index 3·k +
  // a.
  for (auto s : SCHRITTE)
    for (const char* art : ARTEN) namen.push_back(fmt::format("{}_{}", art, s));
  return namen;
}

// The image goes in as one float tensor [1, 3, h, w]; the outputs are read as flat float lists,
// whatever their rank.
rechengrund::ModellErwartung erwartung() {
  rechengrund::ModellErwartung e{.eingaben = {{"input", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, 4}}};
  for (auto& name : ausgangs_namen()) e.ausgaben.push_back({std::move(name), {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}});
  return e;
}

}  // namespace

YuNet YuNet::oeffnen(const fs::path& pfad) {
  YuNet netz;
  netz.sitzung_ = rechengrund::sitzung_oeffnen(pfad, "Gesichter-Modell", {.threads = 4}, erwartung());
  return netz;
}

std::vector<Gesicht> YuNet::finden(std::vector<float>& eingabe) {
  // The shape calls for 1·3·640·640 = 1,228,800 floats; a smaller buffer makes creating the tensor
  // fail.
  constexpr std::array<std::int64_t, 4> form{1, 3, EINGABE_SEITE, EINGABE_SEITE};
  const std::vector<std::string> namen = ausgangs_namen();
  std::vector<const char*> zeiger;
  // These pointers refer into the strings of `namen`, which must stay alive and unchanged until
  // the run is over.
  for (const auto& n : namen) zeiger.push_back(n.c_str());
  const char* ein_name = "input";
  std::vector<Ort::Value> aus;
  try {
    const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    // The tensor wraps the caller's buffer without copying it, so `eingabe` must not be resized or
    // freed before the run returns.
    auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), form.size());
    // The inner handler gives failures of the run itself their prefix; the outer one passes on the
    // plain text of runtime errors from creating the tensor or reading the outputs.
    try {
      aus = sitzung_->Run(Ort::RunOptions{nullptr}, &ein_name, &tensor, 1, zeiger.data(), zeiger.size());
    } catch (const Ort::Exception& e) {
      throw Fehler(std::string("Gesichter-Modell rechnen: ") + e.what());
    }
    std::array<StufenAusgabe, 3> stufen;
    for (std::size_t k = 0; k < 3; ++k) {
      stufen[k].schritt = SCHRITTE[k];
      std::vector<float>* ziel[3] = {&stufen[k].cls, &stufen[k].obj, &stufen[k].bbox};
      for (std::size_t a = 0; a < 3; ++a) {
        // For example, k = 1 and a = 2 read index 5, which is bbox_16.
        const Ort::Value& wert = aus.at(3 * k + a);
        const auto info = wert.GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
          throw Fehler(fmt::format("Ausgang {} ist kein float-Tensor", namen[3 * k + a]));
        const float* daten = wert.GetTensorData<float>();
        ziel[a]->assign(daten, daten + info.GetElementCount());
      }
    }
    return dekodieren(stufen);
  } catch (const Ort::Exception& e) {
    throw Fehler(e.what());
  }
}

fs::path modell_sicherstellen(const App& app) {
  const fs::path ziel = ablage::ablage_ordner(app, "modelle") / MODELL_DATEI;
  rechengrund::datei_sicherstellen(app, ziel,
                            {rechengrund::modell_adresse(MODELL_DATEI),
                             "https://github.com/opencv/opencv_zoo/raw/main/models/face_detection_yunet/"
                             "face_detection_yunet_2023mar.onnx"},
                            "modell-fortschritt", rechengrund::mindestgroesse(MODELL_MINDESTENS));
  return ziel;
}

namespace {

// Guards only the pointer below, not the use of the detector, which has its own lock in
// NetzSperre.
std::mutex netz_setzen;
NetzSperre* NETZ_OFFEN = nullptr;  // set once, never dropped (outlives every user, also at exit)

}  // namespace

// The model is opened outside the lock, so callers don't wait on each other's loading. If two
// threads open at once, the first to store wins and the other's session is destroyed on return. A
// failed opening leaves the pointer null, so the next call tries again. Once a detector is set,
// `pfad` is no longer looked at.
NetzSperre& netz(const fs::path& pfad) {
  {
    std::lock_guard<std::mutex> sperre(netz_setzen);
    if (NETZ_OFFEN) return *NETZ_OFFEN;
  }
  auto neu = std::make_unique<NetzSperre>(YuNet::oeffnen(pfad));
  std::lock_guard<std::mutex> sperre(netz_setzen);
  if (NETZ_OFFEN == nullptr) NETZ_OFFEN = neu.release();
  return *NETZ_OFFEN;
}

std::vector<std::vector<Gesicht>> block_rechnen(const std::string& quelle_pfad, std::uint32_t breite,
                                                std::uint32_t hoehe, std::uint32_t bilder, std::uint32_t block,
                                                const std::vector<std::optional<rahmen::Kasten>>& rahmen,
                                                YuNet& netz) {
  // Widened to 64 bits before multiplying so that a large block number cannot wrap. With 400
  // frames, block 2 starts at 300 and has n = 100, while block 3 would start at 450 and returns an
  // empty list.
  const std::uint64_t erstes = std::uint64_t(block) * rahmen::BLOCK_BILDER;
  if (erstes >= bilder) return {};
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(bilder - erstes, rahmen::BLOCK_BILDER));
  const auto [W, H] = lese_masse(breite, hoehe);
  // Ten seconds per block correspond to 150 frames at 15 fps, so the start time and `erstes` name
  // the same frame.
  blende::Bildstrom strom({quelle_pfad, 10.0 * block, 10.0, W, H, rahmen::FPS});
  // Two 32-bit sides times three can exceed 64 bits, so the product is formed in 128 bits and
  // checked before it is narrowed.
  const auto bytes = static_cast<unsigned __int128>(W) * H * 3;
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw Fehler("Bildpuffer zu klein");
  std::vector<std::uint8_t> bild(static_cast<std::size_t>(bytes));
  std::vector<float> eingabe;
  std::vector<std::vector<Gesicht>> listen;
  listen.reserve(n);
  while (listen.size() < n) {
    // Reads a frame even when it has no person box. The length of `listen` is the frame counter,
    // so each frame read must add exactly one entry to keep lists and boxes aligned.
    if (!strom.naechstes(bild)) break;
    const std::uint64_t g = erstes + listen.size();
    // `rahmen` is indexed by frame of the whole source, not of the block; an index past its end
    // counts as no person.
    if (g >= rahmen.size() || !rahmen[g]) {
      listen.emplace_back();
      continue;
    }
    const Ausschnitt a = ausschnitt(*rahmen[g], W, H);
    eingabe_fuellen(bild, a, eingabe);
    std::vector<Gesicht> gefunden;
    // Overlaps are suppressed in detector pixels first, then the survivors are mapped to frame
    // fractions, in which `sichten` compares heights.
    for (const auto& k : nms(netz.finden(eingabe))) gefunden.push_back(im_bild(k, a));
    listen.push_back(sichten(std::move(gefunden)));
  }
  // With all n frames read, the exit code no longer matters. A stream that ended early is accepted
  // with its shorter list if the code is 0, and is an error otherwise.
  const bool alle = listen.size() == n;
  const auto code = strom.beenden(alle);
  if (alle || code == 0) return listen;
  throw Fehler(fmt::format("ffmpeg (Gesichter, Block {}): {}", block, strom.fehler_text()));
}

namespace {

// One block with the detector held; an expected failure releases it unpoisoned.
std::vector<std::vector<Gesicht>> block_mit_netz(NetzSperre& sperre, const std::string& quelle_pfad,
                                                 std::uint32_t breite, std::uint32_t hoehe, std::uint32_t bilder,
                                                 std::uint32_t block,
                                                 const std::vector<std::optional<rahmen::Kasten>>& rahmen) {
  auto halter = sperre.sperren();
  // Refuses a detector whose lock is marked poisoned instead of running it again, and releases the
  // lock explicitly before throwing.
  if (halter.vergiftet()) {
    halter.loslassen();
    throw Fehler("Gesichter-Modell gesperrt");
  }
  try {
    return block_rechnen(quelle_pfad, breite, hoehe, bilder, block, rahmen, *halter);
  } catch (const Fehler&) {
    halter.loslassen();
    throw;
  }
}

}  // namespace

GesichterDatei job(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                   const fs::path& ordner, const fs::path& modell, std::uint32_t breite, std::uint32_t hoehe,
                   const std::vector<auftrag::Stueck>& bereiche,
                   const std::vector<std::optional<rahmen::Kasten>>& rahmen) {
  // The frame count comes from the source's duration and is part of the validity check, so a
  // changed duration makes the stored file count as outdated.
  const std::uint32_t bilder = rahmen::bilder_fuer(clips::quelle_dauer(quelle_pfad));
  GesichterDatei stand;
  {
    // Locked just for the snapshot, since computing the blocks can take long and other jobs need
    // the file meanwhile.
    std::lock_guard<std::mutex> sperre(SPERRE);
    stand = aktuell(ordner, media_id, quelle_pfad, bilder);
  }
  std::vector<std::uint32_t> offen;
  for (auto b : rahmen::bloecke_fuer(bereiche, bilder))
    if (!stand.bloecke_fertig[b]) offen.push_back(b);
  // With nothing left to compute, the job returns before opening the detector or sending progress.
  if (offen.empty()) return stand;
  auto& detektor = netz(modell);
  const auto k = static_cast<std::uint32_t>(offen.size());
  app.senden("gesichter-fortschritt", Fortschritt{media_id, 0, k});
  for (std::uint32_t j = 0; j < k; ++j) {
    const std::uint32_t b = offen[j];
    const auto beginn = std::chrono::steady_clock::now();
    const auto listen = block_mit_netz(detektor, quelle_pfad, breite, hoehe, bilder, b, rahmen);
    const std::chrono::duration<double> dauer = std::chrono::steady_clock::now() - beginn;
    melden("[gesichter]", fmt::format("Block {}: {} Bilder in {:.1f} s", b, listen.size(), dauer.count()));
    // Stored before progress is reported, so a failure in a later block keeps the finished ones
    // and a repeated request computes only the rest.
    block_eintragen(ordner, media_id, quelle_pfad, bilder, b, listen);
    // With three open blocks the messages run 0/3, 1/3, 2/3, 3/3; blocks finished earlier are not
    // counted.
    app.senden("gesichter-fortschritt", Fortschritt{media_id, j + 1, k});
  }
  // Loads again instead of updating the snapshot, so blocks that other jobs stored in the meantime
  // are included in the answer.
  std::lock_guard<std::mutex> sperre(SPERRE);
  return aktuell(ordner, media_id, quelle_pfad, bilder);
}

GesichterDatei gesichter_bereitstellen(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                                       std::uint32_t breite, std::uint32_t hoehe,
                                       const std::vector<auftrag::Stueck>& bereiche) {
  // Comes first because the id becomes part of a file name further on.
  ablage::nur_uuid(media_id);
  const fs::path ordner = ablage::ablage_ordner(app, "quellen");
  const auto personen = rahmen::rahmen_bereitstellen(app, media_id, quelle_pfad, breite, hoehe, bereiche);
  const fs::path modell = modell_sicherstellen(app);
  // Capturing by reference works because the call delivers the job's result, so these locals
  // outlive the job.
  return laufzeit::blockierend([&] {
    return job(app, media_id, quelle_pfad, ordner, modell, breite, hoehe, bereiche, personen.rahmen);
  });
}

}  // namespace vesk::gesichter
