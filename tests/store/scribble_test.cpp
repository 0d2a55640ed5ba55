// The stroke renderer: strokes burnt into a PNG, checked pixel by pixel with a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/images.hpp"
#include "store/scribble.hpp"

namespace {

using store::Stroke;

// A w x h PNG of one colour (RGBA).
std::string canvas(int w, int h, std::array<uint8_t, 4> c) {
  images::Image im{w, h, 4, 8, {}};
  for (int i = 0; i < w * h; ++i) im.pixels.insert(im.pixels.end(), c.begin(), c.end());
  return *images::encode_png(im);
}

struct Pixels {
  images::Image im;
  std::array<int, 4> at(int x, int y) const {
    const uint8_t* p = &im.pixels[(static_cast<std::size_t>(y) * im.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Pixels draw(const std::string& png, const std::vector<Stroke>& strokes) {
  auto out = scribble::render(png, strokes);
  EXPECT_TRUE(out) << out.error().full();
  return Pixels{images::to_rgba8(*images::decode(*out))};
}

const std::array<uint8_t, 4> WHITE = {255, 255, 255, 255};
const std::array<uint8_t, 4> CLEAR = {0, 0, 0, 0};

TEST(Scribble, NoStrokesKeepsThePicture) {
  images::Image im{5, 3, 3, 8, {}};
  for (int i = 0; i < 15; ++i) im.pixels.insert(im.pixels.end(), {uint8_t(i * 10), uint8_t(200 - i), 7});
  auto px = draw(*images::encode_png(im), {});
  ASSERT_EQ(px.im.width, 5);
  ASSERT_EQ(px.im.height, 3);
  for (int i = 0; i < 15; ++i) {
    auto c = px.at(i % 5, i / 5);
    EXPECT_EQ(c, (std::array<int, 4>{i * 10, 200 - i, 7, 255})) << i;
  }
}

TEST(Scribble, DotsPenRoundHighlighterSquare) {
  // One point at (10, 10), width 6: the pen's round cap leaves the corners of the 6 x 6 square
  // empty; the highlighter's square cap fills them.
  std::string png = canvas(20, 20, CLEAR);
  auto pen = draw(png, {Stroke{0xFF453AFF, 6, false, {{10, 10}}}});
  auto hl = draw(png, {Stroke{0xFF453AFF, 6, true, {{10, 10}}}});
  EXPECT_EQ(pen.at(10, 10), (std::array<int, 4>{255, 69, 58, 255}));  // the pen is opaque
  EXPECT_NEAR(hl.at(10, 10)[3], 102, 2);                              // 255 * 0.4
  EXPECT_LT(pen.at(7, 7)[3], 30);  // corner pixel (7..8, 7..8): the round dot barely touches it
  EXPECT_NEAR(hl.at(7, 7)[3], 102, 2);
  EXPECT_EQ(pen.at(3, 10)[3], 0);  // well outside both
  EXPECT_EQ(hl.at(3, 10)[3], 0);
}

TEST(Scribble, HighlighterAlphaTable) {
  struct Case {
    uint8_t alpha;
    int expected;
  };
  const Case cases[] = {{255, 102}, {128, 51}, {10, 4}, {0, 0}};
  for (const auto& c : cases) {
    auto px = draw(canvas(20, 20, CLEAR), {Stroke{0x00FF0000u | c.alpha, 8, true, {{2, 10}, {18, 10}}}});
    EXPECT_NEAR(px.at(10, 10)[3], c.expected, 1) << int(c.alpha);
  }
}

TEST(Scribble, LaterStrokesLieOnTop) {
  auto px = draw(canvas(20, 20, WHITE), {Stroke{0xFF0000FF, 4, false, {{0, 10}, {20, 10}}},
                                         Stroke{0x0000FFFF, 4, false, {{10, 0}, {10, 20}}}});
  EXPECT_EQ(px.at(10, 10), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px.at(3, 10), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px.at(3, 3), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(Scribble, BadStrokesAreSkippedOthersDrawn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto px = draw(canvas(20, 20, WHITE), {
                                            Stroke{0x00FF00FF, 4, false, {}},                  // no points
                                            Stroke{0x00FF00FF, 4, false, {{5, 5}, {nan, 5}}},  // not finite
                                            Stroke{0x00FF00FF, 4, false, {{inf, 5}, {9, 9}}},
                                            Stroke{0x000000FF, 4, false, {{-50, 15}, {500, 15}}},  // outside: cut
                                        });
  EXPECT_EQ(px.at(5, 5), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px.at(10, 15), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(px.im.width, 20);
}

TEST(Scribble, InputThatIsNoPng) {
  images::Image im{4, 4, 3, 8, std::vector<uint8_t>(48, 1)};
  std::string png = *images::encode_png(im);
  for (std::string bad : {std::string(), std::string("\xFF\xD8\xFF\xE0 jpeg-ish", 13), png.substr(0, png.size() / 2)}) {
    auto r = scribble::render(bad, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "decoding PNG");
    EXPECT_GE(r.error().chain().size(), 2u);
  }
  // A header that declares a huge picture is refused before any pixel is reserved.
  std::string huge = png;
  const char dims[] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};  // 20000 x 20000
  huge.replace(16, 8, dims, 8);
  auto r = scribble::render(huge, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"decoding PNG", "picture too large (20000 x 20000)"}));
}

}  // namespace
