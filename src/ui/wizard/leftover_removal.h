// How the installer stub has an upgrade's leftovers taken away. The stub does
// not carry the uninstall core: the uninstaller that the install has just
// put in place does the work, from a list that the stub writes into a
// temporary file (the INSTALL.LOG layout, plain):
//
//   <uninstaller> /LEFTOVERS "<list>" "<kept folder>"... ["/LOG=<steps>"]
//
// The kept folders are the new install's. It ends with 0 when everything
// went, 3010 when something goes at the next start, 1 otherwise. With a run
// log the stub passes a second temporary file for the uninstaller's steps
// and adds them to its own log.
#pragma once

#include "install/engine.h"
#include "uninstall/upgrade.h"

namespace quill::ui {

inline constexpr char kLeftoversSwitch[] = "/LEFTOVERS";

// Removes through the uninstaller of the engine's package (its file record
// for the built uninstaller, installed by now). Without one, nothing is
// removed: the leftovers stay listed in INSTALL.LOG, with a warning.
LeftoverRemover RemoverByUninstaller(InstallEngine& engine);

}  // namespace quill::ui
