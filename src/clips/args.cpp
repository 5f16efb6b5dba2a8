#include "clips/args.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "clips/bausteine.hpp"
#include "clips/blendekette.hpp"
#include "clips/folgeketten.hpp"
#include "clips/tonketten.hpp"
#include "clips/zeitachse.hpp"
#include "clips/zoom_kette.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

std::string verbinden(const std::vector<std::string>& texte) {
  std::string aus;
  for (std::size_t i = 0; i < texte.size(); ++i) aus += (i > 0 ? ";" : "") + texte[i];
  return aus;
}

void anhaengen(std::vector<std::string>& args, std::initializer_list<std::string> mehr) {
  args.insert(args.end(), mehr);
}

// Frame kinds write raw frames to standard output: no progress records, only errors on stderr.
void rahmen_kopf(std::vector<std::string>& args) {
  std::erase_if(args, [](const std::string& a) { return a == "-progress" || a == "pipe:1"; });
  args.insert(args.begin() + 1, {"-loglevel", "error", "-nostdin"});
}

void rahmen_ende(std::vector<std::string>& args, const std::vector<std::string>& graph, const std::string& label,
                 double d) {
  anhaengen(args, {"-filter_complex", verbinden(graph), "-map", "[" + label + "]", "-an", "-t", fest(d, 4), "-f",
                   "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
}

// Sample delay that places a sound at `ab` seconds, padded to the clip's `d` seconds.
std::string verzoegerung(double ab, double d) {
  return "adelay=delays=" + baustein::ganz(ab * 48000) +
         "S:all=1,apad=whole_dur=" + fest(d, 4) + ",asetpts=N/SR/TB";
}

bool hat_zoom(const std::optional<std::vector<ZoomPunkt>>& punkte) {
  return punkte && std::any_of(punkte->begin(), punkte->end(), [](const ZoomPunkt& p) { return p.faktor > 1.000001; });
}

std::size_t eingaenge(const std::vector<std::string>& args) {
  return static_cast<std::size_t>(std::count(args.begin(), args.end(), std::string("-i")));
}

}  // namespace

std::string erster_encoder() {
  std::error_code fehler;
  return std::filesystem::exists(VAAPI_GERAET, fehler) ? ENCODER_VAAPI : ENCODER_SOFTWARE;
}

std::vector<std::string> args_bauen(const ClipAuftrag& auftrag, const std::string& ausgabe_pfad,
                                    const std::string& encoder, const QuelleInfo& quelle, const Ausgabeart& art) {
  const Zeitachse achse = plenvik(auftrag);
  const double d = dauer(achse);
  const double h = baustein::halbes_bild(quelle.fps);
  const double f = baustein::arbeits_fps(quelle.fps);
  const std::uint32_t s = std::max(quelle.breite, quelle.hoehe);
  const bool m = auftrag.musik_pfad.has_value();
  const bool t = auftrag.takt.has_value();
  const bool w = quelle.ton && auftrag.original_ton && !(m && t);
  const auto* bereich = std::get_if<Bereich>(&achse);
  const auto* stuecke = std::get_if<Stuecke>(&achse);
  const auto* folge = std::get_if<Folge>(&achse);
  const bool nur_ton = std::holds_alternative<NurTon>(art);
  const bool vaapi = encoder == ENCODER_VAAPI && std::holds_alternative<Clip>(art);

  std::vector<std::string> args = {"-y", "-hide_banner", "-nostats", "-progress", "pipe:1"};
  if (vaapi) anhaengen(args, {"-vaapi_device", VAAPI_GERAET});

  // Source inputs.
  double stuecke_seek = 0;
  if (bereich) {
    anhaengen(args, {"-ss", fest(bereich->von, 4), "-t", fest(bereich->bis - bereich->von, 4), "-i",
                     auftrag.quelle_pfad});
  } else if (stuecke) {
    double v = std::numeric_limits<double>::infinity();
    for (const auto& st : *stuecke->stuecke)
      if (!std::isnan(st.von)) v = std::min(v, st.von);
    stuecke_seek = std::isfinite(v) ? baustein::auf_4(std::max(v - h, 0.0)) : 0.0;
    anhaengen(args, {"-ss", fest(stuecke_seek, 4), "-i", auftrag.quelle_pfad});
  } else {
    for (const auto& teil : *folge->teile) {
      const auto& ersatz = ersatz_datei(teil);
      if (!nur_ton && ersatz) {
        anhaengen(args, {"-i", *ersatz});
        continue;
      }
      const double ss = teil_seek(teil, quelle.fps);
      anhaengen(args, {"-ss", fest(ss, 4), "-t", fest(std::max(teil.bis - ss, 0.0), 4), "-i", auftrag.quelle_pfad});
    }
  }

  std::vector<std::string> graph;

  if (const auto* maske = std::get_if<Maskenbilder>(&art)) {
    rahmen_kopf(args);
    std::string label = "0:v";
    if (stuecke) {
      graph.push_back(plenvikfolge_kette(*stuecke->stuecke, true, false, quelle.fps, stuecke_seek));
      label = "vsrc";
    } else if (folge) {
      const auto laeufe_b = bild_laeufe(*folge->teile, auftrag.blende);
      const auto vor = vorkette_je_teil(*folge->teile, laeufe_b, quelle.breite, quelle.hoehe);
      graph.push_back(folge_bildkette(*folge->teile, laeufe_b, vor, quelle.fps));
      label = "lauf0v";
    }
    const std::uint32_t kante = maske->kante ? *maske->kante : bildmass(quelle, arbeits_zoom(auftrag));
    graph.push_back("[" + label + "]fps=" + fest(f, 4) + "," + baustein::skalierung(kante) +
                    ",format=yuv420p,scale=" + std::to_string(maske->breite) + ":" + std::to_string(maske->hoehe) +
                    ":flags=area,format=rgb24[kout]");
    rahmen_ende(args, graph, "kout", d);
    return args;
  }

  if (const auto* nah = std::get_if<Nahbilder>(&art); nah && folge) {
    rahmen_kopf(args);
    const auto& teile = *folge->teile;
    const auto laeufe_b = bild_laeufe(teile, auftrag.blende);
    const auto vor = vorkette_je_teil(teile, laeufe_b, quelle.breite, quelle.hoehe);
    graph.push_back(folge_bildkette(teile, laeufe_b, vor, quelle.fps));
    folge_bild_teile(auftrag, teile, quelle, teile.size(), true, args, graph);
    graph.push_back("[vout]scale=in_color_matrix=" + nah->farbmatrix + ":in_range=" + nah->farbbereich +
                    ":flags=accurate_rnd+full_chroma_int,format=rgb24[nah]");
    rahmen_ende(args, graph, "nah", d);
    return args;
  }

  // Music input; its index follows the source inputs.
  const std::size_t musik_index = folge ? folge->teile->size() : 1;
  const std::string a_m = std::to_string(musik_index) + ":a";
  double lage_s = 0, lage_e = 0;
  if (auftrag.musik_lage) {
    lage_s = std::clamp(auftrag.musik_lage->ab, 0.0, std::max(d, 0.0));
    lage_e = std::clamp(auftrag.musik_lage->bis, lage_s, std::max(d, lage_s));
  }
  if (m) {
    double tm = d;
    if (t)
      tm = auftrag.takt->start_sec + (auftrag.musik_lage ? lage_e - lage_s : d) * auftrag.takt->speed + 2;
    else if (auftrag.musik_lage)
      tm = std::max(auftrag.musik_lage->lied_ab, 0.0) + (lage_e - lage_s) + 0.5;
    anhaengen(args, {"-stream_loop", "-1", "-t", fest(tm, 3), "-i", *auftrag.musik_pfad});
  }

  // Pre-chains and picture chains.
  const std::string a_s = bereich ? "0:a" : "asrc";
  if (stuecke) {
    if (!(nur_ton && !w)) graph.push_back(plenvikfolge_kette(*stuecke->stuecke, !nur_ton, w, quelle.fps, stuecke_seek));
  } else if (folge) {
    const auto& teile = *folge->teile;
    if (!(nur_ton && !w)) {
      const auto laeufe_b = bild_laeufe(teile, auftrag.blende);
      const auto vor = vorkette_je_teil(teile, laeufe_b, quelle.breite, quelle.hoehe);
      graph.push_back(folge_kette(teile, !nur_ton, w, laeufe_b, vor, quelle.fps));
    }
    if (!nur_ton) folge_bild_teile(auftrag, teile, quelle, teile.size(), false, args, graph);
  }
  if (!folge && !nur_ton) {
    const std::string ein = bereich ? "0:v" : "vsrc";
    const bool kamera = hat_zoom(auftrag.zoom);
    const std::uint32_t grenze = kamera ? bildmass(quelle, auftrag.zoom) : 1920;
    const std::string ziel = kamera ? "varbeit" : "vout";
    if (!auftrag.blende) {
      if (kamera)
        graph.push_back("[" + ein + "]fps=" + fest(f, 4) + "," + baustein::skalierung(grenze) + ",format=yuv420p[varbeit]");
      else
        graph.push_back("[" + ein + "]" + baustein::skalierung(1920) + "[vout]");
    } else {
      const auto& bl = *auftrag.blende;
      anhaengen(args, {"-f", "rawvideo", "-pix_fmt", "gray", "-video_size",
                       std::to_string(bl.breite) + "x" + std::to_string(bl.hoehe), "-framerate", std::to_string(bl.fps),
                       "-t", fest(d, 3), "-i", bl.spur_pfad});
      const std::size_t spur = m ? 2 : 1;
      std::optional<std::string> maske_label, saal_label;
      if (bl.maske_pfad) {
        anhaengen(args, {"-i", *bl.maske_pfad});
        maske_label = std::to_string(spur + 1) + ":v";
        if (bl.saal_pfad) {
          anhaengen(args, {"-i", *bl.saal_pfad});
          saal_label = std::to_string(spur + 2) + ":v";
        }
      }
      const double anteil = std::min(static_cast<double>(grenze) / std::max(s, 1u), 1.0);
      graph.push_back(blende_kette_von(quelle.fps, bl, grenze, baustein::gerade(anteil * quelle.breite),
                                       std::to_string(spur) + ":v", maske_label, saal_label, ein, ziel));
    }
    if (kamera) {
      const double q = std::min(1920.0 / std::max(s, 1u), 1.0);
      graph.push_back("[varbeit]" +
                      zoom_kette(*auftrag.zoom, baustein::gerade(q * quelle.breite), baustein::gerade(q * quelle.hoehe), f) +
                      "[vout]");
    }
  }
  std::string bild_label = "vout";
  if (vaapi) {
    graph.push_back("[vout]format=nv12,hwupload[vhw]");
    bild_label = "vhw";
  }

  // Sound chains.
  const double v = std::clamp(auftrag.musik_lautstaerke, 0.0, 1.0);
  if (m && t) {
    if (auftrag.musik_lage)
      graph.push_back("[" + a_m + "]" + demo_tonkette(*auftrag.takt, lage_e - lage_s) + "," +
                      verzoegerung(lage_s, d) + "[aout]");
    else
      graph.push_back("[" + a_m + "]" + demo_tonkette(*auftrag.takt, d) + "[aout]");
  } else if (m) {
    if (auftrag.musik_lage)
      graph.push_back("[" + a_m + "]" + TON_FORMAT + ",atrim=start=" + fest(std::max(auftrag.musik_lage->lied_ab, 0.0), 4) +
                      ":duration=" + fest(lage_e - lage_s, 4) + ",asetpts=PTS-STARTPTS," +
                      baustein::blenden(lage_e - lage_s) + "," + verzoegerung(lage_s, d) + ",volume=" + fest(v, 3) +
                      "[bed]");
    else
      graph.push_back("[" + a_m + "]" + TON_FORMAT + ",volume=" + fest(v, 3) + "[bed]");
    if (w) {
      graph.push_back("[" + a_s + "]" + TON_FORMAT + "[voice]");
      graph.push_back("[voice][bed]amix=inputs=2:duration=longest:dropout_transition=0:normalize=0[mx]");
    } else {
      graph.push_back("[bed]anull[mx]");
    }
    graph.push_back("[mx]loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000," + baustein::blenden(d) + "[aout]");
  } else if (w) {
    graph.push_back("[" + a_s + "]" + TON_FORMAT + "," + baustein::blenden(d) + "[aout]");
  }

  // Source-sound segments, mixed over whatever sound there is.
  bool segmente = false;
  if (quelle.ton) {
    const auto teile = o_ton_teile(auftrag.o_ton, d);
    if (!teile.empty()) {
      segmente = true;
      std::string mix;
      std::size_t labels = 0;
      for (auto it = graph.rbegin(); it != graph.rend(); ++it) {
        if (it->size() >= 6 && it->compare(it->size() - 6, 6, "[aout]") == 0) {
          it->replace(it->size() - 6, 6, "[agrund]");
          mix = "[agrund]";
          labels = 1;
          break;
        }
      }
      for (std::size_t i = 0; i < teile.size(); ++i) {
        const auto& o = teile[i];
        const double len = o.bis - o.von;
        const std::size_t k = eingaenge(args);
        anhaengen(args, {"-ss", fest(o.von, 4), "-t", fest(len, 4), "-i", auftrag.quelle_pfad});
        const double ein = std::clamp(o.ein, 0.005, len / 2);
        const double aus = std::clamp(o.aus, 0.005, len / 2);
        const double pegel = std::clamp(o.pegel, 0.0, 1.5);
        const std::string n = std::to_string(i);
        graph.push_back("[" + std::to_string(k) + ":a]" + TON_FORMAT + ",atrim=duration=" + fest(len, 4) +
                        ",asetpts=PTS-STARTPTS,volume=" + fest(pegel, 3) + ",afade=t=in:d=" + fest(ein, 3) +
                        ",afade=t=out:st=" + fest(std::max(len - aus, 0.0), 3) + ":d=" + fest(aus, 3) + "," +
                        verzoegerung(o.ab, d) + "[ot" + n + "]");
        mix += "[ot" + n + "]";
        ++labels;
      }
      if (labels != 1)
        graph.push_back(mix + "amix=inputs=" + std::to_string(labels) +
                        ":duration=longest:dropout_transition=0:normalize=0[aout]");
      else
        graph.push_back(mix + "anull[aout]");
    }
  }
  const bool mit_ton = segmente || m || (quelle.ton && auftrag.original_ton);

  if (nur_ton) {
    anhaengen(args, {"-filter_complex", verbinden(graph), "-map", "[aout]", "-vn", "-c:a", "aac", "-b:a", "160k", "-ar",
                     "48000", "-ac", "2", "-movflags", "+faststart", "-t", fest(d, 4), "-f", "mp4", ausgabe_pfad});
    return args;
  }
  anhaengen(args, {"-filter_complex", verbinden(graph), "-map", "[" + bild_label + "]"});
  if (mit_ton)
    anhaengen(args, {"-map", "[aout]", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2"});
  else
    args.push_back("-an");
  if (vaapi)
    anhaengen(args, {"-c:v", ENCODER_VAAPI, "-qp", "21"});
  else
    anhaengen(args, {"-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-pix_fmt", "yuv420p"});
  anhaengen(args, {"-movflags", "+faststart", "-t", fest(d, 4), ausgabe_pfad});
  return args;
}

}  // namespace vesk::clips
