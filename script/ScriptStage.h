// ScriptStage: the points of the run at which the script is executed. Each
// call of runScriptStage parses the whole script and executes only what
// belongs to its stage. The numbers are the stages' own; the order in which
// the stages occur in a run is Prescan, Init, License, AfterLicense,
// BeforeExtract, DeleteFiles, AfterExtract, RunSetup.
#pragma once

#include <stdint.h>

enum ScriptStage : uint32_t {
  kStageInit = 0,          // start window initialisation: Text, Title, Path
  kStageAfterLicense = 1,  // after the license was accepted: TempMode
  kStageDeleteFiles = 2,   // right after BeforeExtract: Delete
  kStageLicense = 3,       // the license dialog opens: License
  kStageRunSetup = 4,      // after the extraction, no window: Setup
  kStageBeforeExtract = 5, // after the destination check: Presetup
  kStageAfterExtract = 6,  // after the extraction: Shortcut
  kStagePrescan = 7,       // right after the script is read: SavePath, TempMode
};
