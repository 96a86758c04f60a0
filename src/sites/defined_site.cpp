// Sites run by their definition files, and the registry filled from them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "sites/page_reading.h"
#include "sites/search_attempt.h"
#include "sites/site.h"
#include "build_paths.h"
#include "net/address.h"
#include "net/http.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "text/codepage.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

// Only a web address is played or downloaded; anything else counts as a
// failed resolution.
std::string webAddressOrNothing(const std::string& address) {
  return isWebAddress(address) ? escapeSpaces(address) : std::string();
}

class DefinedSite : public Site {
 public:
  explicit DefinedSite(SiteDefinition d) : d_(std::move(d)) {}

  std::string id() const override { return d_.id; }
  std::string name() const override { return d_.name; }
  std::string detailTitle() const override { return d_.detailTitle; }
  std::string detailKind() const override { return d_.detailKind; }
  std::string origin() const override { return d_.path; }

  std::vector<std::string> headers() const override { return d_.headers; }

  void search(SearchAttempt& attempt) const override {
    const std::string& keyword = attempt.keyword();
    std::string page, answered;
    if (!attempt.firstPage(searchRequest(d_, keyword, {}), page, &answered)) return;
    SearchPage read = readSearchPage(d_, page, answered);
    if (read.first.noResult) {
      attempt.end(SearchEnding::noResult);
      return;
    }
    const std::int32_t announced = read.first.announced;
    const auto sizeOf = [](std::size_t n) {
      return static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
    };
    if (d_.paging == Paging::numbered && read.first.pages) {
      attempt.expect(std::max(announced, 0));
      // Page 1 is read again with the others; every announced page is
      // read, up to the cap, also past one that adds no hit.
      for (long long n = 1; n <= *read.first.pages && attempt.current(); ++n) {
        std::string from;
        const std::string text = attempt.page(searchRequest(d_, keyword, {false, n, 0, {}}), &from);
        attempt.addRows(readRows(d_, text, from));
      }
    } else if (d_.paging == Paging::offset || d_.paging == Paging::next) {
      // Page after page while each gives more: a full page (by offset), or
      // a next address or cursor not seen before; never past the cap, nor
      // past the hits the site announced.
      std::size_t total = read.rows.size();
      std::size_t last = total;
      attempt.expect(announced >= 0 ? announced : sizeOf(total));
      attempt.addRows(std::move(read.rows));
      std::set<std::string> seen;
      std::string cursor = read.next;
      for (long long n = 1; n < d_.pageCap && attempt.current(); ++n) {
        if (announced >= 0 && total >= static_cast<std::size_t>(announced)) break;
        if (d_.paging == Paging::offset && last < static_cast<std::size_t>(d_.perPage)) break;
        if (d_.paging == Paging::next && (cursor.empty() || !seen.insert(cursor).second)) break;
        const PagePlace place{false, n + 1, n * d_.perPage, cursor};
        std::string from;
        const std::string text = attempt.page(searchRequest(d_, keyword, place), &from);
        SearchPage more = readSearchPage(d_, text, from);
        last = more.rows.size();
        if (last == 0) break;
        total += last;
        cursor = more.next;
        if (announced < 0) attempt.expect(sizeOf(total));
        attempt.addRows(std::move(more.rows));
      }
    } else {
      attempt.expect(announced >= 0 ? announced : sizeOf(read.rows.size()));
      attempt.addRows(std::move(read.rows));
    }
    attempt.end(SearchEnding::done);
  }

  PlayTarget playTarget(const ResultRow& hit, const RequestScope& scope) const override {
    const SiteKind* kind = kindOf(d_, hit);
    if (!kind) return {};
    return {webAddressOrNothing(resolve(*kind, kind->play.resolver, hit, scope)), kind->play.notice};
  }

  DownloadTarget downloadTarget(const ResultRow& hit, const RequestScope& scope) const override {
    const SiteKind* kind = kindOf(d_, hit);
    // The title as the name: the list makes it a safe file name when the
    // download is added.
    if (!kind) return {"", hit.title};
    return {webAddressOrNothing(resolve(*kind, kind->download.resolver, hit, scope)),
            hit.title + kind->download.extension};
  }

  std::string titleOfPage(const std::string& pageAddress, const RequestScope& scope) const override {
    if (!d_.pageTitle || !isWebAddress(pageAddress)) return "";
    const std::string page =
        fetchPage({pageAddress, d_.pageEncoding == TextEncoding::gbk, false, {}, d_.headers}, scope);
    return page.empty() ? "" : trimText(applyRule(*d_.pageTitle, page));
  }

  std::optional<ResultRow> hitOfPage(const std::string& address) const override {
    return hitOfAddress(d_, address);
  }

 private:
  std::string resolve(const SiteKind& kind, Resolver resolver, const ResultRow& hit, const RequestScope& scope) const {
    if (resolver == Resolver::steps) return runSteps(kind, hit, scope);
    // The resolvers of the program speak to their services as they always
    // have: none of the site's lines or the user's cookies go with them.
    return resolveWith(resolver, hit.pageAddress, RequestScope(scope.stop, scope.proxy));
  }

  // The kind's steps, one request after another: each fetches its
  // template filled with the hit's fields and the last step's value (the
  // hit's page before the first), and takes the next value from the
  // answer. The last value, absolute against the answer it came from, is
  // the address; "" where a request or a rule gives nothing.
  std::string runSteps(const SiteKind& kind, const ResultRow& hit, const RequestScope& scope) const {
    std::string value = hit.pageAddress;
    std::string base = hit.pageAddress;
    for (const ResolveStep& step : kind.steps) {
      const std::vector<std::pair<std::string, std::string>> fields = {
          {"{page}", hit.pageAddress}, {"{title}", hit.title},       {"{detail}", hit.detail},
          {"{thumbnail}", hit.thumbnail}, {"{duration}", hit.duration}, {"{album}", hit.album},
          {"{year}", hit.year},           {"{value}", value}};
      PageRequest request;
      request.address = absoluteAgainst(base, filledTemplate(step.fetch, fields, true));
      if (!isWebAddress(request.address)) return "";
      request.address = escapeSpaces(request.address);
      request.gbk = d_.pageEncoding == TextEncoding::gbk;
      request.post = step.post;
      request.headers = d_.headers;
      request.headers.insert(request.headers.end(), step.headers.begin(), step.headers.end());
      request.body = filledTemplate(step.body, fields, false, sendsJson(request.headers));
      std::string answered;
      std::string text = fetchPage(request, scope, &answered);
      if (text.empty() || (scope.stop && scope.stop())) return "";
      const PageReading reading(std::move(text), step.response);
      value = trimText(reading.take(step.take));
      if (value.empty()) return "";
      base = answered.empty() ? request.address : answered;
    }
    return absoluteAgainst(base, value);
  }

  const SiteDefinition d_;
};

// The file's text, or why there is none. Only a regular file, and only so
// much of it.
bool readDefinitionFile(const std::string& path, std::string& text, DefinitionProblem& problem) {
  problem.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    problem.zh = "无法读取（不是普通文件，或没有权限）";
    problem.en = "cannot be read (not a regular file, or no permission)";
    return false;
  }
  text.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxDefinitionBytes) break;
  }
  ::close(fd);
  return true;
}

// The definition in a file, or why there is none.
std::variant<SiteDefinition, DefinitionProblem> readDefinition(const std::string& file) {
  std::string text;
  DefinitionProblem unreadable;
  if (!readDefinitionFile(file, text, unreadable)) return unreadable;
  return readSiteDefinition(text, file);
}

// The *.yml files of a folder, by name.
std::vector<std::string> definitionFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.ends_with(".yml") && name.front() != '.') files.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

std::string ownFolder() {
  const std::string self = runningProgramPath();
  return self.substr(0, self.rfind('/') == std::string::npos ? 0 : self.rfind('/'));
}

}  // namespace

std::shared_ptr<const Site> definedSite(SiteDefinition definition) {
  return std::make_shared<DefinedSite>(std::move(definition));
}

std::shared_ptr<const Site> SiteRegistry::find(const std::string& id) const {
  for (const auto& site : sites_) {
    if (site->id() == id) return site;
  }
  return nullptr;
}

std::optional<ResultRow> SiteRegistry::hitOfPage(const std::string& address) const {
  for (const auto& site : sites_) {
    if (auto hit = site->hitOfPage(address)) return hit;
  }
  return std::nullopt;
}

std::vector<std::string> SiteRegistry::ids() const {
  std::vector<std::string> out;
  for (const auto& site : sites_) out.push_back(site->id());
  return out;
}

std::vector<std::string> siteFolders() {
  std::vector<std::string> folders;
  // A program run from the build tree it was built in reads the source
  // tree's definitions; an installed one those under its prefix.
  const std::string self = ownFolder();
  const std::string buildTree = ZUMELO_BUILD_TREE "/";
  if ((self + "/").compare(0, buildTree.size(), buildTree) == 0) {
    folders.push_back(ZUMELO_SITES_SOURCE);
  } else if (!self.empty()) {
    // Named without "..", as the files' paths are shown.
    const std::string installed = self + "/" + ZUMELO_SITES_INSTALLED;
    char* real = ::realpath(installed.c_str(), nullptr);
    folders.push_back(real ? real : installed);
    std::free(real);
  }
  if (const char* extra = std::getenv("ZUMELO_SITES_PATH"); extra && *extra) {
    std::string list = extra;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t colon = std::min(list.find(':', start), list.size());
      if (colon > start) folders.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  folders.push_back(specialFolders().data + "sites");
  return folders;
}

SiteRegistry loadSites(const std::vector<std::string>& folders) {
  std::vector<SiteDefinition> definitions;
  SiteRegistry registry;
  for (const std::string& folder : folders) {
    // A folder later in the list replaces a site of an earlier one (the
    // user's own definition of a shipped site); two files of one folder
    // with the same id are a mistake: the second is said, not used.
    std::map<std::string, std::string> inFolder;  // id -> its file here
    for (const std::string& file : definitionFiles(folder)) {
      auto read = readDefinition(file);
      if (auto* problem = std::get_if<DefinitionProblem>(&read)) {
        registry.addProblem(std::move(*problem));
        continue;
      }
      SiteDefinition d = std::move(std::get<SiteDefinition>(read));
      if (const auto [first, fresh] = inFolder.emplace(d.id, file); !fresh) {
        DefinitionProblem twice;
        twice.path = file;
        twice.line = d.idLine;
        twice.column = d.idColumn;
        twice.zh = "id " + d.id + " 已由 " + first->second + " 定义，本文件未使用";
        twice.en = "id " + d.id + " is already defined by " + first->second + "; this file is not used";
        registry.addProblem(std::move(twice));
        continue;
      }
      const auto same = std::find_if(definitions.begin(), definitions.end(),
                                     [&](const SiteDefinition& e) { return e.id == d.id; });
      if (same != definitions.end()) {
        *same = std::move(d);
      } else {
        definitions.push_back(std::move(d));
      }
    }
  }
  std::stable_sort(definitions.begin(), definitions.end(), [](const SiteDefinition& a, const SiteDefinition& b) {
    return a.order != b.order ? a.order < b.order : a.id < b.id;
  });
  for (SiteDefinition& d : definitions) registry.add(definedSite(std::move(d)));
  return registry;
}

SiteRegistry installedSites() { return loadSites(siteFolders()); }

SiteCheck checkSite(const std::string& file, const std::string& savedPage, const std::string& keyword) {
  SiteCheck check;
  auto read = readDefinition(file);
  if (auto* problem = std::get_if<DefinitionProblem>(&read)) {
    check.problem = std::move(*problem);
    return check;
  }
  const SiteDefinition& d = std::get<SiteDefinition>(read);
  check.id = d.id;
  check.name = d.name;
  check.detailTitle = d.detailTitle;
  std::string page, answered;
  if (!savedPage.empty()) {
    // A saved page is in the site's encoding, as the site sent it.
    const std::optional<std::string> saved = readFile(savedPage);
    check.pageRead = saved.has_value();
    page = saved.value_or("");
    if (d.pageEncoding == TextEncoding::gbk) {
      page = codePageToUtf8(page);
    } else {
      page = wellFormedUtf8(page);
    }
  } else {
    // Asked as the search asks (its method, body and the site's lines).
    const PageRequest request = searchRequest(d, keyword, {});
    check.address = request.address;
    page = fetchPage(request, {}, &answered);
    check.pageRead = !page.empty();
  }
  if (check.pageRead) check.report = reportPage(d, page, answered);
  return check;
}

}  // namespace zumelo
