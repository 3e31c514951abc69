// The program's entry point, where the windows and the race's seams are put together: the start
// window opens, runs the start-up, and races from its menu until it is closed.
#include "game/program.h"
#include "game/seam_builder.h"

int main() { return qv::game::RunProgram(qv::seams::BuildStartWindowSeams()); }
