#include "clips/blendekette.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "clips/bausteine.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

const char* const GLATT =
    "tpad=stop=2:stop_mode=clone,tmix=frames=4:weights='1 3 3 1',setpts=PTS-2/(FRAME_RATE*TB),trim=start_pts=0";
const char* const LINEAR =
    "lutrgb=r='pow(val/65535,2.2)*65535':g='pow(val/65535,2.2)*65535':b='pow(val/65535,2.2)*65535'";
const char* const GAMMA =
    "lutrgb=r='pow(val/65535,1/2.2)*65535':g='pow(val/65535,1/2.2)*65535':b='pow(val/65535,1/2.2)*65535'";

// The track smoothed over four frames (the one before, its own, two after). For a stretch of a
// run the smoothing sees the run's frames beside it (the one before, the two after, clones of the
// last at the run's end), as on the whole run; then the stretch's frames are kept.
std::string glatt(const std::optional<BildStrecke>& strecke) {
  std::string aus;
  const std::uint64_t vor = strecke && strecke->ab > 0 ? 1 : 0;
  if (strecke)
    aus += "trim=start_frame=" + std::to_string(strecke->ab - vor) +
           ":end_frame=" + std::to_string(strecke->ab + strecke->bilder + 2) + ",setpts=PTS-STARTPTS,";
  aus += GLATT;
  aus += ',';
  if (strecke)
    aus += "trim=start_frame=" + std::to_string(vor) + ":end_frame=" + std::to_string(vor + strecke->bilder) +
           ",setpts=PTS-STARTPTS,";
  return aus;
}

// A 16-bit grey map copied into the three planes of a 16-bit planar RGB picture.
std::string ebenen(const std::string& x, const std::string& y) {
  return "[" + x + "]split=3[" + y + "_a][" + y + "_b][" + y + "_c];[" + y + "_a][" + y + "_b][" + y +
         "_c]mergeplanes=0x001020:gbrp16le[" + y + "]";
}

std::string lut(const std::string& ausdruck) {
  return "format=gray16le,lut=y='" + ausdruck + "',format=gray16le";
}

}  // namespace

std::string blende_kette_von(double quelle_fps, const auftrag::BlendeAuftrag& blende, std::uint32_t arbeitsmass,
                             std::uint32_t arbeitsbreite, const std::string& spur_label,
                             const std::optional<std::string>& masken_label,
                             const std::optional<std::string>& saal_label, const std::string& ein_label,
                             const std::string& aus_label, const std::optional<BildStrecke>& strecke) {
  const std::string fps = fest(baustein::arbeits_fps(quelle_fps), 4);
  const double w = arbeitsbreite;
  const std::uint32_t k = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(w / 540.0)), 1);
  const std::string ks = std::to_string(k);
  const std::string runter =
      k > 1 ? "scale=w='trunc(iw/" + ks + "/2)*2':h='trunc(ih/" + ks + "/2)*2':flags=area," : "";
  const double r = std::max(blende.staerke_px * w / 1080.0, 0.5);
  const double s1 = r * 0.61 / k;
  const double g = std::max({blende.breite, blende.hoehe, 1u}) * 2.5 / 518.0;
  const std::uint32_t wk = std::max<std::uint32_t>(arbeitsbreite / k, 1);
  const std::string d10 = fest(wk * 10.0 / 540.0, 2);
  const std::string d50 = fest(wk * 50.0 / 540.0, 2);
  const std::string lut1 = lut("clip(((65535-val)/65535*" + fest(s1, 4) + "-1)*256,0,65535)");
  // The weights stop at half scale. The blend filter divides 16-bit values in 32-bit integers
  // (65535 × dividend), which overflows once the dividend passes 32767 and gives black: with
  // full-scale weights every bright blurred pixel, and the person's rim where the mix map already
  // takes the blurred layer, came out black. A normalised blur is the same for any common scale
  // of picture weights and weights, and at half scale no dividend passes 32767.
  // The fills behind persons divide the same way, so their weights (the area outside persons) are
  // at half scale too: 32767 outside, and the focus values they carry are halved with them, which
  // leaves each quotient as it was. Filled at full scale, every value above half focus came out 0
  // (far), and an in-focus ground was blurred in a halo around the person. The test for enough
  // known values near a pixel (5 % of full weight) reads 1638 at this scale.
  const std::string lut2 = lut("clip((65535-val)/65535*" + fest(r / 3, 4) + ",0,1)*32767");
  const std::string aussen = "lut=y='(65535-val)/2'";
  const std::string lut3 = lut("clip(1.5-(65535-val)/65535*" + fest(r, 4) + ",0,1)*65535");

  std::vector<std::string> t;
  t.push_back("[" + ein_label + "]fps=" + fps + "," + baustein::skalierung(arbeitsmass) + ",format=yuv420p[vbase]");
  t.push_back("[" + spur_label + "]format=gray,fps=" + fps + "," + glatt(strecke) + "gblur=sigma=" + fest(g, 3) + "[mgray]");
  t.push_back("[mgray][vbase]scale2ref=flags=bilinear[mscaled][vref]");
  const std::string unschaerfe_tail[] = {
      "[bl_lin][bl_w]blend=all_mode=multiply[bl_vor]",
      "[bl_vor][bl_r1]varblur=max_r=64[bl_v1];[bl_v1][bl_r2]varblur=max_r=64[bl_a]",
      "[bl_wg2][bl_r3]varblur=max_r=64[bl_g1];[bl_g1][bl_r4]varblur=max_r=64[bl_bg]",
      ebenen("bl_bg", "bl_b"),
      "[bl_a][bl_b]blend=all_mode=divide," + std::string(GAMMA) + "[bl_weich0]",
      "[bl_weich0][bl_orig0]scale2ref=flags=bicubic[bl_weich][bl_orig1]",
      "[bl_orig1]format=gbrp16le[bl_orig]",
      "[bl_weich][bl_orig][bl_m]maskedmerge,format=yuv420p[" + aus_label + "]",
  };

  if (!masken_label) {
    t.push_back("[vref]split=2[bl_orig0][bl_bild0]");
    t.push_back("[mscaled]format=gray,format=gray16le,split=2[bl_s_voll][bl_s0]");
    t.push_back("[bl_s0]" + runter + "split=2[bl_s1][bl_s2]");
    t.push_back("[bl_s1]" + lut1 + ",split=4[bl_r1][bl_r2][bl_r3][bl_r4]");
    t.push_back("[bl_s2]" + lut2 + ",split=2[bl_wg1][bl_wg2]");
    t.push_back(ebenen("bl_wg1", "bl_w"));
    t.push_back("[bl_s_voll]" + lut3 + "[bl_mg]");
    t.push_back(ebenen("bl_mg", "bl_m"));
    t.push_back("[bl_bild0]" + runter + "format=gbrp16le," + LINEAR + "[bl_lin]");
    t.insert(t.end(), std::begin(unschaerfe_tail), std::end(unschaerfe_tail));
  } else {
    std::string a, b, bezug;
    if (saal_label) {
      a = "[" + *saal_label + "]fps=" + fps +
          ",format=gbrp16le[bl_saal0];[bl_saal0][bl_sk1]scale2ref=flags=bilinear[bl_saal1][bl_sk2]";
      b = "[bl_saal1]" + std::string(LINEAR) + "[bl_lin]";
      bezug = "vref";
    } else {
      a = "[vref]split=2[bl_vref_a][bl_bild0]";
      b = "[bl_bild0]" + runter + "format=gbrp16le," + LINEAR + "[bl_lin];[bl_sk1]null[bl_sk2]";
      bezug = "bl_vref_a";
    }
    t.push_back("[mscaled]format=gray," + runter + "format=gray16le[bl_sk0]");
    t.push_back("[" + *masken_label + "]format=gray,fps=" + fps + "[bl_k0];[bl_k0][" + bezug +
                "]scale2ref=flags=bilinear[bl_k][bl_orig0]");
    t.push_back("[bl_k]format=gray16le,split=2[bl_k_voll][bl_k1]");
    t.push_back("[bl_k1][bl_sk0]scale2ref=flags=area[bl_kk][bl_sk1]");
    t.push_back(a);
    t.push_back(b);
    t.push_back("[bl_kk]lut=y='gt(val,1311)*65535',dilation,dilation,dilation,dilation[bl_loch]");
    t.push_back("[bl_loch]split=2[bl_l1][bl_l2]");
    t.push_back("[bl_l1]" + aussen + ",split=3[bl_f1][bl_f2][bl_f3]");
    t.push_back("[bl_sk2]split=2[bl_sk3][bl_sk4]");
    t.push_back("[bl_sk3][bl_f1]blend=all_mode=multiply,split=2[bl_sf1][bl_sf2]");
    t.push_back("[bl_sf1]gblur=sigma=" + d10 + "[bl_z1];[bl_f2]gblur=sigma=" + d10 + ",split=2[bl_n1a][bl_n1b]");
    t.push_back("[bl_sf2]gblur=sigma=" + d50 + "[bl_z2];[bl_f3]gblur=sigma=" + d50 + "[bl_n2]");
    t.push_back("[bl_z1][bl_n1a]blend=all_mode=divide[bl_fe];[bl_z2][bl_n2]blend=all_mode=divide[bl_fw]");
    t.push_back("[bl_n1b]lut=y='gt(val,1638)*65535'[bl_sicher]");
    t.push_back("[bl_fw][bl_fe][bl_sicher]maskedmerge[bl_fuell]");
    t.push_back("[bl_sk4][bl_fuell][bl_l2]maskedmerge,split=3[bl_s1][bl_s2][bl_s3]");
    t.push_back("[bl_s1]" + lut1 + ",split=4[bl_r1][bl_r2][bl_r3][bl_r4]");
    t.push_back("[bl_s2]" + lut2 + ",split=2[bl_wg1][bl_wg2]");
    t.push_back(ebenen("bl_wg1", "bl_w"));
    t.push_back("[bl_s3][bl_k_voll]scale2ref=flags=bilinear[bl_s3v][bl_k_voll2]");
    t.push_back("[bl_s3v]" + lut3 + "[bl_mg0];[bl_mg0][bl_k_voll2]blend=all_mode=screen[bl_mg]");
    t.push_back(ebenen("bl_mg", "bl_m"));
    t.insert(t.end(), std::begin(unschaerfe_tail), std::end(unschaerfe_tail));
  }
  std::string kette;
  for (std::size_t i = 0; i < t.size(); ++i) kette += (i > 0 ? ";" : "") + t[i];
  return kette;
}

}  // namespace vesk::clips
