/*
 * Picks from a page's links those that lead to other pages on the same host, and ticks the ones
 * that look alike. SplitAddress cuts an address into parts, by which SiteLinks compares hosts and
 * AddressPattern builds a shape. SiteLinks filters and drops repeats before it counts shapes, so
 * links to other hosts and repeated links do not sway which shape is ticked.
 */
#include "app/member/AlbumLinks.h"

#include <algorithm>
#include <map>
#include <set>

#include "http/RequestAddress.h"
#include "text/AsciiCase.h"

namespace {

// The views point into the address given to SplitAddress and are valid only as long as that text
// is.
struct AddressParts {
  std::string_view host;   // with its port
  std::string_view path;   // from its "/" up to the query or fragment
  std::string_view query;  // from its "?" up to the fragment
};

// Splits an absolute http or https address; false for anything else.
bool SplitAddress(std::string_view address, AddressParts& parts) {
  if (http::SchemeOf(address) != http::AddressScheme::Http) return false;
  std::string_view rest = address.substr(address.find("://") + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the start of the path
  // or query.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t pathStart = rest.find_first_of("/?");
  parts.host = rest.substr(0, pathStart);
  // User information is not part of the host a page is served from.
  if (const std::size_t at = parts.host.rfind('@'); at != std::string_view::npos) {
    parts.host.remove_prefix(at + 1);
  }
  rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  const std::size_t queryStart = rest.find('?');
  parts.path = rest.substr(0, queryStart);
  parts.query = queryStart == std::string_view::npos ? std::string_view() : rest.substr(queryStart);
  if (parts.path.empty()) parts.path = "/";
  return !parts.host.empty();
}

std::string WithoutFragment(std::string_view address) {
  return std::string(address.substr(0, address.find('#')));
}

}  // namespace

std::string AddressPattern(std::string_view address) {
  AddressParts parts;
  if (!SplitAddress(address, parts)) return {};
  std::string pattern;
  for (const char c : parts.host) pattern += ascii::ToLower(c);
  std::string_view path = parts.path;
  // A trailing "/" leaves an empty last segment, so "/a/" and "/a" give different patterns.
  while (!path.empty()) {
    path.remove_prefix(1);  // the "/"
    const std::string_view segment = path.substr(0, path.find('/'));
    path.remove_prefix(segment.size());
    const bool holdsDigit =
        std::any_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
    pattern += '/';
    pattern += holdsDigit ? std::string_view("*") : segment;
  }
  return pattern;
}

std::vector<PageLink> SiteLinks(std::string_view pageAddress, const std::vector<PageLink>& links) {
  AddressParts page;
  if (!SplitAddress(pageAddress, page)) return {};
  const std::string pageItself = WithoutFragment(pageAddress);

  std::vector<PageLink> kept;
  std::set<std::string, std::less<>> seen;
  for (const PageLink& link : links) {
    AddressParts parts;
    if (!SplitAddress(link.address, parts) || !ascii::EqualsIgnoringCase(parts.host, page.host)) {
      continue;
    }
    std::string address = WithoutFragment(link.address);
    // Compared as exact text, query included: the same page with another query counts as another
    // page.
    if (address == pageItself || !seen.insert(address).second) continue;
    kept.push_back({std::move(address), link.text, false});
  }

  std::map<std::string, int, std::less<>> shared;
  for (const PageLink& link : kept) ++shared[AddressPattern(link.address)];
  const auto usual =
      std::max_element(shared.begin(), shared.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  // A pattern only one link has is no pattern: nothing is offered ticked then.
  if (usual != shared.end() && usual->second > 1) {
    for (PageLink& link : kept) link.ticked = AddressPattern(link.address) == usual->first;
  }
  return kept;
}
