// The qvtest run: reads QVCONFIG.DAT, sizes the databases from the free space,
// and for Rentals, Re-calls and Sales in turn asks before overwriting an
// existing database, creates its three files and writes property k as record k
// of each. A failing file operation is a DosError that ends the run where it
// happened (the program frame reports it); databases finished before stay whole,
// and the one being written holds the properties stored whole in its three
// files before the failure.
#pragma once

#include <cstdint>

#include "common/Database.h"
#include "common/GeneratedPrice.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "testdata/GeneratorOptions.h"

namespace qv {

// How many properties a database holds in memory before their records go to
// disk: each file of the database then takes the chunk's records in one
// request (161,280 bytes of main records), instead of one request a record.
// Larger requests cost the kernel less for the same bytes: 512 properties a
// request write the largest run's 42.8 MB in about two thirds of the time of
// 128 a request.
inline constexpr int kPropertiesPerChunk = 512;

// The number of properties the run aims at: 550 free bytes for each (523 of
// records and some room to spare), at most 500. Worked in 64 bits, so today's
// disks of many gigabytes give 500; no free space, or an unknown one, gives 0.
int RecordBudget(std::int64_t freeBytes);

// 2/5 of the budget for Rentals and Sales, 1/5 for Re-calls, truncating.
int PropertyCount(DatabaseNo db, int budget);

// The whole run on the console's screen and the given directory, with the
// seed, budget and overwrite answers of `options` where it gives them.
void RunGenerator(Console& console, FileSystem& fs, const GeneratorOptions& options = {});

}  // namespace qv
