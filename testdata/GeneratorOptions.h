// GeneratorOptions: qvtest's own options. Without them the run is as it
// always was: the clock seeds the sequence, the free space sizes the
// databases and each overwrite is asked.
//   --seed N         the sequence starts from N (0 to 4294967295)
//   --properties N   the record budget is N (0 to 81919) instead of the
//                    measure of the free space
//   --yes / --no     the answer to every overwrite question
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>

namespace qv {

// The largest budget: its 2/5 for Rentals and Sales, 32,767 records, is the
// largest record number the files hold.
inline constexpr int kLargestPropertyBudget = 81919;

struct GeneratorOptions {
  std::optional<std::uint32_t> seed;
  std::optional<int> properties;
  std::optional<bool> overwrite;  // the answer to every overwrite question
};

// Adds the options to qvtest's command line; a value out of range is a usage error.
void AddGeneratorOptions(CLI::App& app, GeneratorOptions& options);

}  // namespace qv
