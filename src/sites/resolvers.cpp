/*
 * Maps the resolver names that definition files use to Resolver values and back, and runs a
 * resolver on a page address. One table serves both lookups, so each name stays paired with its
 * value.
 */
#include "sites/resolvers.h"

#include <array>
#include <utility>

#include "sites/flvcd.h"

namespace zumelo {
namespace {

// One entry per Resolver value; both lookups scan it in order.
constexpr std::array<std::pair<Resolver, const char*>, 5> kNames = {{
    {Resolver::parseService, "parse-service"},
    {Resolver::iqiyiChain, "iqiyi-chain"},
    {Resolver::page, "page"},
    {Resolver::file, "file"},
    {Resolver::steps, "steps"},
}};

}  // namespace

std::optional<Resolver> resolverNamed(std::string_view name) {
  for (const auto& [resolver, text] : kNames) {
    // The match is exact and case-sensitive, so "Page" is unknown.
    if (name == text) return resolver;
  }
  return std::nullopt;
}

const char* resolverName(Resolver resolver) {
  for (const auto& [r, text] : kNames) {
    if (r == resolver) return text;
  }
  return "";
}

std::string resolveWith(Resolver resolver, const std::string& pageAddress, const RequestScope& scope) {
  switch (resolver) {
    case Resolver::parseService:
      return resolveByParsePage(pageAddress, scope);
    case Resolver::iqiyiChain:
      return resolveIqiyiChain(pageAddress, scope);
    case Resolver::page:
    case Resolver::file:
      // page and file need no request: the page address is itself the answer.
      return pageAddress;
    case Resolver::steps:
      return "";  // the site runs its own steps (defined_site.cpp)
  }
  return "";
}

}  // namespace zumelo
