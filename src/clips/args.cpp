/*
 * Turns a clip job into a complete ffmpeg argument list. An entry point derives the values of a
 * Bau, then liste adds the inputs, the filter chains and finally the maps and encoders. Chains
 * find each other by label: picture steps end in [vout], sound steps in [aout]. Inputs are
 * addressed by position, so the order sources, music, picture extras, sound segments must hold, or
 * the numbers in the graph point at the wrong file. The lists for raw frames leave this path early
 * and write pixels to standard output.
 */
#include "clips/args.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "clips/args_quellen.hpp"
#include "clips/bausteine.hpp"
#include "clips/blendekette.hpp"
#include "clips/folgeketten.hpp"
#include "clips/tonketten.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/zoom_kette.hpp"
#include "lib/kindprozess.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

// A semicolon separates independent chains in a filter graph; within a chain the filters are
// joined by commas.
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
  // The frames go to pipe:1 themselves, so progress text sent there would land between the pixels.
  // Option and value are removed together.
  std::erase_if(args, [](const std::string& a) { return a == "-progress" || a == "pipe:1"; });
  // Inserted behind the first argument, which requires a list that is not empty; liste starts its
  // list with -y.
  args.insert(args.begin() + 1, {"-loglevel", "error", "-nostdin"});
}

// label is given without brackets. The output is bare rgb24 without a header, so the reader must
// know width and height to split it into frames.
void rahmen_ende(std::vector<std::string>& args, const std::vector<std::string>& graph, const std::string& label,
                 double d) {
  anhaengen(args, {"-filter_complex", verbinden(graph), "-map", "[" + label + "]", "-an", "-t", fest(d, 4), "-f",
                   "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
}

// Sample delay that places a sound at `ab` seconds, padded to the clip's `d` seconds.
std::string verzoegerung(double ab, double d) {
  // The delay counts samples, so the sound has to arrive at 48 kHz: an ab of 1.5 comes to 72000
  // samples. apad fills with silence up to d, and asetpts then numbers the time stamps from the
  // sample count.
  return "adelay=delays=" + baustein::ganz(ab * 48000) +
         "S:all=1,apad=whole_dur=" + fest(d, 4) + ",asetpts=N/SR/TB";
}

bool hat_zoom(const std::optional<std::vector<auftrag::ZoomPunkt>>& punkte) {
  // The small margin keeps a factor of 1 with rounding noise from counting as a zoom. One point
  // above it is enough; a missing or empty list means no zoom.
  return punkte && std::any_of(punkte->begin(), punkte->end(), [](const auftrag::ZoomPunkt& p) { return p.faktor > 1.000001; });
}

// ffmpeg numbers inputs from 0, so the count so far is the index of the next one. Callers have to
// ask before they append their input.
std::size_t eingaenge(const std::vector<std::string>& args) {
  return static_cast<std::size_t>(std::count(args.begin(), args.end(), std::string("-i")));
}

// The source's colour tags on raw frames, which carry none (the encoder writes them into the
// clip as it did from the decoded frames): the names the tagging filter knows, others left out.
std::string farben(const auftrag::QuelleInfo& q) {
  static const std::vector<std::string> BEREICHE = {"tv", "pc"};
  static const std::vector<std::string> PRIMAER = {"bt709",    "bt470m",   "bt470bg",  "smpte170m", "smpte240m",
                                                   "film",     "bt2020",   "smpte428", "smpte431",  "smpte432",
                                                   "jedec-p22", "ebu3213"};
  static const std::vector<std::string> KURVEN = {"bt709",        "bt470m",       "bt470bg",   "smpte170m",
                                                  "smpte240m",    "linear",       "log100",    "log316",
                                                  "iec61966-2-4", "bt1361e",      "iec61966-2-1", "bt2020-10",
                                                  "bt2020-12",    "smpte2084",    "smpte428",  "arib-std-b67"};
  static const std::vector<std::string> MATRIZEN = {"gbr",       "bt709",    "fcc",     "bt470bg", "smpte170m",
                                                    "smpte240m", "ycgco",    "bt2020nc", "bt2020c", "smpte2085",
                                                    "chroma-derived-nc", "chroma-derived-c", "ictcp"};
  std::string aus;
  // A value outside its table, an empty one included, is dropped, because a single unknown name
  // would make ffmpeg refuse the whole graph.
  const auto setzen = [&](const char* name, const std::string& wert, const std::vector<std::string>& bekannt) {
    if (std::find(bekannt.begin(), bekannt.end(), wert) == bekannt.end()) return;
    aus += (aus.empty() ? "" : ":") + std::string(name) + "=" + wert;
  };
  setzen("range", q.farbbereich, BEREICHE);
  setzen("color_primaries", q.farbprimaer, PRIMAER);
  setzen("color_trc", q.farbkurve, KURVEN);
  setzen("colorspace", q.farbmatrix, MATRIZEN);
  // The trailing comma lets the caller put the next filter straight behind it, also when nothing
  // is set. With range tv and matrix bt709 the result is "setparams=range=tv:colorspace=bt709,".
  return aus.empty() ? "" : "setparams=" + aus + ",";
}

std::string masse_text(std::uint32_t breite, std::uint32_t hoehe) {
  return std::to_string(breite) + "x" + std::to_string(hoehe);
}

// The depth of field of run [von, bis) of a sequence rendered alone: its stretch of the focus
// track, its person mask and plate (the j-th of the blurred runs).
std::optional<SpurAusschnitt> lauf_tiefe(const auftrag::ClipAuftrag& ganz, const Laufbild& lauf,
                                         auftrag::ClipAuftrag& teil_auftrag) {
  if (!ganz.blende) return std::nullopt;
  const auto& teile = *ganz.folge;
  const auto laeufe_b = bild_laeufe(teile, ganz.blende);
  // Looks up the run in the whole sequence by its first part; its position k then tells how many
  // blurred runs come before it, which is its place in the mask list.
  std::size_t k = 0;
  while (k < laeufe_b.size() && laeufe_b[k].von != lauf.von) ++k;
  const std::size_t j = verwischte_vor(teile, *ganz.blende, k);
  const auto& bl = *ganz.blende;
  auto& eigen = *teil_auftrag.blende;
  // The copied job still lists the masks of all blurred runs. Rendered alone, this run is the
  // first one, so only its own entries may remain.
  eigen.masken.clear();
  eigen.saele.clear();
  if (j < bl.masken.size()) {
    eigen.masken.push_back(bl.masken[j]);
    // Plates pair up with masks by position, which holds only when both lists have the same
    // length.
    if (bl.saele.size() == bl.masken.size()) eigen.saele.push_back(bl.saele[j]);
  }
  return spur_ausschnitt(teile, {lauf.von, lauf.bis});
}

}  // namespace

std::string erster_encoder() {
  // Tests only that the device exists, not that it can encode. A path that cannot be examined
  // counts as absent.
  std::error_code fehler;
  return std::filesystem::exists(VAAPI_GERAET, fehler) ? ENCODER_VAAPI : ENCODER_SOFTWARE;
}

namespace {

// What every step of the argument list reads: the job, its source and the values derived once.
struct Bau {
  // Job and source are borrowed, so both must outlive the Bau.
  const auftrag::ClipAuftrag& auftrag;
  const auftrag::QuelleInfo& quelle;
  auftrag::Zeitachse achse;
  double d = 0;  // clip length in seconds
  double h = 0;  // half a source frame in seconds
  double f = 0;  // working frame rate
  std::uint32_t s = 0;  // long edge of the source in pixels
  bool m = false;  // music
  bool t = false;  // beat-locked music
  bool w = false;  // the source's own sound under the clip
  bool nur_ton = false;
  bool vaapi = false;
  double lage_s = 0, lage_e = 0;  // the music's place in the clip, seconds
  // Where the input for pieces starts, in source seconds. quell_eingaenge sets it and the chain
  // for the pieces reads it, so the inputs must be built first.
  double stuecke_seek = 0;
  // The pointer that matches the kind of achse is set and the other two stay null. quell_eingaenge
  // takes the sequence as given when the first two are null.
  const auftrag::Bereich* bereich = nullptr;
  const auftrag::Stuecke* stuecke = nullptr;
  const auftrag::Folge* folge = nullptr;
  const BildRohr* rohr = nullptr;  // the picture of the parts arrives as raw frames
};

// Fills the derived values in place: the pointers point into `b.achse`.
void bau_fuellen(Bau& b, const std::string& encoder, const Ausgabeart& art) {
  const auto& auftrag = b.auftrag;
  const auto& quelle = b.quelle;
  b.d = dauer(b.achse);
  b.h = baustein::halbes_bild(quelle.fps);
  b.f = baustein::arbeits_fps(quelle.fps);
  b.s = std::max(quelle.breite, quelle.hoehe);
  b.m = auftrag.musik_pfad.has_value();
  b.t = auftrag.takt.has_value();
  // Beat-locked music replaces the source's sound, while other music is mixed with it. Needs m and
  // t from the lines above.
  b.w = quelle.ton && auftrag.original_ton && !(b.m && b.t);
  // From here on the Bau must not be copied or moved, since these pointers would still lead into
  // the old achse.
  b.bereich = std::get_if<auftrag::Bereich>(&b.achse);
  b.stuecke = std::get_if<auftrag::Stuecke>(&b.achse);
  b.folge = std::get_if<auftrag::Folge>(&b.achse);
  b.nur_ton = std::holds_alternative<NurTon>(art);
  // Hardware encoding applies to a finished clip only; sound and raw frames go without it.
  b.vaapi = encoder == ENCODER_VAAPI && std::holds_alternative<Clip>(art);
  if (auftrag.musik_lage) {
    // Keeps the music inside the clip: in a clip of 10 s, a place from 8 to 14 becomes 8 to 10,
    // and one from 12 to 14 shrinks to nothing at 10. The inner max calls keep each lower bound
    // from exceeding its upper one, which std::clamp requires.
    b.lage_s = std::clamp(auftrag.musik_lage->ab, 0.0, std::max(b.d, 0.0));
    b.lage_e = std::clamp(auftrag.musik_lage->bis, b.lage_s, std::max(b.d, b.lage_s));
  }
}

// The source inputs: one seek for a range or pieces, one input per part of a sequence.
void quell_eingaenge(Bau& b, std::vector<std::string>& args) {
  const auto& auftrag = b.auftrag;
  if (b.bereich) {
    // Placed before -i, both options act on the input: ffmpeg jumps to the start and stops reading
    // after the range's length.
    anhaengen(args, {"-ss", fest(b.bereich->von, 4), "-t", fest(b.bereich->bis - b.bereich->von, 4), "-i",
                     auftrag.quelle_pfad});
  } else if (b.stuecke) {
    // All pieces share one input that starts at the earliest of them. NaN starts are skipped, and
    // without a usable start v stays infinite and the seek is 0.
    double v = std::numeric_limits<double>::infinity();
    for (const auto& st : *b.stuecke->stuecke)
      if (!std::isnan(st.von)) v = std::min(v, st.von);
    // Starts half a frame early so that the first wanted frame is not lost to rounding. With
    // pieces at 12.5 and 4.0 s and 25 fps, the input begins at 3.98 s.
    b.stuecke_seek = std::isfinite(v) ? baustein::auf_4(std::max(v - b.h, 0.0)) : 0.0;
    anhaengen(args, {"-ss", fest(b.stuecke_seek, 4), "-i", auftrag.quelle_pfad});
  } else {
    // Exactly one input per part, so a part's index is also its input index and music follows at
    // teile->size().
    for (const auto& teil : *b.folge->teile) {
      const auto& ersatz = ersatz_datei(teil);
      // With the picture from a pipe the prepared files are its runs' business: the sound is read
      // from the source, as in a sound-only list.
      if (!b.nur_ton && !b.rohr && ersatz) {
        // A prepared file is read from its beginning, without seek or length.
        anhaengen(args, {"-i", *ersatz});
        continue;
      }
      // The seek point need not equal the part's start, so the length runs from ss to bis; it is
      // kept from going negative.
      const double ss = teil_seek(teil, b.quelle.fps);
      anhaengen(args, {"-ss", fest(ss, 4), "-t", fest(std::max(teil.bis - ss, 0.0), 4), "-i", auftrag.quelle_pfad});
    }
  }
}

// Raw RGB frames for the mask stage.
std::vector<std::string> maskenbilder_args(const Bau& b, const Maskenbilder& maske, std::vector<std::string> args) {
  std::vector<std::string> graph;
  rahmen_kopf(args);
  std::string label = "0:v";
  // A range feeds 0:v directly, while pieces and sequences first need a chain that joins them. A
  // sequence continues from the label of run 0 alone.
  if (b.stuecke) {
    graph.push_back(plenvikfolge_kette(*b.stuecke->stuecke, true, false, b.quelle.fps, b.stuecke_seek));
    label = "vsrc";
  } else if (b.folge) {
    const auto laeufe_b = bild_laeufe(*b.folge->teile, b.auftrag.blende);
    const auto vor = vorkette_je_teil(*b.folge->teile, laeufe_b, b.quelle.breite, b.quelle.hoehe);
    graph.push_back(folge_bildkette(*b.folge->teile, laeufe_b, vor, b.quelle.fps));
    label = "lauf0v";
  }
  const std::uint32_t kante = maske.kante ? *maske.kante : bildmass(b.quelle, arbeits_zoom(b.auftrag));
  // The frame rate is set first so that there is one mask picture per working frame. The picture
  // passes through the working size before area averaging brings it down to the mask's size.
  graph.push_back("[" + label + "]fps=" + fest(b.f, 4) + "," + baustein::skalierung(kante) +
                  ",format=yuv420p,scale=" + std::to_string(maske.breite) + ":" + std::to_string(maske.hoehe) +
                  ":flags=area,format=rgb24[kout]");
  rahmen_ende(args, graph, "kout", b.d);
  return args;
}

// Raw RGB frames of the finished picture for the close-up stage.
std::vector<std::string> nahbilder_args(const Bau& b, const Nahbilder& nah, std::vector<std::string> args) {
  std::vector<std::string> graph;
  rahmen_kopf(args);
  // Relies on a sequence being set, which liste checks before it calls this.
  const auto& teile = *b.folge->teile;
  const auto laeufe_b = bild_laeufe(teile, b.auftrag.blende);
  const auto vor = vorkette_je_teil(teile, laeufe_b, b.quelle.breite, b.quelle.hoehe);
  graph.push_back(folge_bildkette(teile, laeufe_b, vor, b.quelle.fps));
  // Adds inputs as well as chains, so args and graph both grow here; the picture ends up in
  // [vout].
  folge_bild_teile(b.auftrag, teile, b.quelle, teile.size(), true, args, graph);
  // The frames' size is set here once more, from the size the close-up stage reads them at.
  const auto [breite, hoehe] = arbeits_masse(b.quelle, arbeits_zoom(b.auftrag));
  // Matrix and range are named outright, so the conversion to RGB does not depend on tags the
  // frames may lack.
  graph.push_back("[vout]scale=" + std::to_string(breite) + ":" + std::to_string(hoehe) +
                  ":in_color_matrix=" + nah.farbmatrix + ":in_range=" + nah.farbbereich +
                  ":flags=accurate_rnd+full_chroma_int,format=rgb24[nah]");
  rahmen_ende(args, graph, "nah", b.d);
  return args;
}

// The music input; its index follows the source inputs.
void musik_eingang(const Bau& b, std::vector<std::string>& args) {
  if (!b.m) return;
  const auto& auftrag = b.auftrag;
  // How much of the song to read; -stream_loop -1 repeats it without end, so this limit is what
  // stops it. Beat-locked from second 10, over 20 s at speed 1.05, that is 10 + 21 + 2 = 33 s.
  // With a place of 10 s and lied_ab 30 it is 40.5 s. The surplus leaves the sound chains enough
  // to cut from.
  double tm = b.d;
  if (b.t)
    tm = auftrag.takt->start_sec + (auftrag.musik_lage ? b.lage_e - b.lage_s : b.d) * auftrag.takt->speed + 2;
  else if (auftrag.musik_lage)
    tm = std::max(auftrag.musik_lage->lied_ab, 0.0) + (b.lage_e - b.lage_s) + 0.5;
  anhaengen(args, {"-stream_loop", "-1", "-t", fest(tm, 3), "-i", *auftrag.musik_pfad});
}

// The picture of a range or of pieces: scaled, blurred along the focus track, zoomed.
void einzelbild_kette(const Bau& b, std::vector<std::string>& args, std::vector<std::string>& graph) {
  const auto& auftrag = b.auftrag;
  const auto& quelle = b.quelle;
  // vsrc is the joined picture of the pieces, which bild_ketten has already put into the graph.
  const std::string ein = b.bereich ? "0:v" : "vsrc";
  const bool kamera = hat_zoom(auftrag.zoom);
  // A zoom enlarges part of the picture, so bildmass decides the working size for it; otherwise
  // the long edge stops at 1920. With a zoom the result goes to [varbeit] first and the last step
  // makes [vout] from it.
  const std::uint32_t grenze = kamera ? bildmass(quelle, auftrag.zoom) : 1920;
  const std::string ziel = kamera ? "varbeit" : "vout";
  if (!auftrag.blende) {
    if (kamera)
      graph.push_back("[" + ein + "]fps=" + fest(b.f, 4) + "," + baustein::skalierung(grenze) + ",format=yuv420p[varbeit]");
    else
      graph.push_back("[" + ein + "]" + baustein::skalierung(1920) + "[vout]");
  } else {
    const auto& bl = *auftrag.blende;
    // The track has no header, so pixel format, size and rate must stand before its -i, and they
    // have to match how it was written.
    anhaengen(args, {"-f", "rawvideo", "-pix_fmt", "gray", "-video_size",
                     std::to_string(bl.breite) + "x" + std::to_string(bl.hoehe), "-framerate", std::to_string(bl.fps),
                     "-t", fest(b.d, 3), "-i", bl.spur_pfad});
    // Range and pieces use one source input, so the track is input 1, or 2 behind music. Mask and
    // plate follow directly, and a plate is used only together with a mask.
    const std::size_t spur = b.m ? 2 : 1;
    std::optional<std::string> maske_label, saal_label;
    if (bl.maske_pfad) {
      anhaengen(args, {"-i", *bl.maske_pfad});
      maske_label = std::to_string(spur + 1) + ":v";
      if (bl.saal_pfad) {
        anhaengen(args, {"-i", *bl.saal_pfad});
        saal_label = std::to_string(spur + 2) + ":v";
      }
    }
    // The share by which the source shrinks to the working size, never above 1: a long edge of
    // 3840 against 1920 gives 0.5. The 1 guards the division when the size is 0.
    const double anteil = std::min(static_cast<double>(grenze) / std::max(b.s, 1u), 1.0);
    graph.push_back(blende_kette_von(quelle.fps, bl, grenze, baustein::gerade(anteil * quelle.breite),
                                     std::to_string(spur) + ":v", maske_label, saal_label, ein, ziel));
  }
  if (kamera) {
    // The final size is limited to 1920 regardless of the working size: 3840 × 2160 gives q = 0.5
    // and leaves the zoom at 1920 × 1080.
    const double q = std::min(1920.0 / std::max(b.s, 1u), 1.0);
    graph.push_back("[varbeit]" +
                    zoom_kette(*auftrag.zoom, baustein::gerade(q * quelle.breite), baustein::gerade(q * quelle.hoehe), b.f) +
                    "[vout]");
  }
}

// Pre-chains and picture chains; the label of the finished picture.
std::string bild_ketten(const Bau& b, std::vector<std::string>& args, std::vector<std::string>& graph) {
  if (b.stuecke) {
    // A sound-only list that does not use the source's sound needs neither output of this chain,
    // so it is left out.
    if (!(b.nur_ton && !b.w))
      graph.push_back(plenvikfolge_kette(*b.stuecke->stuecke, !b.nur_ton, b.w, b.quelle.fps, b.stuecke_seek));
  } else if (b.folge) {
    const auto& teile = *b.folge->teile;
    if (!(b.nur_ton && !b.w)) {
      const auto laeufe_b = bild_laeufe(teile, b.auftrag.blende);
      const auto vor = vorkette_je_teil(teile, laeufe_b, b.quelle.breite, b.quelle.hoehe);
      // With the picture coming from a pipe, the parts are joined for their sound only, and not at
      // all when that is unused.
      if (!b.rohr || b.w) graph.push_back(folge_kette(teile, !b.nur_ton && !b.rohr, b.w, laeufe_b, vor, b.quelle.fps));
    }
    if (!b.nur_ton && b.rohr) {
      // Taken before the pipe is appended, so k is the pipe's own index behind the parts and any
      // music.
      const std::size_t k = eingaenge(args);
      anhaengen(args, {"-f", "rawvideo", "-pix_fmt", b.rohr->format, "-s", masse_text(b.rohr->breite, b.rohr->hoehe),
                       "-framerate", fest(b.f, 4), "-i", "pipe:0"});
      // Raw frames carry neither colour tags nor a pixel shape, so both are stated before the
      // picture counts as finished.
      graph.push_back("[" + std::to_string(k) + ":v]" + farben(b.quelle) + "setsar=1[vout]");
    } else if (!b.nur_ton) {
      folge_bild_teile(b.auftrag, teile, b.quelle, teile.size(), false, args, graph);
    }
  }
  if (!b.folge && !b.nur_ton) einzelbild_kette(b, args, graph);
  if (!b.vaapi) return "vout";
  // The hardware encoder reads frames from device memory; hwupload puts them there and uses the
  // device named at the head of the list.
  graph.push_back("[vout]format=nv12,hwupload[vhw]");
  return "vhw";
}

// Music and the source's own sound into [aout].
void ton_ketten(const Bau& b, std::vector<std::string>& graph) {
  const auto& auftrag = b.auftrag;
  // Matches quell_eingaenge: a sequence has one input per part, the other kinds have exactly one.
  const std::size_t musik_index = b.folge ? b.folge->teile->size() : 1;
  const std::string a_m = std::to_string(musik_index) + ":a";
  const std::string a_s = b.bereich ? "0:a" : "asrc";
  const double v = std::clamp(auftrag.musik_lautstaerke, 0.0, 1.0);
  // Beat-locked music stands alone, since b.w is false then. With a place it is rendered for that
  // length only and then moved to lage_s.
  if (b.m && b.t) {
    if (auftrag.musik_lage)
      graph.push_back("[" + a_m + "]" + demo_tonkette(*auftrag.takt, b.lage_e - b.lage_s) + "," +
                      verzoegerung(b.lage_s, b.d) + "[aout]");
    else
      graph.push_back("[" + a_m + "]" + demo_tonkette(*auftrag.takt, b.d) + "[aout]");
  } else if (b.m) {
    // The section is cut from the song and its time stamps restart at 0 before the fades and the
    // delay, as both count from the start of the section.
    if (auftrag.musik_lage)
      graph.push_back("[" + a_m + "]" + TON_FORMAT + ",atrim=start=" + fest(std::max(auftrag.musik_lage->lied_ab, 0.0), 4) +
                      ":duration=" + fest(b.lage_e - b.lage_s, 4) + ",asetpts=PTS-STARTPTS," +
                      baustein::blenden(b.lage_e - b.lage_s) + "," + verzoegerung(b.lage_s, b.d) + ",volume=" + fest(v, 3) +
                      "[bed]");
    else
      graph.push_back("[" + a_m + "]" + TON_FORMAT + ",volume=" + fest(v, 3) + "[bed]");
    // normalize=0 keeps amix from lowering both inputs, and duration=longest lets the longer one
    // run on when the other ends.
    if (b.w) {
      graph.push_back("[" + a_s + "]" + TON_FORMAT + "[voice]");
      graph.push_back("[voice][bed]amix=inputs=2:duration=longest:dropout_transition=0:normalize=0[mx]");
    } else {
      // Only renames the label, so the loudness step below reads [mx] in either case.
      graph.push_back("[bed]anull[mx]");
    }
    // loudnorm raises the sample rate internally, so the sound is brought back to 48 kHz. The
    // fades come last so that the level control does not even them out.
    graph.push_back("[mx]loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000," + baustein::blenden(b.d) + "[aout]");
  } else if (b.w) {
    graph.push_back("[" + a_s + "]" + TON_FORMAT + "," + baustein::blenden(b.d) + "[aout]");
  }
}

// A chain that gives the clip's sound.
bool gibt_ton(const std::string& kette) { return kette.ends_with("[aout]"); }

// Source-sound segments, mixed over whatever sound there is; true when there are any.
bool o_ton_segmente(const Bau& b, std::vector<std::string>& args, std::vector<std::string>& graph) {
  if (!b.quelle.ton) return false;
  const auto teile = o_ton_teile(b.auftrag.o_ton, b.d);
  if (teile.empty()) return false;
  std::string mix;
  std::size_t labels = 0;
  // A label can be produced only once. An existing [aout] is therefore renamed to [agrund],
  // replacing its six characters, and becomes the first input of the mix.
  for (auto it = graph.rbegin(); it != graph.rend(); ++it) {
    if (gibt_ton(*it)) {
      it->replace(it->size() - 6, 6, "[agrund]");
      mix = "[agrund]";
      labels = 1;
      break;
    }
  }
  for (std::size_t i = 0; i < teile.size(); ++i) {
    const auto& o = teile[i];
    const double len = o.bis - o.von;
    // Each segment opens the source again as an input of its own, counted before it is appended.
    const std::size_t k = eingaenge(args);
    anhaengen(args, {"-ss", fest(o.von, 4), "-t", fest(len, 4), "-i", b.auftrag.quelle_pfad});
    // Each fade lasts at least 5 ms and at most half the segment, so the two cannot overlap: a
    // fade of 0.8 s in a 1 s segment becomes 0.5 s. std::clamp needs a segment of at least 0.01 s
    // for this.
    const double ein = std::clamp(o.ein, 0.005, len / 2);
    const double aus = std::clamp(o.aus, 0.005, len / 2);
    const double pegel = std::clamp(o.pegel, 0.0, 1.5);
    const std::string n = std::to_string(i);
    // The fades count from the segment's start, so they come before the delay that moves it to
    // o.ab in the clip.
    graph.push_back("[" + std::to_string(k) + ":a]" + TON_FORMAT + ",atrim=duration=" + fest(len, 4) +
                    ",asetpts=PTS-STARTPTS,volume=" + fest(pegel, 3) + ",afade=t=in:d=" + fest(ein, 3) +
                    ",afade=t=out:st=" + fest(std::max(len - aus, 0.0), 3) + ":d=" + fest(aus, 3) + "," +
                    verzoegerung(o.ab, b.d) + "[ot" + n + "]");
    mix += "[ot" + n + "]";
    ++labels;
  }
  // Earlier sound and two segments give "[agrund][ot0][ot1]amix=inputs=3". A lone segment needs no
  // mixing and is only renamed.
  if (labels != 1)
    graph.push_back(mix + "amix=inputs=" + std::to_string(labels) +
                    ":duration=longest:dropout_transition=0:normalize=0[aout]");
  else
    graph.push_back(mix + "anull[aout]");
  return true;
}

// The AAC encoder takes whole frames of 1024 samples. ffmpeg sets the graph's output to hand over
// such frames only after the first one has left it, and pads a shorter first frame (a cut inside a
// decoded frame) with silence at its start: the whole sound would run up to 21 ms late.
constexpr const char* TON_ZUM_KODIERER = "[aout]asetnsamples=n=1024:p=0[aenc]";

// The graph, the maps, the encoders and the output file.
void ausgaben(const Bau& b, std::vector<std::string> graph, const std::string& bild_label, bool mit_ton,
              const std::string& ausgabe_pfad, std::vector<std::string>& args) {
  // graph is a copy, so the chain added for the encoder stays local. It consumes [aout], and the
  // map has to name [aenc] from then on.
  const bool ton_da = std::any_of(graph.begin(), graph.end(), gibt_ton);
  if (ton_da) graph.push_back(TON_ZUM_KODIERER);
  const std::string ton_label = ton_da ? "[aenc]" : "[aout]";
  if (b.nur_ton) {
    // The container is named with -f, so the format does not depend on the file's extension.
    // faststart moves the index to the front, which lets playback begin before the whole file is
    // loaded.
    anhaengen(args, {"-filter_complex", verbinden(graph), "-map", ton_label, "-vn", "-c:a", "aac", "-b:a", "160k", "-ar",
                     "48000", "-ac", "2", "-movflags", "+faststart", "-t", fest(b.d, 4), "-f", "mp4", ausgabe_pfad});
    return;
  }
  anhaengen(args, {"-filter_complex", verbinden(graph), "-map", "[" + bild_label + "]"});
  if (mit_ton)
    anhaengen(args, {"-map", ton_label, "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2"});
  else
    args.push_back("-an");
  // The two encoders take their quality differently: a fixed quantizer for the hardware, a rate
  // factor for libx264.
  if (b.vaapi)
    anhaengen(args, {"-c:v", ENCODER_VAAPI, "-qp", "21"});
  else
    anhaengen(args, {"-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-pix_fmt", "yuv420p"});
  anhaengen(args, {"-movflags", "+faststart", "-t", fest(b.d, 4), ausgabe_pfad});
}

// The whole list of a filled-in `Bau`.
std::vector<std::string> liste(Bau& b, const Ausgabeart& art, const std::string& ausgabe_pfad) {
  const auto& auftrag = b.auftrag;
  const auto& quelle = b.quelle;
  // -y has to stay first, since rahmen_kopf inserts its options right behind it and removes the
  // progress pair.
  std::vector<std::string> args = {"-y", "-hide_banner", "-nostats", "-progress", "pipe:1"};
  if (b.vaapi) anhaengen(args, {"-vaapi_device", VAAPI_GERAET});
  quell_eingaenge(b, args);
  // The raw-frame lists branch off before the music, as they have no sound; the source inputs are
  // already in place for them.
  if (const auto* maske = std::get_if<Maskenbilder>(&art)) return maskenbilder_args(b, *maske, std::move(args));
  if (const auto* nah = std::get_if<Nahbilder>(&art); nah && b.folge) return nahbilder_args(b, *nah, std::move(args));
  musik_eingang(b, args);
  std::vector<std::string> graph;
  const std::string bild_label = bild_ketten(b, args, graph);
  ton_ketten(b, graph);
  // Has to follow ton_ketten, whose [aout] it takes over, and comes after the other steps that add
  // inputs, so their indexes stay as they are.
  const bool segmente = o_ton_segmente(b, args, graph);
  const bool mit_ton = segmente || b.m || (quelle.ton && auftrag.original_ton);
  ausgaben(b, graph, bild_label, mit_ton, ausgabe_pfad, args);
  return args;
}

}  // namespace

// Gives the list with the source as ordinary inputs; args_bauen sends the same list through
// quellen_in_graph.
std::vector<std::string> args_mit_eingaengen(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad,
                                             const std::string& encoder, const auftrag::QuelleInfo& quelle,
                                             const Ausgabeart& art) {
  Bau b{auftrag, quelle, plenvik(auftrag)};
  bau_fuellen(b, encoder, art);
  return liste(b, art, ausgabe_pfad);
}

std::vector<std::string> args_bauen(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad,
                                    const std::string& encoder, const auftrag::QuelleInfo& quelle, const Ausgabeart& art) {
  return quellen_in_graph(args_mit_eingaengen(auftrag, ausgabe_pfad, encoder, quelle, art), auftrag.quelle_pfad, quelle);
}

std::vector<std::string> args_mit_bildrohr(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad,
                                           const std::string& encoder, const auftrag::QuelleInfo& quelle, const BildRohr& rohr) {
  Bau b{auftrag, quelle, plenvik(auftrag)};
  bau_fuellen(b, encoder, Clip{});
  // Set before liste runs, as both the inputs and the picture chain depend on it. It is only
  // borrowed for this call. The caller has to feed the frames to standard input at the working
  // rate.
  b.rohr = &rohr;
  return quellen_in_graph(liste(b, Clip{}, ausgabe_pfad), auftrag.quelle_pfad, quelle);
}

std::vector<std::string> laufbild_args(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, const Laufbild& lauf,
                                       bool eigene_leser) {
  auftrag::ClipAuftrag teil_auftrag = auftrag;
  // von is included and bis is not, and the job must have a sequence. Indexes within the copy
  // therefore start at 0 for part lauf.von.
  teil_auftrag.folge = std::vector<auftrag::FolgeTeil>(auftrag.folge->begin() + static_cast<std::ptrdiff_t>(lauf.von),
                                              auftrag.folge->begin() + static_cast<std::ptrdiff_t>(lauf.bis));
  // The run yields picture only, so everything that would add a sound input or chain is taken out
  // of the copy.
  teil_auftrag.musik_pfad.reset();
  teil_auftrag.takt.reset();
  teil_auftrag.musik_lage.reset();
  teil_auftrag.o_ton.clear();
  teil_auftrag.original_ton = false;
  Bau b{teil_auftrag, quelle, plenvik(teil_auftrag)};
  bau_fuellen(b, ENCODER_SOFTWARE, Clip{});
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  quell_eingaenge(b, args);
  const auto& teile = *b.folge->teile;
  std::vector<std::string> graph;
  // A lauf_bis of 0 means that the parts form the whole run. Otherwise they are a stretch of a
  // longer one: parts 4 to 6 may belong to the run from 3 to 8.
  const auftrag::Lauf ganz = lauf.lauf_bis > 0 ? auftrag::Lauf{lauf.lauf_von, lauf.lauf_bis} : auftrag::Lauf{lauf.von, lauf.bis};
  // Prepared parts are scaled as the whole run scales them.
  const auto vor_ganz =
      vorkette_je_teil(*auftrag.folge, bild_laeufe(*auftrag.folge, auftrag.blende), quelle.breite, quelle.hoehe);
  // Computed for the whole sequence and then cut to these parts, one entry per part, to match
  // teile.
  const std::vector<std::optional<std::string>> vor(vor_ganz.begin() + static_cast<std::ptrdiff_t>(lauf.von),
                                                    vor_ganz.begin() + static_cast<std::ptrdiff_t>(lauf.bis));
  graph.push_back(folge_bildkette(teile, bild_laeufe(teile, teil_auftrag.blende), vor, quelle.fps));
  // Also trims the masks in teil_auftrag, so it has to come before the picture chains that read
  // them.
  const auto ausschnitt = lauf_tiefe(auftrag, {ganz.von, ganz.bis}, teil_auftrag);
  // Only a stretch of a longer run needs to know its position within that run.
  const std::optional<Laufstrecke> strecke =
      ganz == auftrag::Lauf{lauf.von, lauf.bis} ? std::nullopt
                                                : std::optional(laufstrecke(*auftrag.folge, ganz, {lauf.von, lauf.bis}, quelle));
  folge_bild_teile(teil_auftrag, teile, quelle, teile.size(), false, args, graph, ausschnitt ? &*ausschnitt : nullptr,
                   strecke ? &*strecke : nullptr);
  // The run's picture on the frame clock (a blurred run is on it already), each frame once.
  const bool verwischt = lauf_verwischt(*auftrag.folge, {lauf.von, lauf.bis}, auftrag.blende);
  graph.push_back("[vout]" + (verwischt ? std::string() : "fps=" + fest(b.f, 4) + ",") + "format=" +
                  ROHBILD_FORMAT + ",setsar=1[rohbild]");
  // passthrough stops ffmpeg from repeating or dropping frames to hold a rate, so the reader gets
  // exactly what the graph puts out.
  anhaengen(args, {"-filter_complex", verbinden(graph), "-map", "[rohbild]", "-an", "-fps_mode", "passthrough", "-f",
                   "rawvideo", "-pix_fmt", ROHBILD_FORMAT, "pipe:1"});
  return quellen_in_graph(std::move(args), auftrag.quelle_pfad, quelle, eigene_leser);
}

}  // namespace vesk::clips
