#pragma once
// A search job's attempt: the interface a site's search routine uses
// (sites/search_attempt.h), carried out on the job's threads with its
// clock, its retries and its listeners.
#include <cstdint>
#include <string>
#include <vector>

#include "core/search/search_events.h"
#include "sites/search_attempt.h"

namespace zumelo {

class SearchJob;

class JobAttempt final : public SearchAttempt {
 public:
  explicit JobAttempt(SearchJob& job) : job_(job) {}

  const std::string& keyword() const override;
  bool current() const override;
  StopCheck replaced() const override;
  bool firstPage(const PageRequest& request, std::string& page, std::string* answered = nullptr) override;
  std::string page(const PageRequest& request, std::string* answered = nullptr) const override;
  void expect(std::int32_t hits) override;
  std::size_t addRows(std::vector<ResultRow> rows) override;
  void end(SearchEnding how) override;

 private:
  std::string waitForFirstPage(const PageRequest& request, std::string* answered);
  void timedOut();

  SearchJob& job_;
};

}  // namespace zumelo
