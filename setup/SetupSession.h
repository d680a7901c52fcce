// SetupSession: the state of one run of qvsetup, the program-wide variables of
// the configuration program held in one object: the two copies of the
// configuration, the form kit with its shared variables and colour scheme, the
// district names, and the console and files it works on. A test builds a fresh
// one, so nothing leaks between runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/ConfigRecord.h"
#include "common/DistrictFile.h"
#include "common/ShortString.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "setup/form/FormKit.h"

namespace qv {

// DistrictNames[d] is the name of district code d (1 to 28); [0] is unused.
using DistrictNameTable = std::array<ShortString<28>, kDistrictCount + 1>;

struct SetupSession {
  SetupSession(Console& c, FileSystem& f) : console(c), files(f), kit(c) {}

  Console& console;
  FileSystem& files;
  FormKit kit;

  ConfigRecord OldConfig;  // as read at start; never changed
  ConfigRecord Config;     // the working copy the stages edit

  // Segment of the first screen cell: B800h in modes 2 and 3, B000h in mode 1.
  std::uint16_t ScreenBase = 0xB800;

  DistrictNameTable DistrictNames;
  // District.DTA, open while the district names stage runs.
  std::unique_ptr<RecordFile> DistrictFile;
};

// The whole run from LoadConfig to the completion screen.
void RunSetup(SetupSession& s);
// The three configuration stages and the save step, each once, in order.
void RunConfigurationStages(SetupSession& s);

void VariableFieldsStage(SetupSession& s);
// A label or its capital copy filled up with spaces to its 15 characters, as
// the accepted variable fields stage leaves every one of them.
void FillWithSpaces(ShortString<15>& label);
void DeriveAbbreviations(ConfigRecord& config);
void PrinterDriverStage(SetupSession& s);
void DataCheckStage(SetupSession& s);
void SaveAndConvert(SetupSession& s);
void DistrictNamesStage(SetupSession& s);

// The 28 names of District.DTA (open as a file of 29-byte records) into
// names[1] to names[28]; records after the 28th are not used.
void ReadDistrictNames(RecordFile& file, DistrictNameTable& names);
// A name as the district names stage stores a typed one: filled with dots up
// to 26 characters.
void PadDistrictName(ShortString<28>& name);
// District.DTA and DISTHELP.DTA as the district names stage writes them on
// confirmation: the code list drawn on `screen` in the colours of `videoMode`
// (`fieldAttr` being the form colour of that mode), then both files replaced.
void WriteDistrictFiles(FileSystem& files, TextScreen& screen, const DistrictNameTable& names,
                        std::uint8_t videoMode, std::uint8_t fieldAttr);
// The form colour of the colour scheme a video mode selects (1 to 3).
std::uint8_t FieldAttrOfMode(std::uint8_t videoMode);

}  // namespace qv
