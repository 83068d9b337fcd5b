// How numbers become text: the plain rendering and the rendering through a
// numeric picture such as "###.##". Both start from the exact decimal value
// of the float, rounded half up to 16 significant digits.
#ifndef TALWIK_FORMAT_NUMBER_PICTURE_H_
#define TALWIK_FORMAT_NUMBER_PICTURE_H_

#include <string>
#include <string_view>

namespace talwik {

// A numeric picture: "#" digit positions, "," group marking and at most one
// "." followed by "#" fraction positions.
struct NumberPicture {
  std::string_view text;
  int before = 0;         // positions before the point ("#" and ",")
  bool grouping = false;  // a "," occurs
  int fraction = -1;      // "#" after the point; -1 when there is no point

  bool hasPoint() const { return fraction >= 0; }
};

// Derives before/grouping/fraction from a picture text.
constexpr NumberPicture makePicture(std::string_view text) {
  NumberPicture picture;
  picture.text = text;
  bool afterPoint = false;
  for (char c : text) {
    if (c == '.') {
      afterPoint = true;
      picture.fraction = 0;
    } else if (afterPoint) {
      if (c == '#') ++picture.fraction;
    } else {
      ++picture.before;
      if (c == ',') picture.grouping = true;
    }
  }
  return picture;
}

// The five pictures of the program; they never change.
inline constexpr NumberPicture PIC_3 = makePicture("###");
inline constexpr NumberPicture PIC_2 = makePicture("##");
inline constexpr NumberPicture PIC_COUNT = makePicture("#,###");
inline constexpr NumberPicture PIC_HOURS = makePicture("###.##");
inline constexpr NumberPicture PIC_CALLNO = makePicture("###,###");

// The plain rendering of a number item: "-" or one blank, the digits (at
// most 7 significant, fixed or exponent form), one blank. 0.25 -> " .25 ",
// 10000000 -> " 1E+07 ". Every float renders, subnormals included (the
// exponent never needs more than two digits: 3.402823E+38 .. 1.401298E-45).
// Negative zero renders as zero. Infinity and NaN, which the program never
// stores, render as " INF ", "-INF " and " NAN ".
// Neither append function allocates beyond growing `out`.
std::string renderPlain(float value);
void appendPlain(std::string& out, float value);

// The rendering through a picture: exactly as wide as the picture when the
// value fits, else "%" and the overflow forms. 1000 through "###" ->
// "%1000", -0.25 through "###.##" -> " -0.25". Negative zero renders as
// zero; infinity and NaN render as "%INF", "%-INF" and "%NAN".
std::string renderPicture(const NumberPicture& picture, float value);
void appendPicture(std::string& out, const NumberPicture& picture, float value);

}  // namespace talwik

#endif  // TALWIK_FORMAT_NUMBER_PICTURE_H_
