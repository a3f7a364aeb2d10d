#include "platform/WholeImage.h"

// jpeglib.h needs the standard types declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {
namespace {

using Result = ImageReading::Result;
using Bytes = std::span<const unsigned char>;

std::uint32_t LittleEndian16(Bytes bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

std::uint32_t LittleEndian32(Bytes bytes, std::size_t at) {
  return LittleEndian16(bytes, at) | LittleEndian16(bytes, at + 2) << 16;
}

std::uint64_t BigEndian(Bytes bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
  return value;
}

// What a decoder that stopped early had reached.
ImageReading Stopped(bool headerRead, bool ranDry) {
  if (!headerRead) return {Result::NoHeader, 0};
  return {ranDry ? Result::CutShort : Result::Damaged, 0};
}

// ---- JPEG ----

// More scans than any encoder writes: a crafted progressive file could
// otherwise keep the decoder busy for minutes on a few kilobytes.
constexpr int kMostJpegScans = 1000;

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is one to this
  std::jmp_buf escape;
  int warnings;
  bool ranDry;      // the data ended where the decoder needed more
  bool headerRead;  // the frame header, with the image's size, was read
};

JpegErrors& ErrorsOf(j_common_ptr info) { return *reinterpret_cast<JpegErrors*>(info->err); }

[[noreturn]] void OnJpegError(j_common_ptr info) { std::longjmp(ErrorsOf(info).escape, 1); }

// libjpeg goes on after a warning, filling in what it could not read: every
// warning means the picture is not what the bytes were meant to be.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // a trace message
  JpegErrors& errors = ErrorsOf(info);
  ++errors.warnings;
  if (info->err->msg_code == JWRN_JPEG_EOF) errors.ranDry = true;
}

void OnJpegOutput(j_common_ptr /*info*/) {}

void OnJpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMostJpegScans)
    std::longjmp(ErrorsOf(info).escape, 1);
}

// Only plain C objects live in this frame: a longjmp out of libjpeg skips
// no destructor.
ImageReading ReadJpeg(Bytes bytes) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnJpegMessage;
  errors.manager.output_message = OnJpegOutput;
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&info);
    return Stopped(errors.headerRead, errors.ranDry);
  }
  jpeg_create_decompress(&info);
  progress.progress_monitor = OnJpegProgress;
  info.progress = &progress;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return {Result::NoHeader, 0};
  }
  errors.headerRead = true;
  // An eighth of the size needs only each block's first coefficient, yet
  // every coefficient of every block must still be decoded to find the next.
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
    info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  const JDIMENSION rowBytes = info.output_width * static_cast<JDIMENSION>(info.output_components);
  const auto rowCount = static_cast<JDIMENSION>(info.rec_outbuf_height);
  JSAMPARRAY rows = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                           rowBytes, rowCount);
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, rowCount);
  jpeg_finish_decompress(&info);
  const std::size_t left = info.src->bytes_in_buffer;
  jpeg_destroy_decompress(&info);
  if (errors.warnings > 0) return Stopped(true, errors.ranDry);
  return {Result::Whole, bytes.size() - left};
}

// ---- PNG ----

struct PngInput {
  Bytes bytes;
  std::size_t at;
  bool ranDry;
  bool headerRead;
  png_bytep row;  // the one row buffer, freed on every way out
};

void OnPngRead(png_structp png, png_bytep out, png_size_t length) {
  auto& input = *static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > input.bytes.size() - input.at) {
    input.ranDry = true;
    png_error(png, "the data ends early");
  }
  std::memcpy(out, input.bytes.data() + input.at, length);
  input.at += length;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

// libpng's warnings are about ancillary matters (an odd colour profile, a
// text chunk); what breaks the picture is an error.
void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

ImageReading ReadPng(Bytes bytes) {
  PngInput input{bytes, 0, false, false, nullptr};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnPngError, OnPngWarning);
  if (!png) return {Result::Damaged, 0};
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png)) != 0) {
    png_free(png, input.row);
    png_destroy_read_struct(&png, &info, nullptr);
    return Stopped(input.headerRead, input.ranDry);
  }
  // A bad checksum in any chunk, critical or not, is a damaged file.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_read_fn(png, &input, OnPngRead);
  png_read_info(png, info);
  input.headerRead = true;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  input.row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
  const png_uint_32 height = png_get_image_height(png, info);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, input.row, nullptr);
  }
  png_read_end(png, nullptr);  // every chunk to IEND, each with its checksum
  png_free(png, input.row);
  png_destroy_read_struct(&png, &info, nullptr);
  return {Result::Whole, input.at};
}

// ---- GIF ----

struct GifInput {
  Bytes bytes;
  std::size_t at = 0;
  bool ranDry = false;
};

int OnGifRead(GifFileType* gif, GifByteType* out, int length) {
  auto& input = *static_cast<GifInput*>(gif->UserData);
  const std::size_t wanted = static_cast<std::size_t>(std::max(length, 0));
  const std::size_t given = std::min(wanted, input.bytes.size() - input.at);
  if (given < wanted) input.ranDry = true;
  std::memcpy(out, input.bytes.data() + input.at, given);
  input.at += given;
  return static_cast<int>(given);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Decodes one frame line by line into a single line buffer, so that a frame
// that claims a huge size costs no more memory than one line of it.
bool ReadGifFrame(GifFileType* gif, std::vector<GifPixelType>& line) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
  const int width = gif->Image.Width;
  const int height = gif->Image.Height;
  if (width <= 0 || height <= 0) return false;
  line.resize(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (DGifGetLine(gif, line.data(), width) == GIF_ERROR) return false;
  }
  return true;
}

bool SkipGifExtension(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

ImageReading ReadGif(Bytes bytes) {
  GifInput input{bytes};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, OnGifRead, &error));
  if (!gif) return {Result::NoHeader, 0};
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return Stopped(true, input.ranDry);
    bool read = true;
    if (type == TERMINATE_RECORD_TYPE) return {Result::Whole, input.at};
    if (type == IMAGE_DESC_RECORD_TYPE) {
      read = ReadGifFrame(gif.get(), line);
    } else if (type == EXTENSION_RECORD_TYPE) {
      read = SkipGifExtension(gif.get());
    } else {
      read = false;
    }
    if (!read) return Stopped(true, input.ranDry);
  }
}

// ---- WebP ----

ImageReading ReadWebP(Bytes bytes) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
    return {Result::NoHeader, 0};
  // The RIFF header states the file's length; what follows it is a trailer.
  const std::size_t end = std::size_t{8} + LittleEndian32(bytes, 4);
  if (end > bytes.size()) return {Result::CutShort, 0};
  bool decoded = false;
  if (features.has_animation) {
    const WebPData data{bytes.data(), end};
    WebPAnimDecoderOptions options{};
    if (!WebPAnimDecoderOptionsInit(&options)) return {Result::Damaged, 0};
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    decoded = decoder != nullptr;
    while (decoded && WebPAnimDecoderHasMoreFrames(decoder.get())) {
      std::uint8_t* frame = nullptr;
      int timestamp = 0;
      decoded = WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) != 0;
    }
  } else {
    WebPDecoderConfig config{};
    if (!WebPInitDecoderConfig(&config)) return {Result::Damaged, 0};
    // The whole bitstream is decoded whatever the output's size; a small
    // output saves the conversion and the memory of the full picture.
    config.options.bypass_filtering = 1;
    config.options.no_fancy_upsampling = 1;
    config.options.use_scaling = 1;
    config.options.scaled_width = std::max(1, features.width / 8);
    config.options.scaled_height = std::max(1, features.height / 8);
    config.output.colorspace = MODE_RGB;
    decoded = WebPDecode(bytes.data(), end, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
  }
  if (!decoded) return {Result::Damaged, 0};
  return {Result::Whole, end};
}

// ---- BMP, by its structure ----

constexpr std::size_t kBmpFileHeader = 14;

// Walks a run-length coded bitmap to its end-of-bitmap mark.
ImageReading WalkBmpRuns(Bytes bytes, std::size_t at, bool fourBits, std::int64_t width,
                         std::int64_t rows) {
  std::int64_t x = 0;
  std::int64_t y = 0;
  for (;;) {
    if (bytes.size() < 2 || at > bytes.size() - 2) return {Result::CutShort, 0};
    const unsigned count = bytes[at];
    const unsigned value = bytes[at + 1];
    at += 2;
    if (count > 0) {
      x += count;
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return {Result::Whole, at};
    } else if (value == 2) {
      if (at + 2 > bytes.size()) return {Result::CutShort, 0};
      x += bytes[at];
      y += bytes[at + 1];
      at += 2;
    } else {
      const std::size_t pixelBytes = fourBits ? (value + 1) / 2 : value;
      at += pixelBytes + pixelBytes % 2;  // absolute runs keep 16-bit alignment
      if (at > bytes.size()) return {Result::CutShort, 0};
      x += value;
    }
    if (x > width || y > rows) return {Result::Damaged, 0};
  }
}

bool IsBmpInfoHeaderSize(std::uint32_t size) {
  constexpr std::uint32_t kSizes[] = {12, 40, 52, 56, 64, 108, 124};
  return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}

ImageReading ReadBmp(Bytes bytes) {
  if (bytes.size() < kBmpFileHeader + 4) return {Result::NoHeader, 0};
  const std::uint32_t fileSize = LittleEndian32(bytes, 2);
  const std::uint32_t pixelOffset = LittleEndian32(bytes, 10);
  const std::uint32_t infoSize = LittleEndian32(bytes, 14);
  if (!IsBmpInfoHeaderSize(infoSize) || bytes.size() < kBmpFileHeader + infoSize)
    return {Result::NoHeader, 0};
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  if (infoSize == 12) {
    width = LittleEndian16(bytes, 18);
    height = LittleEndian16(bytes, 20);
    planes = LittleEndian16(bytes, 22);
    bitsPerPixel = LittleEndian16(bytes, 24);
  } else {
    width = static_cast<std::int32_t>(LittleEndian32(bytes, 18));
    height = static_cast<std::int32_t>(LittleEndian32(bytes, 22));
    planes = LittleEndian16(bytes, 26);
    bitsPerPixel = LittleEndian16(bytes, 28);
    compression = LittleEndian32(bytes, 30);
  }
  constexpr std::uint32_t kDepths[] = {1, 4, 8, 16, 24, 32};
  if (planes != 1 || width <= 0 || height == 0 ||
      std::find(std::begin(kDepths), std::end(kDepths), bitsPerPixel) == std::end(kDepths))
    return {Result::NoHeader, 0};

  const std::int64_t rows = height < 0 ? -height : height;
  enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };
  const bool masks = compression == kBitFields || compression == kAlphaBitFields;
  const std::size_t masksSize = infoSize == 40 && masks ? (compression == kBitFields ? 12 : 16) : 0;
  if (pixelOffset < kBmpFileHeader + infoSize + masksSize) return {Result::Damaged, 0};
  if (fileSize > bytes.size() || pixelOffset >= bytes.size()) return {Result::CutShort, 0};

  ImageReading reading{Result::Whole, 0};
  if (compression == kRgb || (masks && (bitsPerPixel == 16 || bitsPerPixel == 32))) {
    const std::int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const auto available = static_cast<std::int64_t>(bytes.size() - pixelOffset);
    if (rowBytes > available / rows) return {Result::CutShort, 0};
    reading.end = pixelOffset + static_cast<std::size_t>(rowBytes * rows);
  } else if ((compression == kRle8 && bitsPerPixel == 8) ||
             (compression == kRle4 && bitsPerPixel == 4)) {
    reading = WalkBmpRuns(bytes, pixelOffset, compression == kRle4, width, rows);
  } else {
    return {Result::Damaged, 0};
  }
  // What the file header counts beyond the pixels (a colour profile) is the image's too.
  if (reading.result == Result::Whole) reading.end = std::max<std::size_t>(reading.end, fileSize);
  return reading;
}

// ---- TIFF ----

struct TiffInput {
  Bytes bytes;
  std::uint64_t at = 0;
  std::size_t furthest = 0;  // the end of the furthest bytes read
  bool ranDry = false;
  int errors = 0;
};

TiffInput& InputOf(thandle_t handle) { return *static_cast<TiffInput*>(handle); }

tmsize_t OnTiffRead(thandle_t handle, void* out, tmsize_t length) {
  TiffInput& input = InputOf(handle);
  const auto wanted = static_cast<std::uint64_t>(std::max<tmsize_t>(length, 0));
  const std::uint64_t left = input.at < input.bytes.size() ? input.bytes.size() - input.at : 0;
  const std::uint64_t given = std::min(wanted, left);
  if (given < wanted) input.ranDry = true;
  std::memcpy(out, input.bytes.data() + input.at, given);
  input.at += given;
  input.furthest = std::max(input.furthest, static_cast<std::size_t>(input.at));
  return static_cast<tmsize_t>(given);
}

tmsize_t OnTiffWrite(thandle_t /*handle*/, void* /*data*/, tmsize_t /*length*/) { return 0; }

toff_t OnTiffSeek(thandle_t handle, toff_t offset, int whence) {
  TiffInput& input = InputOf(handle);
  if (whence == SEEK_CUR) {
    input.at += offset;
  } else if (whence == SEEK_END) {
    input.at = input.bytes.size() + offset;
  } else {
    input.at = offset;
  }
  return input.at;
}

int OnTiffClose(thandle_t /*handle*/) { return 0; }

toff_t OnTiffSize(thandle_t handle) { return InputOf(handle).bytes.size(); }

int OnTiffMap(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }

void OnTiffUnmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

int OnTiffError(TIFF* /*tiff*/, void* user, const char* /*module*/, const char* /*format*/,
                va_list /*arguments*/) {
  ++static_cast<TiffInput*>(user)->errors;
  return 1;  // handled: nothing goes to standard error
}

// Unknown tags and odd values are common in whole files.
int OnTiffWarning(TIFF* /*tiff*/, void* /*user*/, const char* /*module*/, const char* /*format*/,
                  va_list /*arguments*/) {
  return 1;
}

// Strips or tiles larger than this are not read: no photo has them, and a
// crafted header could otherwise ask for any amount of memory.
constexpr tmsize_t kLargestTiffPiece = tmsize_t{256} << 20;

// Decodes every strip or tile of the current directory.
bool ReadTiffDirectory(TIFF* tiff, std::vector<unsigned char>& buffer) {
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const tmsize_t pieceSize = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  if (pieceSize <= 0 || pieceSize > kLargestTiffPiece || pieces == 0) return false;
  buffer.resize(static_cast<std::size_t>(pieceSize));
  for (std::uint32_t piece = 0; piece < pieces; ++piece) {
    const tmsize_t read = tiled ? TIFFReadEncodedTile(tiff, piece, buffer.data(), pieceSize)
                                : TIFFReadEncodedStrip(tiff, piece, buffer.data(), pieceSize);
    if (read < 0) return false;
  }
  return true;
}

ImageReading ReadTiff(Bytes bytes) {
  TiffInput input{bytes};
  const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(
      TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) return {Result::Damaged, 0};
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &input);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, &input);
  // "m": read through the procedures above, never a mapping of a file.
  const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
      TIFFClientOpenExt("photo", "rm", &input, OnTiffRead, OnTiffWrite, OnTiffSeek, OnTiffClose,
                        OnTiffSize, OnTiffMap, OnTiffUnmap, options.get()),
      TIFFClose);
  // The directory often comes last, after the pixels: a header that points
  // past the bytes is a file cut short.
  if (!tiff) return input.ranDry ? ImageReading{Result::CutShort, 0} : ImageReading{};
  std::vector<unsigned char> buffer;
  bool read = true;
  do {
    read = ReadTiffDirectory(tiff.get(), buffer);
  } while (read && TIFFReadDirectory(tiff.get()));
  // libtiff passes over a tag whose value it could not read: any read past
  // the end counts, even when the pixels came.
  if (input.ranDry) return {Result::CutShort, 0};
  if (!read || input.errors > 0) return {Result::Damaged, 0};
  return {Result::Whole, input.furthest};
}

// ---- HEIF and AVIF ----

// The boxes an ISO-BMFF image may hold at its top level; bytes that begin
// no such box are a trailer.
bool IsTopLevelBox(Bytes bytes, std::size_t at) {
  constexpr std::string_view kTypes[] = {"ftyp", "meta", "mdat", "free", "skip", "wide",
                                         "uuid", "moov", "moof", "mfra", "sidx", "styp",
                                         "pdin", "prft", "emsg", "jumb"};
  const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + at, 4);
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// The end of the file's top-level boxes (ftyp, meta, mdat, …), up to the
// first bytes that begin no box; `cut` when a box reaches past the bytes.
std::size_t EndOfBoxes(Bytes bytes, bool& cut) {
  std::size_t at = 0;
  cut = false;
  while (bytes.size() - at >= 8 && IsTopLevelBox(bytes, at + 4)) {
    const std::size_t left = bytes.size() - at;
    std::uint64_t size = BigEndian(bytes, at, 4);
    std::uint64_t header = 8;
    if (size == 1) {
      if (left < 16) {
        cut = true;
        break;
      }
      size = BigEndian(bytes, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = left;  // the last box, to the end of the file
    }
    if (size < header) break;
    if (size > left) {
      cut = true;
      break;
    }
    at += static_cast<std::size_t>(size);
  }
  return at;
}

void StartHeif() {
  static std::once_flag started;
  std::call_once(started, [] { heif_init(nullptr); });
}

// The header is the `ftyp` box; a box that reaches past the bytes is cut
// short, whatever libheif could make of the rest.
ImageReading ReadHeif(Bytes bytes) {
  StartHeif();
  bool cut = false;
  const std::size_t end = EndOfBoxes(bytes, cut);
  if (end == 0) return {Result::NoHeader, 0};
  if (cut) return {Result::CutShort, 0};
  const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                            heif_context_free);
  if (!context) return {Result::Damaged, 0};
  heif_context_set_max_decoding_threads(context.get(), 0);
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), end, nullptr).code !=
      heif_error_Ok)
    return {Result::Damaged, 0};
  heif_image_handle* handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
    return {Result::Damaged, 0};
  const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> primary(
      handle, heif_image_handle_release);
  const std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
      heif_decoding_options_alloc(), heif_decoding_options_free);
  if (!options) return {Result::Damaged, 0};
  options->ignore_transformations = 1;
  heif_image* image = nullptr;
  const heif_error decoded = heif_decode_image(primary.get(), &image, heif_colorspace_undefined,
                                               heif_chroma_undefined, options.get());
  heif_image_release(image);
  if (decoded.code != heif_error_Ok) return {Result::Damaged, 0};
  return {Result::Whole, end};
}

}  // namespace

ImageReading ReadWholeImage(ImageFormat format, std::span<const unsigned char> bytes) {
  switch (format) {
    case ImageFormat::Jpeg:
      return ReadJpeg(bytes);
    case ImageFormat::Png:
      return ReadPng(bytes);
    case ImageFormat::Gif:
      return ReadGif(bytes);
    case ImageFormat::WebP:
      return ReadWebP(bytes);
    case ImageFormat::Bmp:
      return ReadBmp(bytes);
    case ImageFormat::Tiff:
      return ReadTiff(bytes);
    case ImageFormat::Heif:
      return ReadHeif(bytes);
  }
  return {Result::NoHeader, 0};
}

}  // namespace platform
