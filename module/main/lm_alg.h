// The module's algorithm process: builds the algorithm object once, swaps object
// pointers with the host in the signal handshake, then serves the host's request to
// destroy the object for as long as the module is loaded.
#pragma once

#include "platform/ose.h"

class QVAlgorithm;

// What the start-up code creates the algorithm process with.
constexpr const char LM_ALG_PROCESS_NAME[] = "lm_alg_main";
constexpr ose::OSPRIORITY LM_ALG_PRIORITY = 13;
constexpr ose::OSBUFSIZE LM_ALG_STACK_SIZE = 4000;

// Process entry of lm_alg_main.
void lm_alg_main();
// Creation, handshake and the service loop; never returns.
void LmAlgInit();

// The process's algorithm object: null before the handshake's creation, after a
// failed creation and once the host has had it destroyed.
QVAlgorithm* LmAlgObjectGet();

// For the simulated programmer and the tests only: destroys an algorithm object the
// last load still holds and forgets it, so one test process can load the module
// several times. Call it once the algorithm process has ended (ose::shutdown) and
// while the host it was handed to still exists.
void LmAlgResetForTest();
