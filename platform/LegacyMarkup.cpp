#include "platform/LegacyMarkup.h"

#include <array>

#include "text/AsciiCase.h"

namespace platform {
namespace {

// The modern serialisation is regular enough to rewrite without building a
// tree: text never holds a raw '<' (it is written as &lt;), an attribute value
// always sits in double quotes with '"' written as &quot;, and only the
// content of the elements below comes out raw. The rewrite only ever drops
// quotes, so the result is never longer than its source.

// Elements whose text content the engine writes out unescaped. Treating an
// element as raw whose text was escaped changes nothing, so the list errs
// on the generous side.
constexpr std::array<std::string_view, 8> kRawTextElements = {
    "script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  }
  return true;
}

bool IsRawTextElement(std::string_view name) {
  for (std::string_view raw : kRawTextElements) {
    if (EqualsIgnoringCase(name, raw)) return true;
  }
  return false;
}

// A value the legacy form writes without quotes.
bool IsSimpleValue(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    const bool simple =
        ascii::IsLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!simple) return false;
  }
  return true;
}

bool EndsName(char c) { return IsSpace(c) || c == '/' || c == '>'; }

class Rewriter {
public:
  explicit Rewriter(std::string_view source) : source_(source) { out_.reserve(source.size()); }

  std::string Run() {
    while (pos_ < source_.size()) {
      const std::size_t tag = source_.find('<', pos_);
      if (tag == std::string_view::npos) {
        CopyTo(source_.size());
        break;
      }
      CopyTo(tag);
      if (At("<!--")) {
        CopyThrough("-->", 4);
      } else if (At("<![CDATA[")) {
        CopyThrough("]]>", 9);
      } else if (At("</")) {
        EndTag();
      } else if (pos_ + 1 < source_.size() && ascii::IsLetter(source_[pos_ + 1])) {
        StartTag();
      } else if (At("<!") || At("<?")) {
        CopyThrough(">", 2);
      } else {
        CopyTo(pos_ + 1);
      }
    }
    return std::move(out_);
  }

private:
  bool At(std::string_view text) const { return source_.substr(pos_, text.size()) == text; }

  void CopyTo(std::size_t end) {
    out_.append(source_.substr(pos_, end - pos_));
    pos_ = end;
  }

  // Copies up to and including the next `terminator` that begins at least
  // `skip` bytes on, or the rest when there is none.
  void CopyThrough(std::string_view terminator, std::size_t skip) {
    const std::size_t end = source_.find(terminator, pos_ + skip);
    CopyTo(end == std::string_view::npos ? source_.size() : end + terminator.size());
  }

  // Copies an element name upper-cased and returns it as the source spells it.
  std::string_view Name() {
    const std::size_t start = pos_;
    while (pos_ < source_.size() && !EndsName(source_[pos_]))
      out_.push_back(ascii::ToUpper(source_[pos_++]));
    return source_.substr(start, pos_ - start);
  }

  void EndTag() {
    CopyTo(pos_ + 2);
    Name();
    const std::size_t close = source_.find('>', pos_);
    CopyTo(close == std::string_view::npos ? source_.size() : close + 1);
  }

  void StartTag() {
    CopyTo(pos_ + 1);
    const std::string_view name = Name();
    bool selfClosed = false;
    while (pos_ < source_.size()) {
      const char c = source_[pos_];
      if (c == '>') {
        CopyTo(pos_ + 1);
        if (!selfClosed && IsRawTextElement(name)) RawText(name);
        return;
      }
      selfClosed = c == '/';
      if (IsSpace(c) || c == '/') {
        CopyTo(pos_ + 1);
      } else {
        Attribute();
      }
    }
  }

  void Attribute() {
    const std::size_t nameStart = pos_;
    while (pos_ < source_.size() && !EndsName(source_[pos_]) && source_[pos_] != '=') ++pos_;
    out_.append(source_.substr(nameStart, pos_ - nameStart));
    if (!At("=\"")) {
      // Not the engine's own form: pass the byte on rather than stall on it.
      if (pos_ == nameStart) CopyTo(pos_ + 1);
      return;
    }
    const std::size_t valueStart = pos_ + 2;
    const std::size_t valueEnd = source_.find('"', valueStart);
    if (valueEnd == std::string_view::npos) {
      CopyTo(source_.size());
      return;
    }
    const std::string_view value = source_.substr(valueStart, valueEnd - valueStart);
    if (IsSimpleValue(value)) {
      out_.push_back('=');
      out_.append(value);
      pos_ = valueEnd + 1;
    } else {
      CopyTo(valueEnd + 1);
    }
  }

  // Copies an element's raw content up to its end tag, which the main loop
  // then rewrites as any other.
  void RawText(std::string_view name) {
    std::size_t search = pos_;
    while (true) {
      const std::size_t end = source_.find("</", search);
      if (end == std::string_view::npos) {
        CopyTo(source_.size());
        return;
      }
      const std::size_t after = end + 2 + name.size();
      if (EqualsIgnoringCase(source_.substr(end + 2, name.size()), name) &&
          (after >= source_.size() || EndsName(source_[after]))) {
        CopyTo(end);
        return;
      }
      search = end + 2;
    }
  }

  std::string_view source_;
  std::size_t pos_ = 0;
  std::string out_;
};

}  // namespace

std::string LegacyMarkup(std::string_view modernMarkup) { return Rewriter(modernMarkup).Run(); }

}  // namespace platform
