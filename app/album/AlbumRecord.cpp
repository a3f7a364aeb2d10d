#include "app/album/AlbumRecord.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "platform/FileRead.h"
#include "platform/Files.h"

namespace {

constexpr std::string_view kFormat = "vantoro-album";
constexpr std::int64_t kVersion = 1;
// Far above a record of the largest album the site lists, far below memory.
constexpr std::size_t kLongestRecord = 64 << 20;

// Texts are written as JSON strings of their bytes: printable ASCII as it is,
// every other byte as \u00XX. A GBK name then comes back byte for byte, and
// the record needs no conversion that could merge two different names.
void AppendText(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      out.append("\\u00");
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    }
  }
  out.push_back('"');
}

// One JSON value of the subset the record uses: objects, arrays, texts,
// integers, true, false and null.
struct Value {
  enum class Kind { kNull, kBool, kInteger, kText, kArray, kObject } kind = Kind::kNull;
  std::int64_t integer = 0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value, std::less<>> members;

  const Value* Member(std::string_view name) const {
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
  }
};

class Parser {
public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Value> Document() {
    Value value;
    if (!Parse(value, 0)) return std::nullopt;
    SkipBlanks();
    if (position_ != text_.size()) return std::nullopt;
    return value;
  }

private:
  static constexpr int kDeepest = 16;

  void SkipBlanks() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\n' ||
                                        text_[position_] == '\r' || text_[position_] == '\t')) {
      ++position_;
    }
  }

  bool Take(char expected) {
    SkipBlanks();
    if (position_ >= text_.size() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }

  bool Word(std::string_view word) {
    if (text_.substr(position_, word.size()) != word) return false;
    position_ += word.size();
    return true;
  }

  bool Parse(Value& value, int depth) {
    if (depth > kDeepest) return false;
    SkipBlanks();
    if (position_ >= text_.size()) return false;
    const char c = text_[position_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value.kind = Value::Kind::kText;
      return Text(value.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Integer(value);
    if (Word("true") || Word("false")) {
      value.kind = Value::Kind::kBool;
      return true;
    }
    return Word("null");
  }

  bool Object(Value& value, int depth) {
    value.kind = Value::Kind::kObject;
    ++position_;
    if (Take('}')) return true;
    do {
      std::string name;
      SkipBlanks();
      if (position_ >= text_.size() || text_[position_] != '"' || !Text(name) || !Take(':')) {
        return false;
      }
      Value member;
      if (!Parse(member, depth + 1)) return false;
      value.members.insert_or_assign(std::move(name), std::move(member));
    } while (Take(','));
    return Take('}');
  }

  bool Array(Value& value, int depth) {
    value.kind = Value::Kind::kArray;
    ++position_;
    if (Take(']')) return true;
    do {
      Value item;
      if (!Parse(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
    } while (Take(','));
    return Take(']');
  }

  // A \u escape above 0xFF cannot come from this program's writer: such a
  // text, and so its record, is foreign.
  bool Text(std::string& out) {
    ++position_;
    while (position_ < text_.size()) {
      const char c = text_[position_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (position_ >= text_.size()) return false;
      const char escaped = text_[position_++];
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          out.push_back(escaped);
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            if (position_ >= text_.size()) return false;
            const char h = text_[position_++];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            code = code * 16 + static_cast<unsigned>(digit);
          }
          if (code > 0xFF) return false;
          out.push_back(static_cast<char>(code));
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Integer(Value& value) {
    value.kind = Value::Kind::kInteger;
    const bool negative = text_[position_] == '-';
    if (negative) ++position_;
    const std::size_t start = position_;
    std::int64_t number = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      if (position_ - start >= 18) return false;
      number = number * 10 + (text_[position_++] - '0');
    }
    if (position_ == start) return false;
    // A fraction or an exponent is no number this program writes.
    if (position_ < text_.size() &&
        (text_[position_] == '.' || text_[position_] == 'e' || text_[position_] == 'E')) {
      return false;
    }
    value.integer = negative ? -number : number;
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

bool ReadText(const Value& object, std::string_view name, std::string& out) {
  const Value* member = object.Member(name);
  if (!member || member->kind != Value::Kind::kText) return false;
  out = member->text;
  return true;
}

bool ReadInteger(const Value& object, std::string_view name, std::int64_t& out) {
  const Value* member = object.Member(name);
  if (!member || member->kind != Value::Kind::kInteger) return false;
  out = member->integer;
  return true;
}

bool IsDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<RecordedPhoto> ReadPhoto(const Value& item) {
  if (item.kind != Value::Kind::kObject) return std::nullopt;
  RecordedPhoto photo;
  std::int64_t number = 0;
  if (!ReadInteger(item, "number", number) || number < 1 || number > 1000000000 ||
      !ReadText(item, "address", photo.address) || !ReadInteger(item, "bytes", photo.bytes) ||
      photo.bytes < 0 || !ReadText(item, "sha256", photo.sha256) || !IsDigest(photo.sha256) ||
      !ReadText(item, "lastModified", photo.lastModified)) {
    return std::nullopt;
  }
  photo.number = static_cast<int>(number);
  return photo;
}

}  // namespace

const RecordedPhoto* AlbumRecord::Photo(int number) const {
  const auto found = std::lower_bound(
      photos.begin(), photos.end(), number,
      [](const RecordedPhoto& photo, int wanted) { return photo.number < wanted; });
  return found != photos.end() && found->number == number ? &*found : nullptr;
}

void AlbumRecord::Put(RecordedPhoto photo) {
  const auto found = std::lower_bound(
      photos.begin(), photos.end(), photo.number,
      [](const RecordedPhoto& existing, int wanted) { return existing.number < wanted; });
  if (found != photos.end() && found->number == photo.number) {
    *found = std::move(photo);
  } else {
    photos.insert(found, std::move(photo));
  }
}

std::string RecordText(const AlbumRecord& record) {
  std::string out;
  out.reserve(256 + record.photos.size() * 200);
  out.append("{\n  \"format\": ");
  AppendText(out, kFormat);
  out.append(",\n  \"version\": ").append(std::to_string(kVersion));
  out.append(",\n  \"page\": ");
  AppendText(out, record.pageAddress);
  out.append(",\n  \"name\": ");
  AppendText(out, record.albumName);
  out.append(",\n  \"count\": ");
  AppendText(out, record.countText);
  if (record.listed) out.append(",\n  \"listed\": ").append(std::to_string(*record.listed));
  out.append(",\n  \"photos\": [");
  bool first = true;
  for (const RecordedPhoto& photo : record.photos) {
    out.append(first ? "\n" : ",\n");
    first = false;
    out.append("    {\"number\": ").append(std::to_string(photo.number));
    out.append(", \"address\": ");
    AppendText(out, photo.address);
    out.append(", \"bytes\": ").append(std::to_string(photo.bytes));
    out.append(", \"sha256\": ");
    AppendText(out, photo.sha256);
    out.append(", \"lastModified\": ");
    AppendText(out, photo.lastModified);
    out.append("}");
  }
  out.append(first ? "]\n}\n" : "\n  ]\n}\n");
  return out;
}

std::optional<AlbumRecord> ParseRecordText(std::string_view text) {
  const std::optional<Value> document = Parser(text).Document();
  if (!document || document->kind != Value::Kind::kObject) return std::nullopt;
  std::string format;
  std::int64_t version = 0;
  if (!ReadText(*document, "format", format) || format != kFormat ||
      !ReadInteger(*document, "version", version) || version != kVersion) {
    return std::nullopt;
  }
  AlbumRecord record;
  const Value* photos = document->Member("photos");
  if (!ReadText(*document, "page", record.pageAddress) ||
      !ReadText(*document, "name", record.albumName) ||
      !ReadText(*document, "count", record.countText) || !photos ||
      photos->kind != Value::Kind::kArray) {
    return std::nullopt;
  }
  if (document->Member("listed")) {
    std::int64_t listed = 0;
    if (!ReadInteger(*document, "listed", listed) || listed < 0 || listed > 1000000000) {
      return std::nullopt;
    }
    record.listed = static_cast<int>(listed);
  }
  record.photos.reserve(photos->items.size());
  for (const Value& item : photos->items) {
    std::optional<RecordedPhoto> photo = ReadPhoto(item);
    // Numbers are written rising and once each; anything else was not written here.
    if (!photo || (!record.photos.empty() && record.photos.back().number >= photo->number)) {
      return std::nullopt;
    }
    record.photos.push_back(std::move(*photo));
  }
  return record;
}

std::string AlbumRecordPath(std::string_view albumFolder) {
  std::string path(albumFolder);
  path.append(platform::kPathSeparatorText).append(kAlbumRecordName);
  return path;
}

std::optional<AlbumRecord> ReadAlbumRecord(std::string_view albumFolder) {
  const std::optional<std::string> text =
      platform::ReadWholeFile(AlbumRecordPath(albumFolder), kLongestRecord);
  if (!text) return std::nullopt;
  return ParseRecordText(*text);
}

bool WriteAlbumRecord(std::string_view albumFolder, const AlbumRecord& record) {
  const std::string text = RecordText(record);
  return platform::WriteFileAtomically(
      AlbumRecordPath(albumFolder),
      std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

RecordWriter::RecordWriter(std::string albumFolder, AlbumRecord record,
                           std::function<std::int64_t()> nowMs)
    : folder_(std::move(albumFolder)), record_(std::move(record)), nowMs_(std::move(nowMs)) {}

void RecordWriter::Save(RecordedPhoto photo) {
  record_.Put(std::move(photo));
  unwritten_ = true;
}

std::int64_t RecordWriter::WriteIfDue() {
  if (!unwritten_) return -1;
  if (lastWriteMs_) {
    const std::int64_t waited = nowMs_() - *lastWriteMs_;
    if (waited < kIntervalMs) return kIntervalMs - waited;
  }
  // A failed write is tried again one interval later, not at every photo.
  return WriteNow() ? -1 : kIntervalMs;
}

bool RecordWriter::WriteNow() {
  if (!unwritten_) return true;
  lastWriteMs_ = nowMs_();
  unwritten_ = !WriteAlbumRecord(folder_, record_);
  return !unwritten_;
}
