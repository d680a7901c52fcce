#include "common/Database.h"

#include "common/PropertyRecords.h"
#include "platform/DosError.h"

namespace qv {

DatabaseFiles GeneratorFileNames(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return {"rentmain.dta", "rentindx.dta", "rentcomm.dta"};
    case DatabaseNo::Recalls: return {"reclmain.dta", "reclindx.dta", "reclcomm.dta"};
    case DatabaseNo::Sales: break;
  }
  return {"salemain.dta", "saleindx.dta", "salecomm.dta"};
}

DatabaseFiles SetupFileNames(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return {"Rentmain.dta", "RentIndx.dta", "Rentcomm.dta"};
    case DatabaseNo::Recalls: return {"Reclmain.dta", "ReclIndx.dta", "Reclcomm.dta"};
    case DatabaseNo::Sales: break;
  }
  return {"Salemain.dta", "SaleIndx.dta", "Salecomm.dta"};
}

OpenDatabase CreateDatabase(FileSystem& fs, const DatabaseFiles& names) {
  // The main file's refusal comes first, as when it was created first.
  for (const std::string* name : {&names.main, &names.index, &names.comment}) fs.CheckReplaceable(*name);
  // The index counts the properties: an old one is emptied before the
  // others, so that it never names a record they no longer hold. Without one
  // the files are made main, index, comment.
  OpenDatabase db;
  if (fs.Exists(names.index)) db.index = fs.Create(names.index, IndexRecord::kSize);
  db.main = fs.Create(names.main, MainRecord::kSize);
  if (!db.index) db.index = fs.Create(names.index, IndexRecord::kSize);
  db.comment = fs.Create(names.comment, CommentRecord::kSize);
  return db;
}

bool MainFileExists(FileSystem& fs, const DatabaseFiles& names) {
  try {
    auto f = fs.Open(names.main, MainRecord::kSize);
    f->Close();
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace qv
