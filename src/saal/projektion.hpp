// A projective transform of the plane in 32-bit floats, kept with its inverse: built from a 3×3
// matrix only when that matrix is finite and invertible, composed, inverted and applied with the
// projective division. Plain value; any thread.
#pragma once

#include <array>
#include <optional>

namespace vesk::saal {

using Matrix3 = std::array<float, 9>;  // row-major

struct Punkt {
  float x = 0;
  float y = 0;
};

class Projektion {
 public:
  // The identity.
  Projektion();
  // The transform of `m`, or none when an entry is not finite or the matrix is not invertible.
  static std::optional<Projektion> aus(const Matrix3& m);
  // The exact transform that maps the four points `von` onto `nach`, or none when they admit none.
  static std::optional<Projektion> aus_vier(const std::array<Punkt, 4>& von, const std::array<Punkt, 4>& nach);

  Punkt abbilden(Punkt p) const;
  Projektion invers() const;
  // This transform first, then `danach`.
  Projektion dann(const Projektion& danach) const;

  const Matrix3& matrix() const { return m_; }

 private:
  Projektion(const Matrix3& m, const Matrix3& inv) : m_(m), inv_(inv) {}
  Matrix3 m_;
  Matrix3 inv_;
};

}  // namespace vesk::saal
