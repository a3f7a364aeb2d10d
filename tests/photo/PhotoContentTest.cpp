// Which bodies are photos: real images of every kind the signatures name,
// made with ImageMagick into the test's own folder, whole, cut, padded,
// followed by a page or preceded by a byte-order mark; error texts that begin
// with a signature's bytes; tiny bodies. Each is checked for the cause line
// the user would see, and a photo's body is read back through the sink.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/job/JobReport.h"
#include "app/photo/PhotoSink.h"
#include "app/photo/PhotoVerdict.h"
#include "platform/Gbk.h"

namespace {

// The cause line a user sees for a 200 answer with `body`, in UTF-8; "saved"
// when the body is kept as the photo.
std::string Seen(const std::string& body) {
  http::FetchOutcome outcome;
  outcome.status = 200;
  outcome.complete = true;
  outcome.contentType = "image/jpeg";
  const BodyContent content =
      JudgeBody({reinterpret_cast<const unsigned char*>(body.data()), body.size()});
  const TryVerdict verdict = JudgeFetch(outcome, content);
  if (verdict.saved) return "saved";
  return platform::GbkToUtf8(PhotoFailureText(verdict.cause));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Kind {
  const char* file;     // made in the test's folder
  const char* command;  // the ImageMagick arguments after the input, before the file
};

// 96 × 64 pixels of a seeded plasma, so that every run makes the same images.
constexpr Kind kKinds[] = {
    {"baseline.jpg", "-quality 85"},
    {"progressive.jpg", "-quality 85 -interlace JPEG"},
    {"photo.png", ""},
    {"interlaced.png", "-interlace PNG"},
    {"photo.gif", ""},
    {"lossy.webp", "-quality 80"},
    {"lossless.webp", "-define webp:lossless=true"},
    {"photo.bmp", "-define bmp:format=bmp3"},
    {"rle.bmp", "-colors 16 -type Palette -compress RLE -define bmp:format=bmp3"},
    {"photo.tif", "-compress LZW"},
    {"photo.heic", "-quality 60"},
    {"photo.avif", "-quality 60"},
};

class PhotoContentTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    gchar* made = g_dir_make_tmp("vantoro-photos-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    g_free(made);
    for (const Kind& kind : kKinds) {
      const std::string file = folder_ + "/" + kind.file;
      const std::string command =
          "convert -seed 7 -size 96x64 plasma: " + std::string(kind.command) + " '" + file +
          "' 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      images_.push_back(ReadAll(file));
      ASSERT_GT(images_.back().size(), 100u) << kind.file;
    }
    // Three frames of a GIF, made apart from the single pictures above.
    const std::string animated = folder_ + "/animated.gif";
    const std::string command =
        "convert -seed 3 -size 64x48 plasma: plasma: plasma: -set delay 10 '" + animated +
        "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    animatedGif_ = ReadAll(animated);
  }

  static void TearDownTestSuite() {
    const std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  static std::string folder_;
  static std::vector<std::string> images_;  // in the order of kKinds
  static std::string animatedGif_;
};

std::string PhotoContentTest::folder_;
std::vector<std::string> PhotoContentTest::images_;
std::string PhotoContentTest::animatedGif_;

const std::string kSignInPage =
    "<!DOCTYPE html><html><head><title>Sign in</title></head><body><form action=/login>"
    "<input name=user><input type=password name=password></form></body></html>";

TEST_F(PhotoContentTest, AWholeImageOfEveryKindIsSavedAndOneCutAnywhereIsNot) {
  std::vector<std::pair<std::string, std::string>> images;
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    images.emplace_back(kKinds[i].file, images_[i]);
  images.emplace_back("animated.gif", animatedGif_);
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Seen(image), "saved");
    EXPECT_EQ(Seen(image + std::string(4096, '\0')), "saved") << "padded with zero bytes";
    EXPECT_EQ(Seen(image + "\r\n"), "saved") << "a line end after it";
    EXPECT_EQ(Seen(image + "\xFF\xD9 trailer of a camera"), "saved") << "a trailer";
    EXPECT_EQ(Seen(image + kSignInPage), "不是图片") << "followed by a page";
    EXPECT_EQ(Seen((image + "\n  ").append(kSignInPage)), "不是图片")
        << "followed by blanks and a page";
    EXPECT_EQ(Seen("\xEF\xBB\xBF" + image), "不是图片") << "after a byte-order mark";
    // Cut in its data, and by its last byte: the bytes say what the image is,
    // and that it is not whole.
    for (const std::size_t cut : {image.size() / 2, image.size() * 3 / 4, image.size() - 1}) {
      SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(image.size()));
      EXPECT_EQ(Seen(image.substr(0, cut)), "图片不完整");
    }
  }
}

TEST_F(PhotoContentTest, ABodyTooShortForItsKindsHeaderIsNoPhoto) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    SCOPED_TRACE(kKinds[i].file);
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8}, std::size_t{16}}) {
      SCOPED_TRACE(size);
      EXPECT_EQ(Seen(images_[i].substr(0, size)), "不是图片");
    }
  }
  EXPECT_EQ(Seen(""), "照片为空");
}

TEST_F(PhotoContentTest, ErrorTextsThatBeginWithASignaturesBytesAreNoPhotos) {
  const std::string jpegHeader = images_[0].substr(0, 20);  // SOI and JFIF's APP0
  const std::string pngSignature("\x89PNG\r\n\x1A\n", 8);
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"a refusal served as image/jpeg", "403 Forbidden: hotlinking not allowed"},
      {"text beginning GIF8", "GIF89a images are not served to other sites. Visit us instead."},
      {"the three bytes FF D8 FF", "\xFF\xD8\xFF"},
      {"a JPEG header followed by a sign-in page", jpegHeader + kSignInPage},
      {"BMW owners club", "BMW owners club: members only, please sign in to see the photos"},
      {"a PNG signature followed by a page", pngSignature + kSignInPage},
      {"RIFF WEBP and text", std::string("RIFF\x40\0\0\0WEBP", 12) + "no photo for you, sorry"},
      {"TIFF's bytes and text", std::string("II*\0", 4) + "this photo has been removed"},
      {"an AVIF box and a page", std::string("\0\0\0\x1C"
                                             "ftypavif\0\0\0\0avifmif1miaf",
                                             28) +
                                     kSignInPage},
      {"a page", kSignInPage},
      {"JSON", "{\"error\":\"expired\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Seen(c.body), "不是图片");
  }
}

TEST_F(PhotoContentTest, AnImageWhoseDataIsDamagedIsNotSaved) {
  // One byte of the PNG's pixel data changed: its chunk's checksum no longer fits.
  std::string png = images_[2];
  png[png.size() / 2] = static_cast<char>(png[png.size() / 2] ^ 0x55);
  EXPECT_EQ(Seen(png), "图片已损坏");
  // A GIF whose frame is followed by a byte that begins no record.
  std::string gif = images_[4];
  gif[gif.size() - 1] = 'x';
  EXPECT_EQ(Seen(gif), "图片已损坏");
}

TEST_F(PhotoContentTest, TheSinkJudgesTheBodyItWroteOnceTheBodyEnds) {
  const std::string target = folder_ + "/1.jpg";
  const std::string& photo = images_[0];
  struct Case {
    const char* name;
    std::string body;
    BodyContent content;
  };
  const Case cases[] = {
      {"a whole photo", photo, BodyContent::Photo},
      {"a cut photo", photo.substr(0, photo.size() - 2), BodyContent::CutShort},
      {"nothing", "", BodyContent::Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoSink sink(target);
    ASSERT_TRUE(sink.Ready());
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.body.data());
    const std::size_t half = c.body.size() / 2;
    ASSERT_TRUE(sink.Append({bytes, half}));
    ASSERT_TRUE(sink.Append({bytes + half, c.body.size() - half}));
    ASSERT_TRUE(sink.Finish());
    EXPECT_EQ(sink.Content(), c.content);
    sink.Discard();
  }
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "no sink committed";
}

TEST(PhotoVerdictTest, AFetchThatBroughtNoPhotoIsTriedAgainUnlessItWasEmpty) {
  http::FetchOutcome outcome;
  outcome.status = 200;
  outcome.complete = true;
  struct Case {
    BodyContent content;
    bool saved;
    PhotoFailure cause;
    bool passing;
  };
  const Case cases[] = {
      {BodyContent::Photo, true, PhotoFailure::Other, false},
      {BodyContent::NotAPhoto, false, PhotoFailure::NotAPhoto, true},
      {BodyContent::CutShort, false, PhotoFailure::Incomplete, true},
      {BodyContent::Damaged, false, PhotoFailure::Corrupt, true},
      {BodyContent::Empty, false, PhotoFailure::EmptyPhoto, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.content));
    const TryVerdict verdict = JudgeFetch(outcome, c.content);
    EXPECT_EQ(verdict.saved, c.saved);
    if (!c.saved) {
      EXPECT_EQ(verdict.cause, c.cause);
      EXPECT_EQ(verdict.passing, c.passing);
    }
  }
}

}  // namespace
