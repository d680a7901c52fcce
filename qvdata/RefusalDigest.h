// RefusalDigest: the refusals (or the warnings) of an import, shown so that
// many of one kind do not bury the others: the first few of each kind (the
// same column and the same expectation) as they come, the rest counted and
// summed up once at the end, with the likely cause when their values show
// one: numbers a spreadsheet wrote with a fraction (8.0) or with thousands
// separators (5,000), dates it rewrote (yyyy/mm/dd, a four-digit year), a file
// saved in another character set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qvdata/Finding.h"

namespace qv {

class RefusalDigest {
 public:
  static constexpr std::size_t kShown = 5;

  // `workbook`: the refusals are of a workbook's rows, whose causes need no
  // advice to import the workbook instead.
  explicit RefusalDigest(bool workbook = false) : workbook_(workbook) {}

  // Whether `f` is to be shown now, as one of the first of its kind; the
  // others are counted for Summary.
  bool Show(const Finding& f);

  // One line for each kind with more than were shown, in the order the kinds
  // came: "price: 312 more like those above, line 9 to line 4077, expected a
  // whole number 0..2147483647; likely numbers written with a fraction (8.0)
  // ...".
  std::vector<std::string> Summary() const;

  // The likely cause of a refusal of `column` that found `found` (as the
  // finding quotes it), or "" when its value shows none.
  static std::string LikelyCause(const std::string& column, const std::string& found);

 private:
  struct Kind {
    std::size_t order = 0;
    std::uint64_t seen = 0;
    std::string firstHidden, lastHidden;
    std::string cause;
  };
  bool workbook_;
  std::map<std::pair<std::string, std::string>, Kind> kinds_;  // by column and expectation
};

}  // namespace qv
