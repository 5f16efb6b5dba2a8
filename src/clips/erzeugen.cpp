#include "clips/erzeugen.hpp"

#include <array>
#include <filesystem>
#include <memory>

#include "clips/args.hpp"
#include "clips/bausteine.hpp"
#include "clips/ffmpeg_lauf.hpp"
#include "clips/graphdatei.hpp"
#include "clips/nachmessen.hpp"
#include "clips/pruefen.hpp"
#include "clips/quelle_halten.hpp"
#include "clips/quelle_info.hpp"
#include "clips/reste.hpp"
#include "clips/rohbild.hpp"
#include "clips/rohbild_lauf.hpp"
#include "clips/sperren.hpp"
#include "clips/vorpruefung.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "lib/vorrang.hpp"
#include "ablage/ablage.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::clips {

namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& j, const ClipFortschritt& f) {
  j = nlohmann::ordered_json::object();
  j["mark_id"] = f.mark_id;
  j["anteil"] = f.anteil;
  if (f.text) j["text"] = *f.text;
}

void to_json(nlohmann::ordered_json& j, const ClipErgebnis& e) {
  j = nlohmann::ordered_json::object();
  j["mark_id"] = e.mark_id;
  j["pfad"] = e.pfad;
  j["groesse"] = e.groesse;
  j["dauer"] = e.dauer;
  j["breite"] = e.breite;
  j["hoehe"] = e.hoehe;
  j["encoder"] = e.encoder;
  j["maske_zweifel"] = auftrag::zweifel_json(e.maske_zweifel);
  if (e.maske_fehler) j["maske_fehler"] = *e.maske_fehler;
}

namespace {

// The encode with the first encoder and, when that fails, once more with the software encoder.
std::string kodieren(const App& app, const auftrag::ClipAuftrag& arbeit, const fs::path& ausgabe, const std::string& ziel,
                     const auftrag::QuelleInfo& quelle, const std::string& erster, double von, double dauer) {
  const auftrag::ClipAuftrag ffmpeg_auftrag = fuer_ffmpeg(arbeit);
  const auto lauf_mit = [&](const std::string& encoder) {
    FfmpegLauf lauf{args_bauen(ffmpeg_auftrag, ziel, encoder, quelle, Clip{}), arbeit.mark_id, "clip-fortschritt",
                    dauer, von, 1.0, std::nullopt, {}};
    // A sequence of several runs comes to the encoder as raw frames, run by run.
    std::optional<TeilDatei> zwischen[2];
    std::array<std::string, 2> pfade;
    const std::optional<RohPlan> plan = rohplan(ffmpeg_auftrag, ziel, encoder, quelle);
    if (plan) {
      for (std::size_t i = 0; i < 2; ++i) {
        try {
          zwischen[i].emplace(ausgabe, ".roh");
        } catch (const Fehler& e) {
          throw Fehler(std::string("Teile zusammenfügen: ") + e.what());
        }
        pfade[i] = zwischen[i]->pfad().string();
      }
      lauf.argumente = plan->kodierer;
      lauf.zufuhr = [&](int fd) { rohbild_zufuehren(*plan, pfade, fd, sidecar::sidecar_pfad("ffmpeg"), ausgabe); };
    }
    const GraphDatei graph(lauf.argumente, ausgabe);
    laufzeit::blockierend([&] { ffmpeg_laufen_im_bereich(app, lauf); });
  };
  // Once, before any encoder runs: a lack of space is no encoder's fault.
  if (const auto plan = rohplan(ffmpeg_auftrag, ziel, erster, quelle))
    platz_pruefen(plan->zwischen_bytes, frei_in(ausgabe.parent_path()));
  if (erster == ENCODER_SOFTWARE) {
    lauf_mit(ENCODER_SOFTWARE);
    return ENCODER_SOFTWARE;
  }
  try {
    lauf_mit(erster);
    return erster;
  } catch (const std::exception& e) {
    melden("[clip]", erster + " gescheitert, Rückfall libx264: " + e.what());
  }
  lauf_mit(ENCODER_SOFTWARE);
  return ENCODER_SOFTWARE;
}

}  // namespace

ClipErgebnis clip_erzeugen_mit(const App& app, auftrag::ClipAuftrag auftrag, const RenderUmfeld& umfeld) {
  vorrang::faden_senken();  // the render's task and all it starts run below the window
  auftrag_pruefen(auftrag, true);
  dateien_pruefen(app, auftrag);
  const double geplant = dauer(plenvik(auftrag));
  // The file checked here is the one every run reads, whatever happens to its name meanwhile.
  const GehalteneQuelle gehalten(auftrag.quelle_pfad);
  const auftrag::QuelleInfo quelle = quelle_info(app, auftrag.quelle_pfad);
  if (auto f = folge_gegen_quelle(auftrag, quelle)) throw Fehler(*f);
  const fs::path ordner = ablage::ablage_ordner(app, "clips");
  const fs::path ausgabe = ordner / (auftrag.mark_id + ".mp4");

  // Two renders of one mark would write the same output and derived files.
  auto ticket = ProbeSperre::anmelden(clip_sperren(), auftrag.mark_id);
  std::lock_guard lock(ticket.mutex());

  // Temporary files of renders that died with their program, of any mark (see reste.hpp).
  reste_entfernen(ordner);

  auftrag::ClipAuftrag arbeit = std::move(auftrag);
  const auftrag::StufenErgebnis stufen = auftrag::stufen_laufen(*umfeld.stufen, app, arbeit, quelle, ordner);

  // A name of this run's own: nothing else (an ffmpeg left over from a killed program) writes
  // into it, and it is removed unless the render gets as far as renaming it.
  const auto teil = [&] {
    try {
      return std::make_unique<TeilDatei>(ausgabe, ".mp4");
    } catch (const Fehler& e) {
      throw Fehler(std::string("Clip anlegen: ") + e.what());
    }
  }();
  const std::string teil_text = text::pfad_text(teil->pfad());
  auftrag::ClipAuftrag gelesen = arbeit;
  gelesen.quelle_pfad = gehalten.lesepfad();
  std::string encoder;
  try {
    encoder = kodieren(app, gelesen, ausgabe, kindprozess::datei_adresse(teil_text), quelle, umfeld.erster_encoder,
                       stufen.kodieren_ab, geplant);
    // Never a clip shorter than its parts: a reader that met a damaged packet ends without error.
    if (auto kurz = laenge_pruefen(clip_messen(sidecar::sidecar_pfad("ffprobe"), teil_text), geplant,
                                   baustein::arbeits_fps(quelle.fps)))
      throw Fehler(*kurz);
  } catch (const Fehler& e) {
    fehlschlag_erklaeren(e.what(), gehalten, arbeit, quelle, ordner);
    throw;
  }
  gehalten.pruefen();

  std::error_code fehler;
  const auto groesse = fs::file_size(teil->pfad(), fehler);
  if (fehler) throw Fehler("Clip lesen: " + fehler.message());
  const auftrag::QuelleInfo fertig = quelle_info(app, teil_text);
  try {
    teil->ablegen(ausgabe);
  } catch (const Fehler& e) {
    throw Fehler(std::string("Clip ablegen: ") + e.what());
  }

  try {
    app.senden("clip-fortschritt", ClipFortschritt::neu(arbeit.mark_id, 1.0));
  } catch (...) {
    // The page may be gone; the clip is done.
  }
  ClipErgebnis ergebnis;
  ergebnis.mark_id = arbeit.mark_id;
  ergebnis.pfad = text::pfad_text(ausgabe);
  ergebnis.groesse = groesse;
  ergebnis.dauer = fertig.dauer > 0 ? fertig.dauer : geplant;
  ergebnis.breite = fertig.breite;
  ergebnis.hoehe = fertig.hoehe;
  ergebnis.encoder = encoder;
  ergebnis.maske_zweifel = stufen.zweifel;
  ergebnis.maske_fehler = stufen.maske_fehler;
  return ergebnis;
}

ClipErgebnis clip_erzeugen(const App& app, auftrag::ClipAuftrag auftrag, const auftrag::Stufen& stufen) {
  return clip_erzeugen_mit(app, std::move(auftrag), {erster_encoder(), &stufen});
}

}  // namespace vesk::clips
