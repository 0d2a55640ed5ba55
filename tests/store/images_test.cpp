// Pictures in the store and the picture codecs: pasted formats, the two files, words, strokes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "base/base64.hpp"
#include "base/ids.hpp"
#include "import/export.hpp"
#include "import/import.hpp"
#include "platform/images.hpp"
#include "sync/changes.hpp"
#include "platform/sqlite.hpp"
#include "store/scribble.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using store::ImageInfo;
using store::Store;
using testenv::TempDir;

// A w x h RGB picture: left half red, right half blue.
std::vector<uint8_t> halves(int w, int h, int channels) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * channels];
      p[0] = x < w / 2 ? 255 : 0;
      p[1] = 0;
      p[2] = x < w / 2 ? 0 : 255;
      if (channels == 4) p[3] = 255;
    }
  return px;
}

std::string make_jpeg() {
  auto px = halves(16, 8, 3);
  std::string out;
  auto append = [](void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
  };
  stbi_write_jpg_to_func(append, &out, 16, 8, 3, px.data(), 95);
  return out;
}

std::string make_webp() {
  auto px = halves(16, 8, 4);
  uint8_t* out = nullptr;
  std::size_t n = WebPEncodeLosslessRGBA(px.data(), 16, 8, 16 * 4, &out);
  std::string bytes(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return bytes;
}

// A 2 x 2 GIF89a: red, green / blue, white, with a 4-colour palette and a 20-bit LZW stream.
std::string make_gif() {
  const unsigned char b[] = {'G',  'I', 'F',  '8',  '9',  'a', 2, 0, 2,    0,    0x81, 0,
                             0,  // screen: 2x2, 4-colour table
                             0xFF, 0,   0,    0,    0xFF, 0,   0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // palette
                             0x2C, 0,   0,    0,    0,    2,   0, 2, 0,    0,                 // image descriptor
                             2,    3,   0x44, 0x34, 0x05, 0,                                  // LZW: clear 0 1 2 3 end
                             0x3B};
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// A TIFF written by libtiff: w x h, `spp` samples of `bps` bits, rows of `data` (bps 1: packed).
struct TiffSpec {
  int width, height, spp, bps;
  uint16_t photometric;
  uint16_t compression = COMPRESSION_NONE;
  bool alpha = false;  // the last sample is unassociated alpha
};
std::string make_tiff(const fs::path& file, const TiffSpec& t, const std::vector<uint8_t>& data) {
  TIFF* tif = TIFFOpen(file.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bps);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  if (t.alpha) {
    uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::size_t row = (static_cast<std::size_t>(t.width) * t.spp * t.bps + 7) / 8;
  std::vector<uint8_t> copy = data;
  for (int y = 0; y < t.height; ++y) TIFFWriteScanline(tif, copy.data() + row * y, y, 0);
  TIFFClose(tif);
  return testenv::read_file(file);
}

// Colour type and bit depth from a PNG's IHDR.
std::pair<int, int> png_layout(const std::string& png) {
  if (png.size() < 26) return {-1, -1};
  return {static_cast<unsigned char>(png[25]), static_cast<unsigned char>(png[24])};
}

std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class PicturesTest : public ::testing::Test {
 protected:
  TempDir tmp;
  Store s = std::move(*Store::open(tmp.path()));
  std::string png = *images::encode_png(images::Image{40, 20, 3, 8, std::vector<uint8_t>(40 * 20 * 3, 255)});
};

TEST_F(PicturesTest, PastedFormatsBecomeTwoPngFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
    std::array<uint8_t, 3> left;  // colour near the top-left pixel
  };
  const Case cases[] = {
      {"JPEG", make_jpeg(), 16, 8, {255, 0, 0}},
      {"WebP", make_webp(), 16, 8, {255, 0, 0}},
      {"GIF", make_gif(), 2, 2, {255, 0, 0}},
      {"PNG", png, 40, 20, {255, 255, 255}},
  };
  for (const auto& c : cases) {
    int64_t before = store::now_ms();
    auto r = s.add_image("note-1", c.bytes);
    ASSERT_TRUE(r) << c.name << ": " << r.error().full();
    EXPECT_TRUE(ids::is_uuid(r->id)) << c.name;
    EXPECT_EQ(r->note_id, "note-1");
    EXPECT_EQ(r->created, r->modified);
    EXPECT_GE(r->created, before);
    EXPECT_FALSE(r->deleted);
    EXPECT_TRUE(r->strokes.empty() && r->words.empty());
    EXPECT_EQ(**s.image(r->id), *r) << c.name;

    std::string orig = testenv::read_file(s.image_original_path(r->id));
    std::string shown = testenv::read_file(s.image_path(r->id));
    EXPECT_EQ(orig, shown) << c.name;
    EXPECT_EQ(orig.substr(0, 8), "\x89PNG\r\n\x1a\n") << c.name;
    auto back = images::decode(orig);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->width, c.width) << c.name;
    EXPECT_EQ(back->height, c.height) << c.name;
    auto rgba = images::to_rgba8(*back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgba.pixels[k], c.left[k], 24) << c.name << " channel " << k;
  }
  // The GIF's four palette colours arrive in place.
  auto gif = s.add_image("n", make_gif());
  auto px = images::to_rgba8(*images::decode(testenv::read_file(s.image_original_path(gif->id)))).pixels;
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.end()),
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
}

// A stored picture without strokes is one file under its two names, whichever way it came (a
// paste, a received picture); strokes give the displayed name a file of its own and leave the
// original as it was.
TEST_F(PicturesTest, APictureWithoutStrokesIsOneFileUnderTwoNames) {
  auto inode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return std::pair{st.st_ino, st.st_nlink};
  };
  auto pasted = *s.add_image("n", make_jpeg());
  const std::string received_id = ids::new_uuid();
  ASSERT_TRUE(s.write_image_files(received_id, png));
  for (const std::string& id : {pasted.id, received_id}) {
    const auto [orig, orig_links] = inode(s.image_original_path(id));
    const auto [shown, shown_links] = inode(s.image_path(id));
    EXPECT_EQ(orig, shown) << id;
    EXPECT_EQ(orig_links, 2u) << id;
  }

  const std::string before = testenv::read_file(s.image_original_path(pasted.id));
  ASSERT_TRUE(s.save_strokes(pasted.id, {store::Stroke{0x000000FF, 4.0f, false, {{1, 1}, {14, 6}}}}));
  EXPECT_NE(inode(s.image_original_path(pasted.id)).first, inode(s.image_path(pasted.id)).first);
  EXPECT_EQ(inode(s.image_original_path(pasted.id)).second, 1u);
  EXPECT_EQ(testenv::read_file(s.image_original_path(pasted.id)), before);
  EXPECT_NE(testenv::read_file(s.image_path(pasted.id)), before);
}

TEST_F(PicturesTest, OriginalKeepsTheDecodedLayout) {
  struct Case {
    const char* name;
    images::Image image;
    int colour_type, depth;
  };
  const Case cases[] = {
      {"grey", {3, 2, 1, 8, std::vector<uint8_t>(6, 90)}, 0, 8},
      {"grey+alpha", {3, 2, 2, 8, std::vector<uint8_t>(12, 90)}, 4, 8},
      {"RGB", {3, 2, 3, 8, std::vector<uint8_t>(18, 90)}, 2, 8},
      {"RGBA", {3, 2, 4, 8, std::vector<uint8_t>(24, 90)}, 6, 8},
      {"RGB 16-bit", {3, 2, 3, 16, std::vector<uint8_t>(36, 90)}, 2, 16},
  };
  for (const auto& c : cases) {
    auto r = s.add_image("n", *images::encode_png(c.image));
    ASSERT_TRUE(r) << c.name;
    std::string orig = testenv::read_file(s.image_original_path(r->id));
    EXPECT_EQ(png_layout(orig), std::make_pair(c.colour_type, c.depth)) << c.name;
    EXPECT_EQ(images::decode(orig)->pixels, c.image.pixels) << c.name;
  }
}

TEST_F(PicturesTest, TiffKeepsItsLayoutLikeTheOtherFormats) {
  std::vector<uint8_t> rgb = halves(4, 3, 3), rgba = halves(4, 3, 4);
  rgba[3] = 128;
  std::vector<uint8_t> grey16(4 * 3 * 2);
  for (std::size_t i = 0; i < grey16.size(); i += 2) {
    uint16_t v = static_cast<uint16_t>(1000 * i + 7);
    std::memcpy(&grey16[i], &v, 2);
  }
  struct Case {
    const char* name;
    TiffSpec spec;
    std::vector<uint8_t> data;
    int colour_type, depth;
    std::vector<uint8_t> pixels;  // the decoded samples
  };
  const Case cases[] = {
      {"RGB, LZW", {4, 3, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW}, rgb, 2, 8, rgb},
      {"RGBA", {4, 3, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, true}, rgba, 6, 8, rgba},
      {"grey, 16 bits", {4, 3, 1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_DEFLATE}, grey16, 0, 16, grey16},
      // One bit a pixel, white as 0: read through libtiff's RGBA reader, then back to grey.
      {"bilevel",
       {4, 3, 1, 1, PHOTOMETRIC_MINISWHITE},
       {0xA0, 0x00, 0xF0},
       0,
       8,
       {0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string tiff = make_tiff(tmp / "in.tif", c.spec, c.data);
    auto r = s.add_image("n", tiff);
    ASSERT_TRUE(r) << c.name << ": " << r.error().full();
    std::string orig = testenv::read_file(s.image_original_path(r->id));
    EXPECT_EQ(png_layout(orig), std::make_pair(c.colour_type, c.depth)) << c.name;
    EXPECT_EQ(images::decode(orig)->pixels, c.pixels) << c.name;
    EXPECT_EQ(images::dimensions(tiff).value(), (images::Size{4, 3})) << c.name;
  }
  // A TIFF header over garbage is refused like any unreadable picture, with libtiff's reason.
  auto bad = s.add_image("n", std::string("II*\0\x08\0\0\0garbage-garbage", 23));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unreadable image");
  ASSERT_EQ(bad.error().chain().size(), 2u);
  EXPECT_FALSE(bad.error().chain()[1].empty());
}

TEST_F(PicturesTest, WiderThanOneDrawingSurfaceEndToEnd) {
  // 33,000 pixels is wider than one drawing surface can be: the picture is drawn in bands, so it
  // takes strokes, travels through an export and through sync like any other.
  constexpr int W = 33000, H = 4;
  auto wide = s.add_image("n", *images::encode_png(images::Image{W, H, 3, 8, std::vector<uint8_t>(W * H * 3, 255)}));
  ASSERT_TRUE(wide) << wide.error().full();
  store::Stroke line{0xFF0000FF, 2.0f, false, {{32600, 2}, {32900, 2}}};
  auto saved = s.save_strokes(wide->id, {line});
  ASSERT_TRUE(saved) << saved.error().full();
  auto red_across_the_seam = [&](const fs::path& shown_file) {
    auto shown = images::decode(testenv::read_file(shown_file));
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, W);
    ASSERT_EQ(shown->height, H);
    auto px = images::to_rgba8(*shown);
    auto at = [&](int x, int y) { return &px.pixels[(static_cast<std::size_t>(y) * W + x) * 4]; };
    for (int x : {32700, 32766, 32767, 32768, 32850}) {
      EXPECT_GE(at(x, 2)[0], 200) << x;
      EXPECT_LE(at(x, 2)[1], 60) << x;
    }
    EXPECT_GE(at(100, 2)[1], 250);  // far from the line: white
    EXPECT_GE(at(32999, 2)[1], 250);
  };
  red_across_the_seam(s.image_path(wide->id));

  // Export, then import into another store: the picture and its strokes arrive and are drawn.
  TempDir other;
  auto exported = import::export_archive(s, tmp / "out.zip");
  ASSERT_TRUE(exported) << exported.error().full();
  Store b = std::move(*Store::open(other / "b"));
  auto report = import::import_path(b, tmp / "out.zip");
  ASSERT_TRUE(report) << report.error().full();
  auto there = b.image(wide->id);
  ASSERT_TRUE(there && *there);
  EXPECT_EQ((*there)->strokes, std::vector<store::Stroke>{line});
  red_across_the_seam(b.image_path(wide->id));

  // Sync applies it on a receiving device.
  Store c = std::move(*Store::open(other / "c"));
  auto rec = **s.image(wide->id);
  auto applied = synchro::apply_image(c, rec, base64::encode(testenv::read_file(s.image_original_path(wide->id))));
  ASSERT_TRUE(applied) << applied.error().full();
  EXPECT_TRUE(*applied);
  red_across_the_seam(c.image_path(wide->id));
}

TEST_F(PicturesTest, BytesThatAreNoPictureWriteNothing) {
  auto before = listing(tmp / "images");
  for (std::string bad : {std::string("hello, not a picture"), std::string(), png.substr(0, 30),
                          std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)}) {
    auto r = s.add_image("n", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unreadable image");
    EXPECT_GE(r.error().chain().size(), 2u);  // the decoder's reason beneath
  }
  EXPECT_EQ(listing(tmp / "images"), before);
  EXPECT_TRUE(s.all_images()->empty());
  EXPECT_EQ(s.meta("rev"), std::nullopt);
}

TEST_F(PicturesTest, SearchWordsAreNormalised) {
  auto im = *s.add_image("n", png);
  ASSERT_TRUE(s.set_image_words(im.id, {" #Plage", "plage", "Soleil", "##", "plage"}));
  auto w = **s.image(im.id);
  EXPECT_EQ(w.words, (std::vector<std::string>{"plage", "soleil", "plage"}));
  EXPECT_GT(w.modified, im.modified);
  ASSERT_TRUE(s.set_image_words(im.id, {"# Été", "ÉTÉ"}));
  EXPECT_EQ((**s.image(im.id)).words, (std::vector<std::string>{" été", "été"}));
  ASSERT_TRUE(s.set_image_words(im.id, {}));
  auto e = **s.image(im.id);
  EXPECT_TRUE(e.words.empty());
  EXPECT_GT(e.modified, w.modified);

  auto r = s.set_image_words(ids::new_uuid(), {"x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unknown image");
}

TEST_F(PicturesTest, StrokesBurnIntoTheDisplayedCopyOnly) {
  auto im = *s.add_image("n", png);
  std::string orig_before = testenv::read_file(s.image_original_path(im.id));
  store::Stroke line{0x000000FF, 4.0f, false, {{2, 10}, {38, 10}}};
  ASSERT_TRUE(s.save_strokes(im.id, {line}));

  EXPECT_EQ(testenv::read_file(s.image_original_path(im.id)), orig_before);
  auto shown = images::to_rgba8(*images::decode(testenv::read_file(s.image_path(im.id))));
  ASSERT_EQ(shown.width, 40);
  auto at = [&](int x, int y) { return shown.pixels[(static_cast<std::size_t>(y) * 40 + x) * 4]; };
  EXPECT_LE(at(20, 10), 30);  // on the line: black
  EXPECT_GE(at(20, 2), 225);  // away from it: still white
  EXPECT_GE(at(20, 17), 225);
  auto rec = **s.image(im.id);
  EXPECT_EQ(rec.strokes, std::vector<store::Stroke>{line});
  EXPECT_GT(rec.modified, im.modified);

  // An empty list brings the displayed copy back to the picture alone.
  ASSERT_TRUE(s.save_strokes(im.id, {}));
  auto plain = images::to_rgba8(*images::decode(testenv::read_file(s.image_path(im.id))));
  EXPECT_GE(plain.pixels[(10 * 40 + 20) * 4], 250);
  EXPECT_TRUE((**s.image(im.id)).strokes.empty());
}

// The files a kill leaves at each step of a drawing or a paste, mended at the next start: the
// displayed file follows the strokes its row holds, files of a write that never reached its row
// go, and a file too young to be a leftover (another program may be writing it) stays.
TEST_F(PicturesTest, WhatAKilledWriteLeftIsMendedAtTheNextStart) {
  const store::Stroke line{0x000000FF, 4.0f, false, {{2, 10}, {38, 10}}};
  const std::string drawn = *scribble::render(png, {line});
  auto after_row = *s.add_image("n", png);   // killed once its row held the strokes
  auto before_row = *s.add_image("n", png);  // killed before its row was written
  {
    auto rec = **s.image(after_row.id);
    rec.strokes = {line};
    ASSERT_TRUE(s.put_image(rec));
  }
  std::vector<fs::path> old_files;
  for (const auto& im : {after_row, before_row}) {
    const fs::path pending = s.image_path(im.id).string() + ".pending-0a1b2c3d";
    testenv::write_file(pending, drawn);
    old_files.push_back(pending);
  }
  const std::string pasted = "7c9e6679-7425-40de-944b-e07fc1f90ae7";  // files, never a row
  for (const fs::path& p : {s.image_original_path(pasted), s.image_path(pasted)}) {
    testenv::write_file(p, png);
    old_files.push_back(p);
  }
  const fs::path tmp = s.image_path(before_row.id).string() + ".tmp-0a1b2c3d";
  testenv::write_file(tmp, "half");
  old_files.push_back(tmp);
  for (const fs::path& p : old_files)
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  const fs::path young = s.image_path("9b2e4f60-1d3c-4a5b-8c7d-6e5f4a3b2c1d");
  testenv::write_file(young, png);

  auto done = s.clean_left_behind();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->redrawn, 2u);
  EXPECT_EQ(done->removed, old_files.size());
  for (const fs::path& p : old_files) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(young));
  EXPECT_EQ(testenv::read_file(s.image_path(after_row.id)), drawn);
  EXPECT_EQ(testenv::read_file(s.image_path(before_row.id)), *scribble::render(png, {}));
  EXPECT_EQ(testenv::read_file(s.image_original_path(after_row.id)), png);
  // Nothing is left for a second start.
  EXPECT_EQ(s.clean_left_behind()->removed, 0u);
}

// A drawing saved whole leaves no pending file behind.
TEST_F(PicturesTest, ADrawingSavedLeavesOnlyItsTwoFiles) {
  auto im = *s.add_image("n", png);
  ASSERT_TRUE(s.save_strokes(im.id, {store::Stroke{0x000000FF, 4.0f, false, {{2, 10}, {38, 10}}}}));
  EXPECT_EQ(listing(tmp.path() / "images"), (std::vector<fs::path>{s.image_original_path(im.id), s.image_path(im.id)}));
}

TEST_F(PicturesTest, FailedDrawingWritesNothing) {
  std::string unknown = ids::new_uuid();
  auto r = s.save_strokes(unknown, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unknown image");
  EXPECT_FALSE(fs::exists(s.image_path(unknown)));

  struct Case {
    const char* name;
    std::optional<std::string> original;  // none: the file is missing
  };
  const Case cases[] = {{"missing original", std::nullopt}, {"original is no PNG", make_jpeg()}};
  for (const auto& c : cases) {
    auto im = *s.add_image("n", png);
    std::string shown = testenv::read_file(s.image_path(im.id));
    // The original goes (the displayed file may be the same file under its other name, which
    // stays); a file of other bytes takes its place when the case has one.
    fs::remove(s.image_original_path(im.id));
    if (c.original) testenv::write_file(s.image_original_path(im.id), *c.original);
    auto rev = s.meta("rev");
    auto f = s.save_strokes(im.id, {store::Stroke{0xFF0000FF, 3, false, {{1, 1}}}});
    ASSERT_FALSE(f) << c.name;
    if (c.original) {
      EXPECT_EQ(f.error().message(), "decoding PNG");
    }
    EXPECT_EQ(testenv::read_file(s.image_path(im.id)), shown) << c.name;
    EXPECT_TRUE((**s.image(im.id)).strokes.empty()) << c.name;
    EXPECT_EQ(s.meta("rev"), rev) << c.name;
  }
}

TEST_F(PicturesTest, RemovedPicturesAndRecords) {
  auto a = *s.add_image("n", png);
  auto b = *s.add_image("n", png);
  ASSERT_TRUE(s.delete_image(a.id));
  EXPECT_TRUE(fs::exists(s.image_path(a.id)));
  EXPECT_TRUE(fs::exists(s.image_original_path(a.id)));
  auto all = *s.all_images();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, b.id);
  EXPECT_EQ(s.images_of("n")->size(), 2u);
  EXPECT_TRUE(s.images_of("other")->empty());
  int64_t m = (**s.image(a.id)).modified;
  ASSERT_TRUE(s.delete_image(a.id));  // removed again: bumped and written again
  EXPECT_GT((**s.image(a.id)).modified, m);

  auto page = *s.images_rev_since(0, -1);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].second.id, b.id);  // b's last write is older than a's
  EXPECT_EQ(page[1].second.id, a.id);
  EXPECT_TRUE(page[1].second.deleted);
  EXPECT_LT(page[0].first, page[1].first);
  EXPECT_EQ(s.images_rev_since(page[0].first, 1)->size(), 1u);
}

TEST_F(PicturesTest, PutImageKeepsCreatedAndOrdersByIt) {
  ImageInfo im{ids::new_uuid(), "n", 500, 600, false, {{0x11223344, 2.5f, true, {{1, 2}}}}, {"mer"}};
  ASSERT_TRUE(s.put_image(im));
  ImageInfo again = im;
  again.created = 1;
  again.modified = 700;
  again.note_id = "m";
  ASSERT_TRUE(s.put_image(again));
  auto back = **s.image(im.id);
  EXPECT_EQ(back.created, 500);
  EXPECT_EQ(back.modified, 700);
  EXPECT_EQ(back.note_id, "m");
  EXPECT_EQ(back.strokes, im.strokes);

  ImageInfo older{ids::new_uuid(), "n", 100, 100, false, {}, {}};
  ASSERT_TRUE(s.put_image(older));
  auto all = *s.all_images();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, older.id);
}

TEST_F(PicturesTest, PathsOnlyForUuidIds) {
  std::string id = ids::new_uuid();
  EXPECT_EQ(s.image_path(id), tmp.path() / "images" / (id + ".png"));
  EXPECT_EQ(s.image_original_path(id), tmp.path() / "images" / (id + ".orig.png"));
  for (const char* bad : {"../../etc/passwd", "", "a/b", "0f8fad5b-d9cb-469f-a165-70867728950e/../x",
                          "0f8fad5b-d9cb-469f-a165-70867728950"}) {
    EXPECT_TRUE(s.image_path(bad).empty()) << bad;
    EXPECT_TRUE(s.image_original_path(bad).empty()) << bad;
  }
  // A row that came in with a bad id cannot lead a drawing outside the folder.
  ImageInfo evil{"../evil", "n", 1, 1, false, {}, {}};
  ASSERT_TRUE(s.put_image(evil));
  EXPECT_FALSE(s.save_strokes("../evil", {}));
  EXPECT_FALSE(fs::exists(tmp.path() / "evil.png"));
}

TEST_F(PicturesTest, DamagedColumnsReadAsEmptyLists) {
  ImageInfo im{ids::new_uuid(), "n", 1, 1, false, {{1, 1, false, {{1, 1}}}}, {"a"}};
  ASSERT_TRUE(s.put_image(im));
  {
    auto db = sqlite::Db::open(tmp / "moravel.db");
    ASSERT_TRUE(db->exec("UPDATE images SET strokes = '[{\"color\":-1}]', words = 'nope'"));
  }
  auto back = **s.image(im.id);
  EXPECT_TRUE(back.strokes.empty());
  EXPECT_TRUE(back.words.empty());
}

// ---- codecs ----

TEST(Images, FitWithin) {
  struct Case {
    images::Size in, out;
  };
  const Case cases[] = {
      {{4000, 3000}, {1568, 1176}}, {{1568, 400}, {1568, 400}}, {{1569, 10}, {1568, 10}},
      {{10, 1569}, {10, 1568}},     {{5000, 1}, {1568, 1}},     {{100, 100}, {100, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(images::fit_within(c.in, 1568), c.out) << c.in.width << "x" << c.in.height;
  }
}

TEST(Images, ResizeKeepsLayoutAndColour) {
  for (int depth : {8, 16}) {
    images::Image im{8, 4, 4, depth, {}};
    im.pixels.assign(im.row_bytes() * 4, 0);
    if (depth == 8) {
      auto px = halves(8, 4, 4);
      im.pixels = px;
    } else {
      auto* p = reinterpret_cast<uint16_t*>(im.pixels.data());
      for (int i = 0; i < 8 * 4; ++i) p[i * 4] = p[i * 4 + 3] = 65535;  // opaque red
    }
    auto small = images::resize(im, 4, 2);
    EXPECT_EQ(small.width, 4);
    EXPECT_EQ(small.height, 2);
    EXPECT_EQ(small.channels, 4);
    EXPECT_EQ(small.depth, depth);
    auto rgba = images::to_rgba8(small);
    EXPECT_GE(rgba.pixels[0], 250) << depth;  // the left edge stays red
    EXPECT_GE(rgba.pixels[3], 250) << depth;  // opaque
  }
}

TEST(Images, DimensionsWithoutDecoding) {
  EXPECT_EQ(*images::dimensions(make_jpeg()), (images::Size{16, 8}));
  EXPECT_EQ(*images::dimensions(make_webp()), (images::Size{16, 8}));
  EXPECT_EQ(*images::dimensions(make_gif()), (images::Size{2, 2}));
  EXPECT_FALSE(images::dimensions("nope"));
}

}  // namespace
