/*
 * Builds, composes and applies projective transforms held as row-major 3×3 matrices. Both ways to
 * build one end in the same check: the four-point path solves for a matrix and passes it on, and a
 * matrix is accepted only when it is finite and has a finite inverse. Because the inverse is
 * stored beside the matrix, inverting is a swap and composing multiplies both sides without
 * solving again.
 */
#include "saal/projektion.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace vesk::saal {

namespace {

constexpr Matrix3 EINS{1, 0, 0, 0, 1, 0, 0, 0, 1};

bool endlich(const Matrix3& m) {
  for (float v : m)
    if (!std::isfinite(v)) return false;
  return true;
}

// The inverse through the adjugate in 64-bit floats; none when the determinant is 0 or the
// result does not fit a float.
std::optional<Matrix3> umkehren(const Matrix3& f) {
  std::array<double, 9> m;
  for (int i = 0; i < 9; ++i) m[i] = f[i];
  const double a = m[4] * m[8] - m[5] * m[7];
  const double b = m[5] * m[6] - m[3] * m[8];
  const double c = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * a + m[1] * b + m[2] * c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  // The cofactors stand already transposed, so a, b and c of the first row fill the first column.
  // For diag(2, 4, 1) the determinant is 8 and adj is diag(4, 2, 8), which gives diag(0.5, 0.25,
  // 1).
  const std::array<double, 9> adj{a,
                                  m[2] * m[7] - m[1] * m[8],
                                  m[1] * m[5] - m[2] * m[4],
                                  b,
                                  m[0] * m[8] - m[2] * m[6],
                                  m[2] * m[3] - m[0] * m[5],
                                  c,
                                  m[1] * m[6] - m[0] * m[7],
                                  m[0] * m[4] - m[1] * m[3]};
  Matrix3 inv;
  for (int i = 0; i < 9; ++i) inv[i] = float(adj[i] / det);
  if (!endlich(inv)) return std::nullopt;
  return inv;
}

Matrix3 mal(const Matrix3& a, const Matrix3& b) {
  Matrix3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return c;
}

}  // namespace

Projektion::Projektion() : m_(EINS), inv_(EINS) {}

std::optional<Projektion> Projektion::aus(const Matrix3& m) {
  if (!endlich(m)) return std::nullopt;
  const auto inv = umkehren(m);
  if (!inv) return std::nullopt;
  return Projektion(m, *inv);
}

std::optional<Projektion> Projektion::aus_vier(const std::array<Punkt, 4>& von, const std::array<Punkt, 4>& nach) {
  cv::Point2f a[4], b[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = {von[i].x, von[i].y};
    b[i] = {nach[i].x, nach[i].y};
  }
  const cv::Mat h = cv::getPerspectiveTransform(a, b);
  Matrix3 m;
  // OpenCV returns this matrix in doubles, so it must be read with at<double>.
  for (int i = 0; i < 9; ++i) m[i] = float(h.at<double>(i / 3, i % 3));
  return aus(m);
}

Punkt Projektion::abbilden(Punkt p) const {
  const auto& m = m_;
  // Where w is 0 the division yields non-finite coordinates, which callers have to expect.
  const float w = m[6] * p.x + m[7] * p.y + m[8];
  return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

Projektion Projektion::invers() const { return Projektion(inv_, m_); }

Projektion Projektion::dann(const Projektion& danach) const {
  // Points are column vectors, so the later transform stands on the left; for the inverses the
  // order turns round.
  return Projektion(mal(danach.m_, m_), mal(inv_, danach.inv_));
}

}  // namespace vesk::saal
