/*
 * Builds the header block of a request and takes header text apart again. A request's block is
 * composed from the caller's lines and the defaults, then split into single lines for curl's
 * header list; after the response, the Set-Cookie values are gathered from its raw headers. The
 * functions share no state, and their results own their text, so the views passed in need to last
 * only for the call.
 */
#include "http/HeaderBlock.h"

#include <algorithm>

#include "text/AsciiCase.h"

namespace http {
namespace {

constexpr std::string_view kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727) "
    "DirorAVUR\r\n";
constexpr std::string_view kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kRefererName = "Referer: ";
constexpr std::string_view kAcceptLanguageLine = "Accept-Language: zh-cn\r\n";
constexpr std::string_view kAcceptEncodingLine = "Accept-Encoding: gzip, deflate\r\n";
constexpr std::string_view kFormContentTypeLine =
    "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr std::string_view kLineEnd = "\r\n";

// The names searched for end in ": ", so "Accept: " is not found in an "Accept-Language: " line.
bool Contains(std::string_view block, std::string_view text) {
  return block.find(text) != std::string_view::npos;
}

}  // namespace

std::string ComposeHeaderBlock(std::string_view extraHeaders,
                               std::optional<std::string_view> referer, bool acceptCompressed,
                               bool isPost) {
  std::string block;
  // An upper bound that counts every default line and two line ends, one for the caller's last
  // line and one for the Referer, so the appends below never reallocate.
  block.reserve(extraHeaders.size() + kLineEnd.size() + kUserAgentLine.size() + kAcceptLine.size() +
                kRefererName.size() + referer.value_or("").size() + kLineEnd.size() +
                kAcceptLanguageLine.size() + kAcceptEncodingLine.size() +
                kFormContentTypeLine.size());
  block.append(extraHeaders);
  if (!block.empty() && !block.ends_with(kLineEnd)) block.append(kLineEnd);

  if (!Contains(block, "User-Agent: ")) block.append(kUserAgentLine);
  if (!Contains(block, "Accept: ")) block.append(kAcceptLine);
  // An empty referer that is present still writes a line with an empty value; only nullopt leaves
  // it out.
  if (referer && !Contains(block, kRefererName))
    block.append(kRefererName).append(*referer).append(kLineEnd);
  if (!Contains(block, "Accept-Language: ")) block.append(kAcceptLanguageLine);
  if (acceptCompressed && !Contains(block, "Accept-Encoding: ")) block.append(kAcceptEncodingLine);
  if (isPost && !Contains(block, "Content-Type: ")) block.append(kFormContentTypeLine);
  return block;
}

std::vector<std::string> HeaderLines(std::string_view block) {
  std::vector<std::string> lines;
  while (!block.empty()) {
    const auto end = std::min(block.find_first_of("\r\n"), block.size());
    if (end > 0) lines.emplace_back(block.substr(0, end));
    // Removes one character even of a CRLF pair: "A: 1\r\nB: 2" leaves "\nB: 2", whose empty first
    // line is then skipped.
    block.remove_prefix(std::min(end + 1, block.size()));
  }
  return lines;
}

bool NamesHeader(std::string_view line, std::string_view name) {
  // The strict size check keeps the index in range and lets the comparison below read name.size()
  // characters of the line.
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return std::equal(name.begin(), name.end(), line.begin(),
                    [](char a, char b) { return ascii::ToLower(a) == ascii::ToLower(b); });
}

std::string SetCookieValues(std::string_view rawHeaders) {
  std::string values;
  // An empty `values` cannot stand for this flag, as the first cookie value may itself be empty
  // and still needs its separator.
  bool first = true;
  while (!rawHeaders.empty()) {
    const auto end = std::min(rawHeaders.find(kLineEnd), rawHeaders.size());
    const std::string_view line = rawHeaders.substr(0, end);
    // Done before the name test, so that skipping a line still moves the loop on.
    rawHeaders.remove_prefix(std::min(end + kLineEnd.size(), rawHeaders.size()));
    if (!NamesHeader(line, "Set-Cookie")) continue;

    std::string_view value = line.substr(line.find(':') + 1);
    // A value of blanks alone finds no other character, and the clamp then makes it empty.
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    if (!first) values.append(kLineEnd);
    values.append(value);
    first = false;
  }
  return values;
}

}  // namespace http
