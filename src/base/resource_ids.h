#pragma once
// Identifiers of the programs' resources, shared by their resource script
// (desktop/windows/program.rc) and the window that loads them.

#define IDI_PROGRAM 1
