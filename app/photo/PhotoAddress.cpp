/*
 * Judges an address by its scheme alone.
 */
#include "app/photo/PhotoAddress.h"

#include "http/RequestAddress.h"
#include "text/Text.h"

bool IsHttpAddress(std::string_view address) {
  // Trimmed first, so outer spaces don't reach SchemeOf.
  return http::SchemeOf(TrimmedSpaces(address)) != http::AddressScheme::Other;
}
