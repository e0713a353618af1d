// The signals the module exchanges with the host. Every buffer begins with its
// 32-bit signal number; the rest are machine words (pointers are 4 bytes on the
// programmer, so the handshake signals are 8 bytes there).
#pragma once

#include "platform/ose.h"

class ProgAPI;
class QVAlgorithm;

constexpr ose::SIGSELECT SIG_HANDSHAKE = 3;
constexpr ose::SIGSELECT SIG_DESTROY = 4;

struct HandshakeRequest {
    ose::SIGSELECT sigNo; // SIG_HANDSHAKE
    ProgAPI* progApi;
};

struct HandshakeReply {
    ose::SIGSELECT sigNo; // SIG_HANDSHAKE
    QVAlgorithm* algorithm;
};

union SIGNAL {
    ose::SIGSELECT sigNo;
    HandshakeRequest handshake;
    HandshakeReply reply;
};
