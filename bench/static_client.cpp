// static_client: the floor of bench_qsubmit: a statically linked program that makes the one
// round trip a QSUBMIT run begins with (the presence probe, AX 2A57h, BP 5456h, ES 2000h) on
// $TALVANE_SOCKET and ends; status 0 when the emulator answered present, else 1.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/api_list.h"

int main() {
    const char* path = getenv("TALVANE_SOCKET");
    if (!path || strlen(path) >= sizeof(sockaddr_un::sun_path)) return 1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, strlen(path) + 1);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) return 1;
    // Magic "TVP1", version 1, flags 0, then AX BX CX DX SI DI BP ES FLAGS, capacity, length.
    uint8_t frame[30] = {'T', 'V', 'P', '1', 1, 0, 0, 0, API_AL_PROBE, API_AH_PRIMARY};
    frame[20] = API_SIGNATURE & 0xFF;
    frame[21] = API_SIGNATURE >> 8;
    frame[23] = 0x20;  // ES = 2000h
    if (write(s, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) return 1;
    uint8_t answer[30];
    size_t have = 0;
    while (have < sizeof answer) {
        ssize_t r = read(s, answer + have, sizeof answer - have);
        if (r <= 0) return 1;
        have += static_cast<size_t>(r);
    }
    close(s);
    return memcmp(answer, "TVP1", 4) == 0 && answer[8] == (API_PRESENCE_REPLY & 0xFF) &&
                   answer[9] == API_PRESENCE_REPLY >> 8
               ? 0
               : 1;
}
