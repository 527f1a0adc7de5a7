// The start of the installation, run directly without the start window: read
// the script of the module's own archive, check the destination, extract.
#pragma once

void runStart();
