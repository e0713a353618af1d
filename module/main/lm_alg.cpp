#include "lm_alg.h"

#include "DeviceRecords.h"
#include "QVAlgorithm.h"
#include "Signals.h"

namespace {

QVAlgorithm* g_algorithm = nullptr;

const ose::SIGSELECT kHandshakeOnly[] = {1, SIG_HANDSHAKE};
const ose::SIGSELECT kAnySignal[] = {0};

// A received signal buffer that goes back to the kernel however the process leaves
// the place where it was received: an error report raised while the host service
// object is registered unwinds lm_alg_main itself.
class ReceivedSignal {
public:
    explicit ReceivedSignal(const ose::SIGSELECT* selection) : m_sig(ose::receive(selection)) {}
    ~ReceivedSignal() { Free(); }
    ReceivedSignal(const ReceivedSignal&) = delete;
    ReceivedSignal& operator=(const ReceivedSignal&) = delete;

    ose::SIGSELECT Number() const { return m_sig->sigNo; }
    ose::PROCESS Sender() { return ose::sender(&m_sig); }
    // The host service object of a handshake request; a request too short to carry
    // one carries none.
    ProgAPI* ProgApi() {
        return ose::sigsize(&m_sig) >= sizeof(HandshakeRequest) ? m_sig->handshake.progApi : nullptr;
    }
    void Free() { ose::free_buf(&m_sig); }

private:
    union SIGNAL* m_sig;
};

#ifdef GANGNAND_TARGET_BUILD
static_assert(sizeof(HandshakeRequest) == 8 && sizeof(HandshakeReply) == 8,
              "the handshake signals are two machine words on the programmer");
#endif

} // namespace

void lm_alg_main() {
    LmAlgInit();
    ose::stop(ose::current_process());
}

void LmAlgInit() {
    g_algorithm = AlgoCreate();
    if (!g_algorithm) {
        ose::dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        ReceivedSignal request(kHandshakeOnly);
        ose::dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        // The host service object is registered with the object and the hardware
        // layer before the host gets anything back to call.
        g_algorithm->ProgApiPtrSet(request.ProgApi());
        union SIGNAL* reply = ose::alloc(sizeof(HandshakeReply), SIG_HANDSHAKE);
        reply->reply.algorithm = g_algorithm;
        ose::send(&reply, request.Sender());
        ose::dbgprintf("LmAlgInit():  Sent ptr to QVAlgorithm.\n");
        request.Free();
    }

    // The object is built and handed out once per load: a later signal 3 is nobody's
    // business here, and a later signal 4 finds nothing left to destroy.
    for (;;) {
        ReceivedSignal sig(kAnySignal);
        if (sig.Number() == SIG_DESTROY) {
            if (g_algorithm) {
                QVAlgorithm::AlgorithmDestruct(g_algorithm);
                g_algorithm = nullptr;
            }
            union SIGNAL* ack = ose::alloc(sizeof(ose::SIGSELECT), SIG_DESTROY);
            ose::send(&ack, sig.Sender());
        } else {
            ose::dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
    }
}

QVAlgorithm* LmAlgObjectGet() {
    return g_algorithm;
}

void LmAlgResetForTest() {
    // An object the last load still holds goes the way signal 4 would take it, so
    // nothing it took outlives the test.
    QVAlgorithm::AlgorithmDestruct(g_algorithm);
    g_algorithm = nullptr;
}
