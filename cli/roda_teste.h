// Runs a program of the build as a separate process, for the command-line
// tests: its exit status and everything it wrote (testing/suporte.h, Roda).
#pragma once

#include "testing/suporte.h"
