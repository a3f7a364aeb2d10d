#pragma once

#include <string>
#include <string_view>
#include <vector>

// A link of a member's page as the person sees it: the absolute address the
// engine resolved (ASCII) and the link's text (GBK, blanks folded).
struct PageLink {
  std::string address;
  std::string text;
  bool ticked = false;  // offered ticked in the list the person confirms
};

// The links of `links` that lead to other pages of the site of `pageAddress`
// (the same host, over http or https), in page order, each address once, with
// its fragment dropped; the page itself and links to a bare fragment are left
// out. Links whose address has the pattern most of these links share are
// ticked, the others not.
// Example: on http://h/7/albums, links /7/album/1, /7/album/2, /help and
// ftp://h/x give /7/album/1 and /7/album/2 ticked, /help unticked.
std::vector<PageLink> SiteLinks(std::string_view pageAddress, const std::vector<PageLink>& links);

// The shape of an address that pages of one kind share: its host and its
// path with every segment that holds a digit written as "*"; the query and
// fragment are not part of it.
// Example: "http://h:8/10002/album/b4?x=1" is "h:8/*/album/*".
std::string AddressPattern(std::string_view address);
