// GeneratorOptions: qvtest's own options.
#include "testdata/GeneratorOptions.h"

#include <limits>

namespace qv {

// Binds each option to a field of o that is filled during parsing, so o must outlive the parse; an
// option not given leaves its field empty.
void AddGeneratorOptions(CLI::App& app, GeneratorOptions& o) {
  app.add_option("--seed", o.seed,
                 "start the pseudo-random sequence from N instead of the clock, so that the same seed, "
                 "configuration and answers give the same files, e.g. 'qvtest --seed 42'")
      ->type_name("N")
      ->check(CLI::Range(std::uint32_t{0}, std::numeric_limits<std::uint32_t>::max()));
  // One more would overrun the record numbers: 81920 * 2 / 5 is 32768.
  app.add_option("--properties", o.properties,
                 "make N properties in all (0 to 81919: 2/5 Rentals, 1/5 Re-calls, 2/5 Sales) instead "
                 "of as many as the free space allows up to 500, e.g. 'qvtest --properties 1000'")
      ->type_name("N")
      ->check(CLI::Range(0, kLargestPropertyBudget));
  // Overwrite has three states: true, false, or empty when neither flag is given.
  auto* yes = app.add_flag_callback("--yes", [&o] { o.overwrite = true; },
                                    "overwrite every existing database without asking, e.g. 'qvtest --seed 42 --yes'");
  auto* no = app.add_flag_callback("--no", [&o] { o.overwrite = false; },
                                   "keep every existing database without asking (only missing ones are made), e.g. "
                                   "'qvtest --no'");
  // Giving both flags is a parse error, so neither answer silently wins.
  yes->excludes(no);
}

}  // namespace qv
