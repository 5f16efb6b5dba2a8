/*
 * Builds the ffmpeg filter graph text and extra input options for a clip joined from a sequence of
 * parts. `folge_kette` trims the parts and concatenates them into runs labelled `lauf<k>v` and
 * `lauf<k>a`, and crossfades the sound into `asrc`. `folge_bild_teile` picks up the picture
 * labels, blurs, scales and zooms the runs and joins them into `vout`. The two halves meet only
 * through label names, so both need the same parts and the same division into runs. Inputs are
 * addressed by number, so the order in which they are appended to the arguments is part of the
 * contract. Nothing is kept between calls.
 */
#include "clips/folgeketten.hpp"

#include <algorithm>
#include <cmath>

#include "clips/bausteine.hpp"
#include "clips/blendekette.hpp"
#include "clips/zoom_kette.hpp"
#include "lib/zahlen.hpp"
#include "auftrag/stueck.hpp"

namespace vesk::clips {

namespace {


// A tempo below this counts as slowed. Values within 1e-9 of 1 play at normal speed, so rounding
// noise does not cost a part its sound.
constexpr double LANGSAM = 0.999999999;

// Cuts part i out of input i and labels it `folge<i>v`. Trim times are relative to the input's
// seek, which is why `s` is subtracted. The cut lies the offset `h` before the nominal times,
// which keeps it off the frame times themselves: with `h` 0.02 and a seek of 9.98, the part 10 to
// 12 is trimmed from 0 to 2.
std::string teil_bild(const auftrag::FolgeTeil& teil, std::size_t i, const std::optional<std::string>& vorkette, double fps) {
  const std::string n = std::to_string(i);
  // A replacement file is played whole: no trim, no stretching and no `vorkette`. Times restart at
  // 0 and the pixel aspect is set to 1, since concat refuses inputs whose picture parameters
  // differ.
  if (auftrag::ersatz_datei(teil)) return "[" + n + ":v]setpts=PTS-STARTPTS,setsar=1[folge" + n + "v]";
  const double h = baustein::halbes_bild(fps);
  const double s = teil_seek(teil, fps);
  // Dividing the times by the tempo stretches the part: at 0.5 a frame at 1 s moves to 2 s.
  const std::string zeit = teil.tempo < LANGSAM ? "(PTS-STARTPTS)/" + kurz(teil.tempo) : "PTS-STARTPTS";
  return "[" + n + ":v]trim=start=" + fest(std::max(teil.von - h - s, 0.0), 4) +
         ":end=" + fest(std::max(teil.bis - h - s, 0.0), 4) + ",setpts=" + zeit + (vorkette ? "," + *vorkette : "") +
         "[folge" + n + "v]";
}

std::string teil_ton(const auftrag::FolgeTeil& teil, std::size_t i, double fps) {
  const std::string n = std::to_string(i);
  // A slowed part gets silence of its output length instead of its sound. It still needs a sound
  // stream, because concat expects one from every segment.
  if (teil.tempo < LANGSAM)
    return "anullsrc=r=48000:cl=stereo,atrim=duration=" + fest(auftrag::teil_laenge(teil), 4) + "[folge" + n + "a]";
  // Sound is cut at the exact times, without the picture's offset `h`. A muted part keeps its
  // stream at volume 0, so the number of concat inputs does not change.
  const double s = teil_seek(teil, fps);
  return "[" + n + ":a]atrim=start=" + fest(std::max(teil.von - s, 0.0), 4) +
         ":end=" + fest(std::max(teil.bis - s, 0.0), 4) + ",asetpts=PTS-STARTPTS" + (teil.stumm ? ",volume=0" : "") +
         "[folge" + n + "a]";
}

std::string verbinden(const std::vector<std::string>& texte) {
  std::string aus;
  for (std::size_t i = 0; i < texte.size(); ++i) aus += (i > 0 ? ";" : "") + texte[i];
  return aus;
}

// Long-edge limit of a run: 1920 without key points, else the largest factor (1…3) × 1920,
// at most the source's long edge, even.
std::uint32_t lauf_mass(const std::optional<std::vector<auftrag::ZoomPunkt>>& punkte, std::uint32_t langkante) {
  // This value is not limited by the source, so callers that compute a size from it cap the ratio
  // to the long edge at 1.
  if (!punkte || punkte->empty()) return 1920;
  double m = 1;
  for (const auto& p : *punkte) {
    // A NaN factor is skipped, and factors below 1 have no effect because `m` starts at 1.
    if (!std::isnan(p.faktor)) m = std::max(m, p.faktor);
  }
  m = std::min(m, 3.0);
  // Factor 1.5 asks for 2880; a source with a long edge of 2560 limits it to 2560. Clearing the
  // lowest bit makes an odd result even, as 4:2:0 video needs.
  return std::min<std::uint32_t>(langkante, static_cast<std::uint32_t>(std::round(m * 1920))) & ~1u;
}

std::optional<std::vector<auftrag::ZoomPunkt>> zoom_von(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf) {
  return auftrag::lauf_zoom(teile.data() + lauf.von, lauf.bis - lauf.von);
}

// The first part decides for the whole run, with the job's strength as its default. NaN and
// negative values become 0, which means the run is not blurred.
double lauf_staerke(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf, const auftrag::BlendeAuftrag& blende) {
  const double s = teile[lauf.von].hintergrund.value_or(blende.staerke_px);
  return std::isnan(s) ? 0.0 : std::max(s, 0.0);
}

// Focus-track frames of every part: the frames the track sections give up to and including the part.
std::vector<std::uint64_t> bilder_je_teil(const std::vector<auftrag::FolgeTeil>& teile) {
  // The sections are counted anew for each longer prefix and the differences taken, so rounding
  // never adds up: prefix totals of 13 and 25 frames give the parts 13 and 12, and the sum stays
  // equal to the total.
  std::vector<auftrag::TempoStueck> stuecke;
  std::vector<std::uint64_t> bilder;
  std::uint64_t bisher = 0;
  for (const auto& teil : teile) {
    stuecke.push_back({teil.von, teil.bis, teil.tempo});
    std::uint64_t summe = 0;
    for (const auto& a : auftrag::spur_abschnitte(stuecke, auftrag::OHNE_GRENZE)) summe += a.clip_bilder;
    bilder.push_back(summe - bisher);
    bisher = summe;
  }
  return bilder;
}

// Input options that read a stretch's frames of a file written on the run's frame clock (a mask,
// a plate; its times are rounded to milliseconds): from a millisecond before its first frame to a
// millisecond before the frame after its last.
std::vector<std::string> strecke_lesen(const BildStrecke& b, double fps) {
  // At 25 fps, 25 frames from frame 50 on are read with -ss 1.999 and -t 1.000. From frame 0 there
  // is no seek and -t is 0.999.
  const double von = b.ab > 0 ? static_cast<double>(b.ab) / fps - 0.001 : 0.0;
  const double bis = static_cast<double>(b.ab + b.bilder) / fps - 0.001;
  std::vector<std::string> e;
  if (von > 0) e = {"-ss", fest(von, 6)};
  e.insert(e.end(), {"-t", fest(bis - von, 6)});
  return e;
}

// Gives the internal labels of run k's depth-of-field chain the prefix "l{k}_".
std::string labels_praefix(const std::string& kette, std::size_t k, const std::string& arbeit) {
  // Labels must be unique within one filter graph, while the chains of several runs may use the
  // same internal names. For k = 1, "[a]" becomes "[l1_a]".
  const std::string lk = "l" + std::to_string(k) + "_";
  const std::string spur = "fspur" + std::to_string(k);
  const std::string ein = "lauf" + std::to_string(k) + "v";
  std::string aus;
  std::size_t pos = 0;
  while (pos < kette.size()) {
    const std::size_t auf = kette.find('[', pos);
    if (auf == std::string::npos) break;
    const std::size_t zu = kette.find(']', auf);
    if (zu == std::string::npos) break;
    const std::string name = kette.substr(auf + 1, zu - auf - 1);
    aus.append(kette, pos, auf - pos);
    // Names with a colon are input streams such as "5:v". The other three connect the chain to the
    // rest of the graph, so renaming any of them would cut the run off.
    const bool bleibt = name.find(':') != std::string::npos || name == spur || name == ein || name == arbeit;
    aus += "[" + (bleibt ? name : lk + name) + "]";
    pos = zu + 1;
  }
  aus.append(kette, pos, std::string::npos);
  return aus;
}

}  // namespace

std::vector<std::uint64_t> spur_bilder_je_teil(const std::vector<auftrag::FolgeTeil>& teile) { return bilder_je_teil(teile); }

// Gives the number of track frames before the run and the frame counts of its own parts. The list
// starts at the run's first part, so its index 0 belongs to `lauf.von`.
SpurAusschnitt spur_ausschnitt(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf) {
  const auto bilder = bilder_je_teil(teile);
  SpurAusschnitt a;
  for (std::size_t i = 0; i < lauf.von && i < bilder.size(); ++i) a.ab += bilder[i];
  for (std::size_t i = lauf.von; i < lauf.bis && i < bilder.size(); ++i) a.bilder.push_back(bilder[i]);
  return a;
}

// Describes a stretch of a run so that it can be rendered separately. Track length, zoom, size and
// camera come from the whole run, so the separate stretches of one run agree on them.
Laufstrecke laufstrecke(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf, const auftrag::Lauf& strecke,
                        const auftrag::QuelleInfo& quelle) {
  const double f = baustein::arbeits_fps(quelle.fps);
  Laufstrecke s;
  // Parts of the run before the stretch add to its offset, parts inside it to its length. For the
  // run 2 to 6 and the stretch 4 to 5, parts 2 and 3 count into `ab` and part 4 into `bilder`; the
  // end index is exclusive.
  for (std::size_t i = lauf.von; i < lauf.bis && i < strecke.bis; ++i)
    (i < strecke.von ? s.bilder.ab : s.bilder.bilder) += teil_bilder(teile[i], f);
  for (const auto n : spur_ausschnitt(teile, lauf).bilder) s.spur_bilder += n;
  s.zoom = zoom_von(teile, lauf);
  s.mass = lauf_mass(s.zoom, std::max(quelle.breite, quelle.hoehe));
  s.kamera = lauf_kamera(teile.data() + lauf.von, lauf.bis - lauf.von, f);
  return s;
}

// The index is checked before the strength is read, because `lauf_staerke` accesses the run's
// first part unchecked.
bool lauf_verwischt(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf,
                    const std::optional<auftrag::BlendeAuftrag>& blende) {
  return blende && lauf.von < teile.size() && lauf_staerke(teile, lauf, *blende) > 0;
}

// Gives run k's position among the blurred runs. `folge_bild_teile` numbers masks by the same
// count, so this is the index of the run's mask.
std::size_t verwischte_vor(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::BlendeAuftrag& blende,
                           std::size_t k) {
  const auto laeufe_b = auftrag::bild_laeufe(teile, blende);
  std::size_t n = 0;
  for (std::size_t j = 0; j < k && j < laeufe_b.size(); ++j)
    if (lauf_staerke(teile, laeufe_b[j], blende) > 0) ++n;
  return n;
}

// Finds how far the focus track must reach and the first part, numbered from 1, that it does not
// cover. Without a sequence or a blur the result stays at its defaults.
SpurBedarf spur_bedarf(const auftrag::ClipAuftrag& auftrag, std::uint64_t spur_bilder) {
  SpurBedarf bedarf;
  if (!auftrag.folge || !auftrag.blende) return bedarf;
  const auto& teile = *auftrag.folge;
  const auto bilder = bilder_je_teil(teile);
  std::uint64_t c = 0;
  for (const auto& lauf : auftrag::bild_laeufe(teile, auftrag.blende)) {
    const bool verwischt = lauf_staerke(teile, lauf, *auftrag.blende) > 0;
    for (std::size_t i = lauf.von; i < lauf.bis; ++i) {
      // Unblurred parts count too, since the track runs through the whole sequence, but they do
      // not raise the need. With parts of 100, 50 and 80 frames and only the second blurred, 150
      // frames are needed; a track of 120 reports part 2.
      c += bilder[i];
      if (!verwischt) continue;
      bedarf.bilder = c;
      if (c > spur_bilder && !bedarf.erstes_fehlendes) bedarf.erstes_fehlendes = i + 1;
    }
  }
  return bedarf;
}

// The trims of picture and sound subtract this value, so they are right only for an input opened
// with exactly this seek. It is held at 0 for a part that starts at the beginning of the source.
double teil_seek(const auftrag::FolgeTeil& teil, double quelle_fps) {
  return baustein::auf_4(std::max(teil.von - baustein::halbes_bild(quelle_fps), 0.0));
}

// Writes the part chains and their joins within runs. Crossfades between picture runs are left to
// `folge_bild_teile`, while those of the sound are done here.
std::string folge_kette(const std::vector<auftrag::FolgeTeil>& teile, bool mit_bild, bool mit_ton,
                        const std::vector<auftrag::Lauf>& bild_laeufe, const std::vector<std::optional<std::string>>& vorketten,
                        double quelle_fps) {
  const std::vector<auftrag::Lauf> weich = auftrag::laeufe(teile);
  // A list that is too short counts as "no chain", so callers may pass an empty one.
  auto vorkette = [&](std::size_t i) { return i < vorketten.size() ? vorketten[i] : std::nullopt; };
  std::vector<std::string> texte;
  // When both divisions agree, one concat per run carries picture and sound together. A call for
  // sound alone takes this path as well, which ends the recursion further down.
  const bool gleich = !mit_bild || bild_laeufe == weich;
  if (gleich) {
    for (std::size_t k = 0; k < weich.size(); ++k) {
      std::string labels;
      // concat reads its inputs segment by segment, picture before sound, so the labels are
      // collected in exactly that order.
      for (std::size_t i = weich[k].von; i < weich[k].bis; ++i) {
        const std::string n = std::to_string(i);
        if (mit_bild) {
          texte.push_back(teil_bild(teile[i], i, vorkette(i), quelle_fps));
          labels += "[folge" + n + "v]";
        }
        if (mit_ton) {
          texte.push_back(teil_ton(teile[i], i, quelle_fps));
          labels += "[folge" + n + "a]";
        }
      }
      const std::string kn = std::to_string(k);
      const std::string anzahl = std::to_string(weich[k].bis - weich[k].von);
      if (mit_bild && mit_ton)
        texte.push_back(labels + "concat=n=" + anzahl + ":v=1:a=1[lauf" + kn + "v][lauf" + kn + "a]");
      else if (mit_bild)
        texte.push_back(labels + "concat=n=" + anzahl + ":v=1:a=0[lauf" + kn + "v]");
      else
        texte.push_back(labels + "concat=n=" + anzahl + ":v=0:a=1[lauf" + kn + "a]");
    }
    if (mit_ton) {
      // A single run has no crossfade that could write `asrc`; anull passes the sound through just
      // to give it that name.
      if (weich.size() == 1) texte.push_back("[lauf0a]anull[asrc]");
      std::string jetzt = "lauf0a";
      for (std::size_t j = 1; j < weich.size(); ++j) {
        // Three runs give `lauf0a` with `lauf1a` into `xa1`, then `xa1` with `lauf2a` into `asrc`.
        const std::string aus = j + 1 == weich.size() ? "asrc" : "xa" + std::to_string(j);
        // The length belongs to the first part of the incoming run. `folge_bild_teile` reads the
        // same value for the picture, so both lose the same overlap and stay in step.
        const double d = auftrag::blende_laenge(teile, weich[j].von);
        texte.push_back("[" + jetzt + "][lauf" + std::to_string(j) + "a]acrossfade=d=" + fest(d, 4) +
                        ":c1=tri:c2=tri[" + aus + "]");
        jetzt = aus;
      }
    }
    return verbinden(texte);
  }
  // Picture runs differ from the soft runs: picture follows its runs, sound the soft runs.
  for (const auto& lauf : bild_laeufe) {
    for (std::size_t i = lauf.von; i < lauf.bis; ++i) texte.push_back(teil_bild(teile[i], i, vorkette(i), quelle_fps));
  }
  for (std::size_t k = 0; k < bild_laeufe.size(); ++k) {
    std::string labels;
    for (std::size_t i = bild_laeufe[k].von; i < bild_laeufe[k].bis; ++i) labels += "[folge" + std::to_string(i) + "v]";
    texte.push_back(labels + "concat=n=" + std::to_string(bild_laeufe[k].bis - bild_laeufe[k].von) + ":v=1:a=0[lauf" +
                    std::to_string(k) + "v]");
  }
  // The sound is built by a call of its own over the soft runs. Its labels end in "a" and those of
  // the picture in "v", so equal run numbers do not collide.
  if (mit_ton) texte.push_back(folge_kette(teile, false, true, weich, {}, quelle_fps));
  return verbinden(texte);
}

std::string folge_bildkette(const std::vector<auftrag::FolgeTeil>& teile, const std::vector<auftrag::Lauf>& bild_laeufe,
                            const std::vector<std::optional<std::string>>& vorketten, double quelle_fps) {
  return folge_kette(teile, true, false, bild_laeufe, vorketten, quelle_fps);
}

// Prepares a common scaling for runs that mix prepared files with cuts of the source, because
// concat needs equal picture sizes. `teil_bild` applies it to the parts without a replacement
// file.
std::vector<std::optional<std::string>> vorkette_je_teil(const std::vector<auftrag::FolgeTeil>& teile,
                                                         const std::vector<auftrag::Lauf>& bild_laeufe,
                                                         std::uint32_t breite, std::uint32_t hoehe) {
  std::vector<std::optional<std::string>> vorketten(teile.size());
  const std::uint32_t s = std::max(breite, hoehe);
  for (const auto& lauf : bild_laeufe) {
    // Empty or out-of-range runs are passed over before their parts are read, as are runs whose
    // first part has a `nah_pfad`.
    if (lauf.bis <= lauf.von || lauf.bis > teile.size() || teile[lauf.von].nah_pfad) continue;
    const bool vorbereitet = std::any_of(teile.begin() + lauf.von, teile.begin() + lauf.bis, [](const auftrag::FolgeTeil& t) {
      return t.zeitlupe_pfad.has_value() || t.geschaerft_pfad.has_value();
    });
    if (!vorbereitet) continue;
    const std::uint32_t p = lauf_mass(zoom_von(teile, lauf), s);
    // A 3840×2160 source without zoom gives p = 1920 and q = 0.5, hence 1920×1080. The cap at 1
    // prevents enlarging, and the inner max avoids a division by zero.
    const double q = std::min(static_cast<double>(p) / std::max(s, 1u), 1.0);
    const std::string text = baustein::skalierung(p) + ",scale=" + std::to_string(baustein::gerade(q * breite)) + ":" +
                             std::to_string(baustein::gerade(q * hoehe));
    for (std::size_t i = lauf.von; i < lauf.bis; ++i) vorketten[i] = text;
  }
  return vorketten;
}

// Appends the track and mask inputs to `args` and the picture graph to `graph`. The part inputs,
// and the music if there is any, must already come first in `args`. With `strecke` its size, zoom
// and frame counts apply to every run of the loop, so it fits a call whose parts form a single
// run.
void folge_bild_teile(const auftrag::ClipAuftrag& auftrag, const std::vector<auftrag::FolgeTeil>& teile, const auftrag::QuelleInfo& quelle,
                      std::size_t teil_eingaenge, bool ohne_kamera, std::vector<std::string>& args,
                      std::vector<std::string>& graph, const SpurAusschnitt* ausschnitt, const Laufstrecke* strecke) {
  const std::vector<auftrag::Lauf> laeufe_b = auftrag::bild_laeufe(teile, auftrag.blende);
  const double f = baustein::arbeits_fps(quelle.fps);
  const std::uint32_t s = std::max(quelle.breite, quelle.hoehe);
  const std::size_t r = laeufe_b.size();

  std::vector<bool> verwischt(r, false);
  std::size_t b_anzahl = 0;
  for (std::size_t k = 0; k < r; ++k) {
    verwischt[k] = lauf_verwischt(teile, laeufe_b[k], auftrag.blende);
    if (verwischt[k]) ++b_anzahl;
  }
  // Inputs are numbered in the order parts, music, tracks, masks, `saele`. With four parts, music
  // and two blurred runs with a mask each, the tracks are 5 and 6, the masks 7 and 8, and `saele`
  // starts at 9.
  const std::size_t n_spur = teil_eingaenge + (auftrag.musik_pfad ? 1 : 0);
  std::size_t masken = 0;
  bool mit_saelen = false;

  if (auftrag.blende && b_anzahl > 0) {
    const auto& bl = *auftrag.blende;
    // One input of the track per blurred run, cut to the run's frames by the input itself: a trim
    // inside the graph ends its picture only when the input ends (the frame-rate filter behind it
    // then fills the track up to there), and an input's limit ends it at the run's last frame.
    const auto bilder = ausschnitt ? ausschnitt->bilder : bilder_je_teil(teile);
    const double rate = std::max(bl.fps, 1u);
    // Position in the track, in frames. It advances over unblurred runs too, although they get no
    // input. With `ausschnitt`, `teile` must hold just the parts of that cut, because its counts
    // are read by position in `teile`.
    std::uint64_t c = ausschnitt ? ausschnitt->ab : 0;
    std::vector<std::string> spur_eingaenge;
    for (std::size_t k = 0; k < r; ++k) {
      std::uint64_t n = 0;
      for (std::size_t i = laeufe_b[k].von; i < laeufe_b[k].bis; ++i) n += bilder[i];
      if (strecke) n = strecke->spur_bilder;
      if (verwischt[k]) {
        // A ten-thousandth before the frames, so that no rounding of the text loses or adds one.
        const double ab = static_cast<double>(c) / rate - 1e-4;
        std::vector<std::string> e = {"-f", "rawvideo", "-pix_fmt", "gray", "-video_size",
                                      std::to_string(bl.breite) + "x" + std::to_string(bl.hoehe), "-framerate",
                                      std::to_string(bl.fps)};
        if (c > 0) e.insert(e.end(), {"-ss", fest(ab, 6)});
        // At rate 25, 25 frames from frame 50 on get -ss 1.9999 and -t 1.0; from frame 0 on, -t is
        // 0.9999. The options stand before -i so that they limit the input, not the output.
        e.insert(e.end(), {"-t", fest(static_cast<double>(c + n) / rate - 1e-4 - std::max(ab, 0.0), 6), "-i", bl.spur_pfad});
        spur_eingaenge.insert(spur_eingaenge.end(), e.begin(), e.end());
      }
      c += n;
    }
    args.insert(args.end(), spur_eingaenge.begin(), spur_eingaenge.end());
    const auto datei = [&](const std::string& pfad) {
      if (strecke) {
        const auto e = strecke_lesen(strecke->bilder, f);
        args.insert(args.end(), e.begin(), e.end());
      }
      args.insert(args.end(), {"-i", pfad});
    };
    for (const auto& m : bl.masken) datei(m);
    masken = bl.masken.size();
    // `saele` are used as a complete set or not at all: they are paired with the masks by index,
    // so a different count would mismatch them.
    mit_saelen = bl.saele.size() == bl.masken.size();
    if (mit_saelen)
      for (const auto& p : bl.saele) datei(p);
    // Walks the blurred runs in the order their inputs were appended. The null filter gives the
    // input a label that carries the run's number rather than the input's.
    std::size_t spur = n_spur;
    for (std::size_t k = 0; k < r; ++k)
      if (verwischt[k]) graph.push_back("[" + std::to_string(spur++) + ":v]null[fspur" + std::to_string(k) + "]");
  }

  // Scale of the finished picture, with a long edge of at most 1920. A zoomed run works at the
  // larger size `p`, so the camera's cut still has source detail when brought to this size.
  const double q0 = std::min(1920.0 / std::max(s, 1u), 1.0);
  std::size_t j = 0;  // index among the blurred runs
  for (std::size_t k = 0; k < r; ++k) {
    const std::string kn = std::to_string(k);
    const auto punkte = strecke ? strecke->zoom : zoom_von(teile, laeufe_b[k]);
    const std::uint32_t p = strecke ? strecke->mass : lauf_mass(punkte, s);
    const auto strecke_bilder = strecke ? std::optional(strecke->bilder) : std::nullopt;
    const std::string ein = "lauf" + kn + "v";
    // With several runs the result goes on to `lauf<k>x` for the joins; a single run writes `vout`
    // directly.
    const std::string bewegt = r >= 2 ? "lauf" + kn + "b" : "vout";
    // Without a camera step the working picture is already the final one and takes its label.
    // Otherwise it gets a label between the two steps.
    const std::string arbeit = (!punkte || ohne_kamera) ? bewegt : "lauf" + kn + "arbeit";
    if (verwischt[k]) {
      auftrag::BlendeAuftrag lauf_blende = *auftrag.blende;
      lauf_blende.staerke_px = lauf_staerke(teile, laeufe_b[k], *auftrag.blende);
      const std::uint32_t breite =
          baustein::gerade(std::min(static_cast<double>(p) / std::max(s, 1u), 1.0) * quelle.breite);
      std::optional<std::string> maske, saal;
      // Masks are counted by blurred run, not by run number. A run beyond the end of the list is
      // blurred without one.
      if (j < masken) maske = std::to_string(n_spur + b_anzahl + j) + ":v";
      if (mit_saelen && j < masken) saal = std::to_string(n_spur + b_anzahl + masken + j) + ":v";
      const std::string kette =
          blende_kette_von(quelle.fps, lauf_blende, p, breite, "fspur" + kn, maske, saal, ein, arbeit, strecke_bilder);
      graph.push_back(labels_praefix(kette, k, arbeit));
      ++j;
    } else if (punkte) {
      // The camera is computed for the clock `f`, so the frames are put on that clock before the
      // zoom.
      graph.push_back("[" + ein + "]fps=" + fest(f, 4) + "," + baustein::skalierung(p) + ",format=yuv420p[" + arbeit +
                      "]");
    } else {
      graph.push_back("[" + ein + "]" + baustein::skalierung(1920) + "[" + arbeit + "]");
    }
    if (punkte && !ohne_kamera) {
      const auto kamera =
          strecke ? strecke->kamera : lauf_kamera(teile.data() + laeufe_b[k].von, laeufe_b[k].bis - laeufe_b[k].von, f);
      graph.push_back("[" + arbeit + "]" +
                      zoom_kette(kamera, baustein::gerade(q0 * quelle.breite), baustein::gerade(q0 * quelle.hoehe), f, strecke_bilder) +
                      "[" + bewegt + "]");
    }
    // A blurred run has one frame per tick of the frame clock already, but not its times: the
    // merges of the blur end its picture at its last frame's time, not one frame later, and its
    // first frame keeps the time the source's seek gave it. A frame-rate filter would drop its last
    // frame, and a join behind it would take the next run's first frame for a repeat of it; so its
    // frames are numbered anew from 0 on the clock.
    if (r >= 2)
      graph.push_back("[" + bewegt + "]" +
                      (verwischt[k] ? "setpts=N/(" + fest(f, 4) + "*TB)," : "fps=" + fest(f, 4) + ",") +
                      "format=yuv420p,setsar=1[lauf" + kn + "x]");
  }

  // Joins of runs: output start T(i) of every part along the crossfaded timeline.
  std::vector<double> start(teile.size(), 0.0);
  // A crossfade pulls the following part forward by its length. Parts of 5, 4 and 3 s with a fade
  // of 1 s and then a cut start at 0, 4 and 8 s.
  if (!teile.empty()) {
    double ende = auftrag::teil_laenge(teile[0]);
    for (std::size_t i = 1; i < teile.size(); ++i) {
      const double x = auftrag::blende_laenge(teile, i);
      start[i] = ende - x;
      ende = ende - x + auftrag::teil_laenge(teile[i]);
    }
  }
  std::string jetzt = "lauf0x";
  bool nach_blende = false;  // `jetzt` ends in a run that a crossfade led into
  for (std::size_t jj = 1; jj < r; ++jj) {
    const std::string aus = jj + 1 == r ? "vout" : "xv" + std::to_string(jj);
    const std::size_t p = laeufe_b[jj].von;
    const std::string paar = "[" + jetzt + "][lauf" + std::to_string(jj) + "x]";
    const double x = auftrag::blende_laenge(teile, p);
    // Anything without a usable fade is a cut. The negated comparison also sends a NaN length
    // here.
    if (p == 0 || p >= teile.size() || teile[p].uebergang == auftrag::Uebergang::hart || !(x > 0)) {
      // concat answers in microseconds; a crossfade further on needs both inputs on the run's
      // frame clock, so a join that feeds another join is put back on it.
      const std::string takt = aus == "vout" ? "" : ",fps=" + fest(f, 4);
      // A run that a crossfade led into is lengthened by clones of its last frame for the fade (see
      // args_quellen.hpp); before a cut they end where the next run starts.
      std::string vorne = paar;
      if (nach_blende) {
        // The cut falls half a frame before the next run's first tick: at 30 fps and a start of 8
        // s it is 7.983333, which keeps the frame at 7.966667 and drops the one at 8.
        const double bis = std::round(f * start[p]) / f - 0.5 / f;
        graph.push_back("[" + jetzt + "]trim=end=" + fest(bis, 6) + "[" + jetzt + "s]");
        vorne = "[" + jetzt + "s][lauf" + std::to_string(jj) + "x]";
      }
      graph.push_back(vorne + "concat=n=2:v=1:a=0" + takt + "[" + aus + "]");
      nach_blende = false;
    } else {
      // Length and offset are rounded to whole frames: 0.49 s at 30 fps becomes 15 frames, 0.5 s.
      // The offset is the incoming run's start on the joined timeline, which begins at 0.
      const double dauer_s = std::round(x * f) / f;
      const double versatz = std::round(f * start[p]) / f;
      graph.push_back(paar + "xfade=transition=fade:duration=" + fest(dauer_s, 6) + ":offset=" + fest(versatz, 6) +
                      "[" + aus + "]");
      nach_blende = true;
    }
    jetzt = aus;
  }
}

// Cuts the pieces out of input 0 alone and joins them into `vsrc` and `asrc`, without fades or
// speed changes. One seek applies to every piece, so `seek` must be the one the input was opened
// with.
std::string plenvikfolge_kette(const std::vector<auftrag::Stueck>& stuecke, bool mit_bild, bool mit_ton,
                               double quelle_fps, double seek) {
  const double h = baustein::halbes_bild(quelle_fps);
  std::vector<std::string> texte;
  std::string labels;
  for (std::size_t i = 0; i < stuecke.size(); ++i) {
    const auto& st = stuecke[i];
    const std::string n = std::to_string(i);
    if (mit_bild) {
      texte.push_back("[0:v]trim=start=" + fest(std::max(st.von - h - seek, 0.0), 4) +
                      ":end=" + fest(std::max(st.bis - h - seek, 0.0), 4) + ",setpts=PTS-STARTPTS[plenvik" + n + "v]");
      labels += "[plenvik" + n + "v]";
    }
    if (mit_ton) {
      texte.push_back("[0:a]atrim=start=" + fest(std::max(st.von - seek, 0.0), 4) +
                      ":end=" + fest(std::max(st.bis - seek, 0.0), 4) + ",asetpts=PTS-STARTPTS[plenvik" + n + "a]");
      labels += "[plenvik" + n + "a]";
    }
  }
  const std::string anzahl = std::to_string(stuecke.size());
  // Without a picture the sound form is used, so the caller must ask for at least one of the two.
  if (!mit_bild)
    texte.push_back(labels + "concat=n=" + anzahl + ":v=0:a=1[asrc]");
  else if (mit_ton)
    texte.push_back(labels + "concat=n=" + anzahl + ":v=1:a=1[vsrc][asrc]");
  else
    texte.push_back(labels + "concat=n=" + anzahl + ":v=1:a=0[vsrc]");
  return verbinden(texte);
}

}  // namespace vesk::clips
